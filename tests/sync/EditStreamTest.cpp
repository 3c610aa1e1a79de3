// The sync socket's ordering of one member's edits, driven through its hooks: the case of an
// acknowledgement lost with the connection cannot be timed through a real server.
#include "sync/EditStream.h"

#include <functional>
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
// again then; one never sent is shown again at once, unless an edit made before it waits: then it
// waits too and is shown again after it, in the order they were made. Fault: the edit made later
// was shown first and the earlier one, shown again once ordered, undid it on this member only.
TEST (EditStream, EditsNotInTheTakenStateAreShownAgainInTheirPlace)
{
    Member m;
    m.join (0);
    const auto lostInFlight = m.edit (150);
    m.connected = false;
    m.stream.connectionLost();
    m.edit (160); // made while disconnected

    m.connected = true;
    m.join (3);
    m.state (3);
    EXPECT_TRUE (m.replayed.isEmpty()) << m.replayed.joinIntoString (",");
    const auto neverSent = m.sent[m.sent.size() - 1].fromFirstOccurrenceOf (" ", false, false); // sent after the catch-up
    ASSERT_NE (neverSent, lostInFlight);

    m.ack (lostInFlight, 4);
    EXPECT_EQ (m.replayed, juce::StringArray ({ "150" }));
    EXPECT_EQ (m.ordered, juce::StringArray ({ "150@4" }));
    EXPECT_EQ (m.stream.getUnacknowledgedCount(), 1);

    // One made now, while 160 waits, is shown again after it too.
    const auto madeNow = m.edit (170);
    m.ack (neverSent, 5);
    m.ack (madeNow, 6);
    EXPECT_EQ (m.replayed, juce::StringArray ({ "150", "160", "170" }));
    EXPECT_EQ (m.ordered, juce::StringArray ({ "150@4", "160@5", "170@6" }));

    // With nothing waiting any more, an edit never sent is shown again at once after a state.
    m.connected = false;
    m.stream.connectionLost();
    m.edit (180);
    m.connected = true;
    m.join (6);
    m.state (6);
    EXPECT_EQ (m.replayed, juce::StringArray ({ "150", "160", "170", "180" }));
}

// A knob turned while disconnected waits as its last value, not one edit per step (60 a second);
// a change of the track's chain between two values keeps both, since the slot may hold another
// plug-in after it.
TEST (EditStream, AParameterValueWaitingUnsentGivesWayToTheNewerOne)
{
    const auto param = [] (int track, int slot, int index, double value) {
        return object ({ { "type", "setParam" }, { "trackIndex", track }, { "slotIndex", slot }, { "paramIndex", index }, { "value", value } });
    };

    struct Case
    {
        const char* name;
        std::vector<juce::var> edits;
        juce::StringArray waiting; // "track/slot/param=value" or the type of what waits, in order
    };

    const Case cases[] = {
        { "one knob", { param (0, 0, 1, 0.1), param (0, 0, 1, 0.2), param (0, 0, 1, 0.3) }, { "0/0/1=0.3" } },
        { "two knobs of one plug-in", { param (0, 0, 1, 0.1), param (0, 0, 2, 0.5), param (0, 0, 1, 0.3) }, { "0/0/2=0.5", "0/0/1=0.3" } },
        { "the same knob on two tracks", { param (0, 0, 1, 0.1), param (1, 0, 1, 0.5), param (0, 0, 1, 0.3) }, { "1/0/1=0.5", "0/0/1=0.3" } },
        { "a chain change between",
          { param (0, 0, 1, 0.1), object ({ { "type", "move" }, { "trackIndex", 0 }, { "fromSlotIndex", 1 }, { "toSlotIndex", 0 } }), param (0, 0, 1, 0.3) },
          { "0/0/1=0.1", "move", "0/0/1=0.3" } },
        { "another track's chain change between",
          { param (0, 0, 1, 0.1), object ({ { "type", "remove" }, { "trackIndex", 3 }, { "slotIndex", 0 } }), param (0, 0, 1, 0.3) },
          { "remove", "0/0/1=0.3" } },
    };

    for (const auto& c : cases)
    {
        Member m;
        m.join (0);
        m.connected = false;
        m.stream.connectionLost();

        for (const auto& edit : c.edits)
            m.stream.send ("plugin", edit);

        juce::StringArray waiting;
        m.stream.forEachUnacknowledged ([&] (const juce::String&, const juce::var& data) {
            const auto type = data.getProperty ("type", {}).toString();
            waiting.add (type != "setParam" ? type
                                            : data["trackIndex"].toString() + "/" + data["slotIndex"].toString() + "/" + data["paramIndex"].toString() + "="
                                                  + data["value"].toString());
        });
        EXPECT_EQ (waiting, c.waiting) << c.name;
        EXPECT_EQ (m.stream.getQueuedCount(), c.waiting.size()) << c.name;
    }

    // Sent values are the server's: a value after them waits beside them.
    Member online;
    online.join (0);
    online.stream.send ("plugin", param (0, 0, 1, 0.1));
    online.connected = false;
    online.stream.connectionLost();
    online.stream.send ("plugin", param (0, 0, 1, 0.3));
    EXPECT_EQ (online.stream.getUnacknowledgedCount(), 2);
}

// The owner's first copy starts a project that members edited before it came: joined with edits
// but not started, this member's copy counts as the start (the workspace pushes it) and their
// edits are asked for after it, not a state that would replace it.
TEST (EditStream, AProjectEditedButNotStartedTakesThisMembersCopyAsItsStart)
{
    struct Case
    {
        int seq;
        juce::var started;
        bool pushes;
        const char* asked; // what the catch-up asks for, or empty
    };

    const Case cases[] = {
        { 0, juce::var(), true, "" },
        { 3, false, true, "afterSeq 0" },
        { 3, true, false, "full" },
        { 3, juce::var(), false, "full" }, // a server that does not say: started
    };

    for (const auto& c : cases)
    {
        Member m;
        int pushes = 0;
        juce::StringArray asked;
        EditStream::Hooks hooks;
        hooks.emit = [&] (const juce::String& event, const juce::var& data) {
            if (event == "requestProjectState")
                asked.add (data.hasProperty ("full") ? "full" : "afterSeq " + data.getProperty ("afterSeq", {}).toString());
        };
        hooks.isConnected = [] { return true; };
        hooks.getProjectId = [] { return juce::String ("p"); };
        hooks.joinedEmptyProject = [&] { ++pushes; };
        m.stream.setHooks (std::move (hooks));

        auto ack = object ({ { "projectId", "p" }, { "seq", c.seq } });

        if (! c.started.isVoid())
            ack.getDynamicObject()->setProperty ("started", c.started);

        m.stream.receive ("joinProjectAck", ack);
        EXPECT_EQ (pushes, c.pushes ? 1 : 0) << c.seq << " " << c.started.toString();
        EXPECT_EQ (asked.joinIntoString (","), c.asked) << c.seq << " " << c.started.toString();
    }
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
