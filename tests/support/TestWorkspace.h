#pragma once

#include "RecordingDialogs.h"
#include "TestEnvironment.h"
#include "app/MainComponent.h"
#include "editors/PlayListComponent.h"

#include <gtest/gtest.h>

namespace lumivard::test
{

/** A whole workspace whose dialogs are recorded instead of shown, and whose window titles are kept. */
struct TestWorkspace
{
    TestWorkspace()
    {
        auto recording = std::make_unique<RecordingDialogs>();
        dialogs = recording.get();
        main = std::make_unique<MainComponent> ([this] (const juce::String& t) { titles.add (t); });
        main->setUserDialogs (std::move (recording));
    }

    MainComponent* operator->() const { return main.get(); }
    PlayListComponent& playlist() const { return *main->getPlaylistComponent(); }

    /** New Project, answering its name prompt, and the server's reply taken. */
    void createProject (const juce::String& name)
    {
        main->showNewProjectDialog();
        dialogs->answerPrompt (1, name);
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! main->isCreatingProject(); }, 60000)) << "the creation did not end";
    }

    std::unique_ptr<MainComponent> main;
    RecordingDialogs* dialogs = nullptr;
    juce::StringArray titles;
};

} // namespace lumivard::test
