#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>

/** The sync socket's edits in the server's order.

    Outgoing: every edit of this member gets an "editId" and the "baseSeq" it was made on, and is
    kept until the server acknowledges it ("editAck"): sent at once while the socket is in its
    project room and caught up, else queued (bounded), and sent again, with the same ids, after a
    reconnect and a catch-up.

    Incoming: an edit that carries a "seq" is handed on only in that order, each exactly once; one
    that came early waits for the ones before it, and a gap that stays is filled by asking for the
    events after the last one applied ("requestProjectState" with "afterSeq"). The acknowledgement
    of an own edit takes its place in the same order. A reply too far behind brings the whole state
    instead, after which this member's unacknowledged edits are applied again. A plug-in chain
    names its plug-ins by place: an edit of a chain ordered before own edits of it that are shown
    already is applied after them here, which gives another chain than the order, so the whole
    state is taken once the own edits are ordered.

    A server that sends no "seq" (its join acknowledgement names none) is not ordered: edits and
    events pass as they did, and edits made while disconnected are sent after the next join.
    Message thread only. */
class EditStream
{
public:
    struct Hooks
    {
        std::function<void (const juce::String& event, const juce::var& data)> emit; // on the socket, now
        std::function<bool()> isConnected;                                           // the namespace is joined
        std::function<juce::String()> getProjectId;                                  // the room this member is in
        /** An event in the server's order (seq 0: a server that does not order). */
        std::function<void (const juce::String& event, const juce::var& data, juce::int64 seq)> deliver;
        /** An edit of this member is made (sent or queued). */
        std::function<void (const juce::String& event, const juce::var& data)> localEdit;
        /** The server put an edit of this member at seq. */
        std::function<void (const juce::String& event, const juce::var& data, juce::int64 seq)> ownEditOrdered;
        /** The server did not take an edit of this member. */
        std::function<void (const juce::String& event, const juce::var& data, const juce::String& message)> ownEditRefused;
        /** The project's whole state at a revision replaces what this member holds. */
        std::function<void (const juce::var& state, juce::int64 revision)> loadState;
        /** A member restored a snapshot (the restore's event as the server sent it); its state
            has just been loaded. */
        std::function<void (const juce::var& restore)> restored;
        /** An edit of this member not yet acknowledged, applied again on top of a loaded state. */
        std::function<void (const juce::String& event, const juce::var& data)> replay;
        /** An edit of this member did not fit the offline queue: it will never be sent. */
        std::function<void (const juce::String& event, const juce::var& data, int lostSoFar)> editDropped;
        /** The project room was joined on a server that orders edits and whose state nothing
            started yet (no edit at all, or members' edits without the owner's first copy). */
        std::function<void()> joinedEmptyProject;
        /** The counts changed (queued edits, catching up). */
        std::function<void()> changed;
    };

    void setHooks (Hooks newHooks) { hooks = std::move (newHooks); }

    /** Whether an event is an edit that the server orders. */
    static bool isEdit (const juce::String& event);

    /** An edit of this member: stamped, kept and sent (or queued). */
    void send (const juce::String& event, const juce::var& data);

    /** A received event; true when the stream took it (an acknowledgement, an ordered edit, a
        catch-up reply), false when it goes to the event table as before. */
    bool receive (const juce::String& event, const juce::var& data);

    /** Applies again, in the order they were made, the unacknowledged edits of this member that
        `which` picks: a collaborator's earlier edit has just set their object whole (an add that
        brings it back, a whole tempo map), and these come after it in the server's order. */
    void replayUnacknowledged (const std::function<bool (const juce::String& event, const juce::var& data)>& which);

    /** Visits the unacknowledged edits of this member in the order they were made. */
    void forEachUnacknowledged (const std::function<void (const juce::String& event, const juce::var& data)>& visit) const;

    /** The connection ended: what was sent and not acknowledged goes out again later. */
    void connectionLost();

    /** Another project was opened (or none): nothing of the previous one is kept or sent. */
    void projectChanged();

    bool isOrdered() const { return ordered; }
    /** The server answered the join of the current project's room: whether it orders is known. */
    bool isRoomJoined() const { return joined; }
    /** Something started the project's state as far as this member heard: the room's join said so,
        or the owner's first copy or a restore was applied in its place in the order. */
    bool isStarted() const { return started; }
    juce::int64 getLastSeq() const { return lastSeq; }
    bool isCatchingUp() const { return catchingUp; }

    /** Edits of this member the server has not acknowledged yet (queued or on their way). */
    int getUnacknowledgedCount() const { return (int) edits.size(); }
    /** Edits made while the socket could not send them. */
    int getQueuedCount() const;
    /** Edits dropped because the queue was full (editDropped told of each); back to 0 with another project. */
    int getLostCount() const { return lost; }

    /** Edits queued while they cannot be sent: beyond this the oldest is dropped (counted). */
    static constexpr int maxEdits = 10000;
    /** Edits sent and not yet acknowledged: beyond this the oldest is let go (counted). */
    static constexpr int maxUnacknowledged = 200000;
    static constexpr int maxHeldEvents = 10000;

private:
    struct Edit
    {
        juce::String editId, event;
        juce::var data;
        bool sent = false;
        bool everSent = false;          // sent on some connection: the server may hold it
        bool replayWhenOrdered = false; // taken off the view by a state (or made after one that was); shown again once ordered
        bool afterTakenState = false;   // in the run of edits made since own edits were taken off the view by a state
        bool shown = true;              // in this member's view now (a state takes the sent ones off until ordered)
    };

    struct Held
    {
        juce::String event;
        juce::var data;
        juce::String ackOf; // an acknowledgement of an own edit, else empty
    };

    void roomJoined (const juce::String& projectId, const juce::var& seq, const juce::var& startedNow);
    void hold (juce::int64 seq, Held held);
    void drain();
    void catchUp (bool wholeState);
    void catchUpReply (const juce::var& data);
    void replayAfterState();
    void alreadyOrdered (const juce::String& editId, juce::int64 seq);
    static bool changesChainPositions (const juce::String& event, const juce::var& data);
    /** The track whose plug-in chain an edit names a slot of, or -1. */
    static juce::int64 chainOf (const juce::String& event, const juce::var& data);
    /** An edit ordered before the own edits still on their way has just been applied here, after
        those of them that are shown. Slots are places in a chain: when either changes places, the
        chain here is no longer the one the order gives, and the project's state is taken once the
        newest own edit is ordered (so that it holds them all). */
    void appliedBeforeShownEdits (const juce::String& event, const juce::var& data);
    /** A plug-in parameter's value still waiting unsent is dropped for the newer one of the same
        parameter: a knob turned while disconnected sends its last value, not every step. */
    void dropSupersededValue (const juce::String& event, const juce::var& data);
    void flush();
    void notifyChanged();
    bool canSend() const;
    /** Whether more than count of the edits have not been sent. */
    bool unsentBeyond (int count) const;
    std::deque<Edit>::iterator findEdit (const juce::String& editId);

    Hooks hooks;
    std::deque<Edit> edits; // in the order they were made
    std::map<juce::int64, Held> held;
    juce::String room;
    juce::int64 lastSeq = -1; // -1: nothing of the room applied yet
    bool ordered = false;
    bool joined = false;
    bool started = false;
    bool catchingUp = false;
    int lost = 0;
    juce::String stateAfterEdit; // the own edit once whose order the state is taken, else empty
    bool stateWanted = false;    // the next catch-up takes the whole state

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditStream)
};
