#pragma once

#include "core/HttpRequest.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"

#include <deque>
#include <memory>
#include <mutex>

namespace lumivard::test
{
/** One authenticated request to the test backend. */
net::HttpResponse backendRequest (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body = {});

/** A server project created by the user; its id. */
juce::String createServerProject (const BackendUser& owner, const juce::String& name);

/** The owner invites the member with a role and the member accepts, through the real endpoints. */
bool inviteAndAccept (const BackendUser& owner, const juce::String& projectId, const BackendUser& member, const juce::String& role);

/** The id of the invitation the owner sent to the user, or empty. */
juce::String sendInvitation (const BackendUser& owner, const juce::String& projectId, const BackendUser& invitee, const juce::String& role);

/** The member's role on the project as the backend lists it ("" when not a member). */
juce::String backendRole (const BackendUser& asker, const juce::String& projectId, const juce::String& userId);

/** A recording dialog seam installed as the process's seam while it exists. */
struct ScopedRecordingDialogs : RecordingDialogs
{
    ScopedRecordingDialogs() { UserDialogs::setCurrent (this); }
    ~ScopedRecordingDialogs() override { UserDialogs::setCurrent (nullptr); }
};

/** While it exists, a wait of the message thread on the network fails the test: the panels send
    their requests through the request service. The helpers above are the test's own set-up and
    may wait. */
struct ScopedNetworkWaitCheck
{
    ScopedNetworkWaitCheck();
    ~ScopedNetworkWaitCheck();

    JUCE_DECLARE_NON_COPYABLE (ScopedNetworkWaitCheck)
};

/** Runs the message loop until the panel's requests ended (generous: a busy machine). */
template <typename Panel>
bool waitUntilIdle (const Panel& panel, int timeoutMs = 30000)
{
    return runMessageLoopUntil ([&panel] { return ! panel.isBusy(); }, timeoutMs);
}

/** Paints a component into build/artefacts/<name>.png for a person to look at. */
void saveSnapshotImage (juce::Component& component, const juce::String& name);

/** The user's notices on the "/ws" namespace, collected on the socket's thread. */
class NoticeListener
{
public:
    explicit NoticeListener (const BackendUser& user);
    ~NoticeListener();

    /** True once the subscription was confirmed ("subscribed"). */
    bool waitUntilSubscribed (int timeoutMs = 20000);

    /** Waits for the next event of that name and returns its data (void when none came in time). */
    juce::var waitFor (const juce::String& eventName, int timeoutMs = 20000);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace lumivard::test
