#pragma once

// A member's whole workspace in a project where a hostile editor speaks the wire directly.
#include "CollabSession.h"
#include "core/Json.h"
#include "support/BackendWorkspaceTest.h"
#include "sync/TransferWorkers.h"

namespace lumivard::test
{
class HostilePeerFixture : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }
};

inline juce::String quoted (const juce::String& text)
{
    return lumivard::json::toCompactText (text);
}

/** A member's whole workspace in a project where a hostile editor speaks the wire directly. */
struct HostileRoom
{
    HostileRoom()
    {
        projectId = createProject (member.user, uniqueName ("hostile"));
        addMember (member.user, projectId, hostile.user, "editor");
        member.open (projectId);
    }

    /** Both are in the project room: the member's cursor reaches the hostile peer. */
    bool ready()
    {
        return hostile.waitUntilJoined() && hostile.joinProject (projectId) && runMessageLoopUntil ([this] {
                   member->broadcastCursorPosition ({ 0.5f, 0.5f }, "playlist");
                   return hostile.received ("cursorPosition") > 0;
               },
                                                                                                    collabWaitMs);
    }

    bool send (const juce::String& event, const juce::String& members)
    {
        // With a sender id, as the app sends it: the server stamps it with the signed-in user.
        return hostile.emit (event, "{\"projectId\":" + quoted (projectId) + ",\"userId\":\"anyone\"" + (members.isNotEmpty() ? "," + members : juce::String()) + "}");
    }

    /** An edit named by the sender, as the app names its own: the server acknowledges it, or tells why it refused it. */
    bool sendNamed (const juce::String& event, const juce::String& editId, const juce::String& members)
    {
        return send (event, "\"editId\":" + quoted (editId) + "," + members);
    }

    /** A well-formed clip add, sent last: once it arrived, everything sent before it was handled. */
    bool sentinel (int track)
    {
        return send ("playlistSync", R"("action":"add","items":{"track":)" + juce::String (track) + R"(,"startBar":1,"lengthBars":1,"patternName":"Sentinel"})")
               && runMessageLoopUntil ([&] { return member.findClip (track, 1.0f, "Sentinel") != nullptr; }, collabWaitMs);
    }

    Collaborator member { "bob" };
    RawSyncPeer hostile { registerAndSignIn ("carol") };
    juce::String projectId;
};

/** Refusal lines of one sender may come at most once a second (and once more at the start). */
inline int mostRefusalLinesFor (double startedMs)
{
    return 1 + (int) ((juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0);
}
} // namespace lumivard::test
