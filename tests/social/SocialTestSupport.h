#pragma once

#include "app/CollaborationMenu.h"
#include "app/MainComponent.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

namespace lumivard::test
{
/** One request to the test backend as the given user; the status lands in *status when given. */
juce::var callApi (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body = {}, int* status = nullptr);

/** The next requests of the user with that method and path get these statuses from the backend. */
void scriptReplies (const BackendUser& user, const juce::String& method, const juce::String& path, std::initializer_list<int> statuses);

/** Makes the two users friends through the backend (a request from a, accepted by b). */
void makeFriends (const BackendUser& a, const BackendUser& b);

/** A server project owned by the user; its id. */
juce::String createServerProject (const BackendUser& owner, const juce::String& name);

/** An object value from name/value pairs. */
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members);

/** A recording dialog seam installed as the process's seam while it exists. */
struct InstalledDialogs : RecordingDialogs
{
    InstalledDialogs() { UserDialogs::setCurrent (this); }
    ~InstalledDialogs() override { UserDialogs::setCurrent (nullptr); }

    bool hasMessage (const juce::String& title) const { return messageTitles().contains (title); }
    juce::String textOf (const juce::String& title) const;
};

/** Runs an entry of the workspace's Collaboration menu (fails the test when there is none). */
void runCollaborationMenuItem (MainComponent&, const juce::String& text);

/** The content of the Collaboration menu's open window of that title, as the class asked for. */
template <typename Content>
Content* openWindowContent (MainComponent& main, const juce::String& title);

/** Deletes every window the Collaboration menu opened. */
void closeCollaborationWindows (MainComponent&);

/** New Project in the workspace, as the set-up of a test of the social windows: the project's own
    requests may wait on the network here (they are no social window's). */
void createProjectAsSetUp (TestWorkspace&, const juce::String& name);

/** Points the client at the test backend for the test's life, during which a network wait of the
    message thread fails the test. */
struct UsingTestBackend
{
    UsingTestBackend();
    ~UsingTestBackend();
};
template <typename Content>
Content* openWindowContent (MainComponent& main, const juce::String& title)
{
    auto* window = main.getCollaborationMenu().getOpenWindow (title);
    return window != nullptr ? dynamic_cast<Content*> (window->getContentComponent()) : nullptr;
}
} // namespace lumivard::test
