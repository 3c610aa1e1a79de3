// The sync socket's ordering of one member's edits, driven through its hooks: the case of an
// acknowledgement lost with the connection cannot be timed through a real server.
#include "sync/EditStream.h"

#include <gtest/gtest.h>

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}

/** A stream in project "p" over a connection the test opens and drops. */
struct Member
{
    Member()
    {
        EditStream::Hooks hooks;
        hooks.emit = [this] (const juce::String& event, const juce::var& data) { sent.add (event + " " + data.getProperty ("editId", {}).toString()); };
        hooks.isConnected = [this] { return connected; };
        hooks.getProjectId = [] { return juce::String ("p"); };
        hooks.replay = [this] (const juce::String&, const juce::var& data) { replayed.add (data.getProperty ("tempo", {}).toString()); };
        hooks.ownEditOrdered = [this] (const juce::String&, const juce::var& data, juce::int64 seq) {
            ordered.add (data.getProperty ("tempo", {}).toString() + "@" + juce::String (seq));
        };
        hooks.loadState = [this] (const juce::var&, juce::int64 revision) { states.add (juce::String (revision)); };
        stream.setHooks (std::move (hooks));
    }

    void join (int serverSeq) { stream.receive ("joinProjectAck", object ({ { "projectId", "p" }, { "seq", serverSeq } })); }
    void ack (const juce::String& editId, int seq) { stream.receive ("editAck", object ({ { "projectId", "p" }, { "editId", editId }, { "seq", seq } })); }
    void state (int revision) { stream.receive ("projectState", object ({ { "projectId", "p" }, { "seq", revision }, { "revision", revision }, { "state", object ({}) } })); }

    juce::String edit (int tempo)
    {
        stream.send ("tempoChange", object ({ { "tempo", tempo } }));
        return sent.isEmpty() ? juce::String() : sent[sent.size() - 1].fromFirstOccurrenceOf (" ", false, false);
    }

    EditStream stream;
    bool connected = true;
    juce::StringArray sent, replayed, ordered, states;
};
} // namespace

// Fault: after a reconnect that brought the whole state, an edit whose acknowledgement was lost
// with the connection was applied again over the state, undoing what the order had put after it,
// and its resend's acknowledgement (at or below the state's revision) was dropped, so the edit
// stayed unacknowledged for good and held back every later edit of its property.
TEST (EditStream, AnEditTheTakenStateHoldsIsDoneWhenItsResendIsAcknowledged)
{
    Member m;
    m.join (0);
    const auto lostAck = m.edit (140);
    ASSERT_TRUE (lostAck.isNotEmpty());

    // The server ordered it at 1, then another member's edit at 2; the acknowledgement was lost.
    m.connected = false;
    m.stream.connectionLost();
    m.connected = true;
    m.join (2);
    m.state (2);

    EXPECT_EQ (m.states, juce::StringArray ({ "2" }));
    EXPECT_TRUE (m.replayed.isEmpty()) << "the state holds it already, over what came after it";
    EXPECT_EQ (m.sent.joinIntoString ("|"), "tempoChange " + lostAck + "|requestProjectState |tempoChange " + lostAck) << "sent again with its id, after the catch-up";

    m.ack (lostAck, 1);
    EXPECT_EQ (m.stream.getUnacknowledgedCount(), 0);
    EXPECT_EQ (m.ordered, juce::StringArray ({ "140@1" }));
    EXPECT_TRUE (m.replayed.isEmpty());
}

// An edit the server never got is ordered after the state when it is sent again, and is shown
// again then; one never sent is shown again at once.
TEST (EditStream, EditsNotInTheTakenStateAreShownAgainInTheirPlace)
{
    Member m;
    m.join (0);
    const auto lostInFlight = m.edit (150);
    m.connected = false;
    m.stream.connectionLost();
    m.edit (160); // made while disconnected: never sent

    m.connected = true;
    m.join (3);
    m.state (3);
    EXPECT_EQ (m.replayed, juce::StringArray ({ "160" }));

    m.ack (lostInFlight, 4);
    EXPECT_EQ (m.replayed, juce::StringArray ({ "160", "150" }));
    EXPECT_EQ (m.ordered, juce::StringArray ({ "150@4" }));
    EXPECT_EQ (m.stream.getUnacknowledgedCount(), 1);
}

// Fault: the bound of the offline queue also let go of edits sent and waiting for their
// acknowledgement, so a gesture of more than 10 000 clips made while connected counted thousands
// of edits as lost (and told the user they would not reach the others) though all were sent.
TEST (EditStream, EditsOnTheirWayAreNotTheOfflineQueue)
{
    constexpr int beyond = 50;
    Member online;
    online.join (0);

    for (int i = 0; i < EditStream::maxEdits + beyond; ++i)
        online.edit (60 + i % 100);

    EXPECT_EQ (online.stream.getLostCount(), 0);
    EXPECT_EQ (online.sent.size(), EditStream::maxEdits + beyond) << "every edit went out";
    EXPECT_EQ (online.stream.getUnacknowledgedCount(), EditStream::maxEdits + beyond);

    // Offline the queue keeps its bound: the oldest unsent edits go, counted.
    Member offline;
    offline.join (0);
    offline.connected = false;
    offline.stream.connectionLost();

    for (int i = 0; i < EditStream::maxEdits + beyond; ++i)
        offline.edit (60 + i % 100);

    EXPECT_EQ (offline.stream.getLostCount(), beyond);
    EXPECT_EQ (offline.stream.getQueuedCount(), EditStream::maxEdits);
}
