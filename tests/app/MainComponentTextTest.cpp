#include "app/MainComponent.h"
#include "editors/PlayListComponent.h"
#include "model/ProjectBounds.h"
#include "model/TrackMarkerManager.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
juce::File textFolder()
{
    auto folder = temporaryHome().getChildFile ("projects").getChildFile ("text");
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

// Regression: a character outside the Basic Multilingual Plane was written as a surrogate pair
// and read back as two broken characters. A name with a control character (a line break) comes
// back as the project's rule reads it (the control character a space), as every peer takes it.
TEST (MainComponentText, NamesComeBackIdenticalAfterSaveAndLoad)
{
    const juce::String names[] = {
        juce::String::fromUTF8 ("Beat \xf0\x9f\x8e\xb5 \xf0\x9f\x98\x80"),
        juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"),
        "say \"hi\" 'there'",
        "back\\slash \\u0041 \\",
        "two\nlines",
        juce::String::fromUTF8 ("all: \xf0\x9d\x84\x9e \"\\\n\xd7\xa9"),
    };

    const auto file = textFolder().getChildFile ("names.lumivard");

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);

        {
            TestWorkspace w;
            w.createProject (name);
            w.playlist().patternPanel.addPattern (name);
            w->getTrackMarkerManager()->addMarker (name, 4.0, juce::Colours::red);
            ASSERT_TRUE (w->saveProjectToFile (file));
        }

        TestWorkspace fresh;
        ASSERT_TRUE (fresh->loadProjectFromFile (file));
        EXPECT_EQ (fresh->getCurrentProjectName(), name);
        ASSERT_EQ (fresh->getTrackMarkerManager()->getNumMarkers(), 1);

        const auto read = ProjectBounds::usableName (name);
        EXPECT_EQ (read == name, ! name.containsChar ('\n'));
        EXPECT_EQ (fresh->getTrackMarkerManager()->getMarker (0)->name, read);

        juce::StringArray patterns;
        auto& panel = fresh.playlist().patternPanel;

        for (int i = 0; i < panel.getNumPatterns(); ++i)
            patterns.add (panel.getPattern (i)->name);

        EXPECT_TRUE (patterns.contains (read)) << patterns.joinIntoString ("|");
    }
}
