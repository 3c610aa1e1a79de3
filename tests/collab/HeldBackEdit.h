#pragma once

#include "CollabSession.h"
#include "support/DelayProxy.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumivard::test
{
/** A snapshot of the project as the server holds it now, taken by the owner; empty on a failure. */
inline juce::String takeSnapshot (const Collaborator& owner, const juce::String& projectId)
{
    int status = 0;
    const auto reply = backendCall ("POST", "/project/" + projectId + "/snapshot", owner.user.token, lumivard::json::makeObject ({ { "description", "start" } }), &status);
    return status == 201 ? reply.getProperty ("id", {}).toString() : juce::String();
}

/** The last sequence number the server gave an edit of the project; -1 on a failure. */
inline juce::int64 serverSeqOf (const Collaborator& member, const juce::String& projectId)
{
    int status = 0;
    const auto reply = backendCall ("GET", "/test/sync/seq/" + projectId, member.user.token, {}, &status);
    return status == 200 ? (juce::int64) reply.getProperty ("seq", -1) : -1;
}

/** Brings the member (whose connections pass the proxy, which delays every byte) to where a whole
    state comes in while an own edit waits for its acknowledgement, and has him edit then. His
    connection dies without a word as he makes `waiting`; the owner restores the snapshot meanwhile;
    he notices, comes back and takes the restore with that edit on its way, which goes out again
    with it. At once (its acknowledgement is a delayed round trip away) his connection dies again,
    and he makes `madeAfter` on top of the restored state while `waiting` is still unacknowledged.
    The caller then waits for him to come back and settle. */
inline ::testing::AssertionResult editWhileAnEditWaitsBehindARestore (DelayProxy& proxy, const Collaborator& owner, const Collaborator& member, const juce::String& projectId,
                                                                      const juce::String& snapshotId, const std::function<void()>& waiting,
                                                                      const std::function<void()>& madeAfter)
{
    const auto& stream = member.socket().getEditStream();
    proxy.holdOpenConnections();
    waiting();

    int status = 0;
    backendCall ("POST", "/project/" + projectId + "/restore/" + snapshotId, owner.user.token, lumivard::json::makeObject ({}), &status);

    if (status != 200)
        return ::testing::AssertionFailure() << "the restore answered " << status;

    const auto restoredAt = serverSeqOf (owner, projectId);

    if (! runMessageLoopUntil ([&] { return ! member.socket().isShareSocketConnected(); }, collabWaitMs))
        return ::testing::AssertionFailure() << "the member never noticed that his connection died";

    if (! runMessageLoopUntil ([&] { return member.socket().isShareSocketConnected() && ! stream.isCatchingUp() && stream.getLastSeq() >= restoredAt; }, collabWaitMs))
        return ::testing::AssertionFailure() << "the member never took the restore at " << restoredAt << " (he is at " << stream.getLastSeq() << ")";

    if (stream.getUnacknowledgedCount() == 0)
        return ::testing::AssertionFailure() << "the waiting edit is no longer on its way";

    proxy.holdOpenConnections();
    madeAfter();
    return ::testing::AssertionSuccess();
}
} // namespace lumivard::test
