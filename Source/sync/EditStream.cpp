#include "EditStream.h"

#include "SyncSupport.h"

using namespace lumivard::syncsupport;

namespace
{
bool isSeq (const juce::var& value)
{
    return (value.isInt() || value.isInt64()) && (juce::int64) value >= 0;
}

/** A copy of an object's members, so that stamping the copy leaves the caller's value alone. */
juce::var copyOf (const juce::var& object)
{
    auto copy = std::make_unique<juce::DynamicObject>();

    for (const auto& member : object.getDynamicObject()->getProperties())
        copy->setProperty (member.name, member.value);

    return juce::var (copy.release());
}
} // namespace

bool EditStream::isEdit (const juce::String& event)
{
    static const juce::StringArray edits { "playlistSync", "patternSync", "markerAdded", "markerUpdated",
                                           "markerDeleted", "tempoChange", "tempoAutomation", "automationLaneCreate",
                                           "automationLaneDelete", "automationLaneUpdate", "automationPointAdd", "automationPointRemove",
                                           "automationPointMove", "plugin", "undo", "redo" };
    return edits.contains (event);
}

void EditStream::notifyChanged()
{
    if (hooks.changed)
        hooks.changed();
}

int EditStream::getQueuedCount() const
{
    return (int) std::count_if (edits.begin(), edits.end(), [] (const Edit& e) { return ! e.sent; });
}

bool EditStream::unsentBeyond (int count) const
{
    // Edits are sent in the order they were made, so the unsent ones are the newest.
    auto unsent = 0;

    for (auto it = edits.rbegin(); it != edits.rend() && ! it->sent; ++it)
        if (++unsent > count)
            return true;

    return false;
}

std::deque<EditStream::Edit>::iterator EditStream::findEdit (const juce::String& editId)
{
    return std::find_if (edits.begin(), edits.end(), [&] (const Edit& e) { return e.editId == editId; });
}

bool EditStream::canSend() const
{
    return joined && ! catchingUp && hooks.isConnected && hooks.isConnected();
}

//==============================================================================================
// Outgoing

void EditStream::send (const juce::String& event, const juce::var& data)
{
    const auto projectId = hooks.getProjectId ? hooks.getProjectId() : juce::String();

    // Not an edit of a project (no room, or no object to stamp): it goes as it always went.
    if (projectId.isEmpty() || ! isObject (data))
    {
        if (hooks.emit)
            hooks.emit (event, data);

        return;
    }

    if (projectId != room)
        projectChanged();

    Edit edit;
    edit.editId = juce::Uuid().toString();
    edit.event = event;
    edit.data = copyOf (data);
    edit.data.getDynamicObject()->setProperty ("editId", edit.editId);

    // The server stamps the sender's name on a member that is present: the others can name the
    // author in a notice before their collaborator list has loaded it.
    if (! edit.data.hasProperty ("username"))
        edit.data.getDynamicObject()->setProperty ("username", juce::String());

    if (lastSeq >= 0)
        edit.data.getDynamicObject()->setProperty ("baseSeq", lastSeq);

    if (hooks.localEdit)
        hooks.localEdit (event, edit.data);

    // Made while earlier edits wait to be applied again after a state (they form the newest run):
    // it is applied again after them once ordered, so that they cannot undo it here. A change of a
    // plug-in chain is not: it names its slot by position, so applied a second time it would take
    // out, move or add another plug-in. An earlier edit of the chain applied after it here is
    // caught as out of the order (appliedBeforeShownEdits).
    edit.afterTakenState = ! edits.empty() && edits.back().afterTakenState;
    edit.replayWhenOrdered = edit.afterTakenState && ! changesChainPositions (event, data);

    dropSupersededValue (event, data);
    edits.push_back (std::move (edit));

    // Bounded: a member who edits for hours offline keeps the newest edits. The one dropped is
    // counted and reported, never lost silently. Edits already sent are on their way, not queued:
    // a gesture on thousands of clips sends as many at once, and they leave as they are
    // acknowledged (a hard bound still holds against a server that acknowledges nothing).
    if ((int) edits.size() > maxEdits && (unsentBeyond (maxEdits) || (int) edits.size() > maxUnacknowledged))
    {
        auto oldest = std::find_if (edits.begin(), edits.end(), [] (const Edit& e) { return ! e.sent; });

        if (oldest == edits.end())
            oldest = edits.begin();

        const auto dropped = *oldest;
        edits.erase (oldest);
        ++lost;
        log ("EDIT STREAM: Queue full - dropped the oldest edit not yet sent (" + juce::String (lost) + " so far)");

        if (hooks.editDropped)
            hooks.editDropped (dropped.event, dropped.data, lost);
    }

    flush();
    notifyChanged();
}

bool EditStream::changesChainPositions (const juce::String& event, const juce::var& data)
{
    if (event != "plugin")
        return false;

    const auto type = textOf (data, "type");
    return type == "add" || type == "remove" || type == "move";
}

juce::int64 EditStream::chainOf (const juce::String& event, const juce::var& data)
{
    if (event != "plugin" || ! isObject (data) || ! (data.hasProperty ("slotIndex") || data.hasProperty ("fromSlotIndex")))
        return -1;

    const auto& track = data.getProperty ("trackIndex", {});
    return track.isInt() || track.isInt64() ? juce::jmax ((juce::int64) -1, (juce::int64) track) : -1;
}

void EditStream::appliedBeforeShownEdits (const juce::String& event, const juce::var& data)
{
    const auto track = chainOf (event, data);

    // Already taken once the newest own edit is ordered: nothing later to wait for.
    if (track < 0 || edits.empty() || stateAfterEdit == edits.back().editId)
        return;

    const auto moves = changesChainPositions (event, data);
    const auto outOfOrder = std::any_of (edits.begin(), edits.end(), [&] (const Edit& e) {
        return e.shown && chainOf (e.event, e.data) == track && (moves || changesChainPositions (e.event, e.data));
    });

    if (! outOfOrder)
        return;

    log ("EDIT STREAM: The chain of track " + juce::String (track) + " took an edit out of the server's order; its state is taken once "
         + juce::String ((int) edits.size()) + " own edits are ordered");
    stateAfterEdit = edits.back().editId;
}

void EditStream::dropSupersededValue (const juce::String& event, const juce::var& data)
{
    if (event != "plugin" || textOf (data, "type") != "setParam")
        return;

    // Back through what waits unsent, up to a change of the same track's chain (after which the
    // slot may hold another plug-in).
    for (auto it = edits.rbegin(); it != edits.rend() && ! it->sent; ++it)
    {
        if (it->event != "plugin" || it->data.getProperty ("trackIndex", {}) != data.getProperty ("trackIndex", {}))
            continue;

        if (textOf (it->data, "type") != "setParam")
            return;

        // One sent on an earlier connection may be in the server's order already: it stays.
        if (it->data.getProperty ("slotIndex", {}) == data.getProperty ("slotIndex", {}) && it->data.getProperty ("paramIndex", {}) == data.getProperty ("paramIndex", {}))
        {
            if (! it->everSent)
                edits.erase (std::next (it).base());

            return;
        }
    }
}

void EditStream::flush()
{
    if (! canSend() || ! hooks.emit)
        return;

    for (auto& edit : edits)
    {
        if (! edit.sent)
        {
            edit.sent = true;
            edit.everSent = true;
            hooks.emit (edit.event, edit.data);
        }
    }

    // A server that does not order acknowledges nothing: sent is done.
    if (! ordered)
        edits.clear();

    notifyChanged();
}

//==============================================================================================
// Incoming

bool EditStream::receive (const juce::String& event, const juce::var& data)
{
    if (event == "joinProjectAck")
    {
        if (isObject (data))
            roomJoined (textOf (data, "projectId"), data.getProperty ("seq", {}), data.getProperty ("started", {}));

        return false; // the event table logs it as before
    }

    // An acknowledgement, a state or an ordered edit of a room this member has left was on its way
    // when it left: nothing of that project goes into the order of the one open now.
    if (const auto& named = data.getProperty ("projectId", {});
        named.isString() && named.toString().isNotEmpty() && named.toString() != (hooks.getProjectId ? hooks.getProjectId() : room)
        && (event == "editAck" || ((event == "projectState" ? ordered : isEdit (event)) && isSeq (data.getProperty ("seq", {})))))
    {
        log ("EDIT STREAM: Dropped " + event + " of project " + named.toString() + ", left since");
        return true;
    }

    if (event == "editAck")
    {
        if (! isObject (data))
            return true;

        const auto editId = textOf (data, "editId");
        const auto found = findEdit (editId);

        if ((bool) data.getProperty ("refused", false))
        {
            if (found != edits.end())
            {
                log ("EDIT STREAM: The server did not take an edit (" + found->event + "): " + textOf (data, "message"));
                const auto refused = *found;
                edits.erase (found);

                if (hooks.ownEditRefused)
                    hooks.ownEditRefused (refused.event, refused.data, textOf (data, "message"));

                // This member shows an edit nobody else has: it takes the project's state again.
                catchUp (true);
            }

            notifyChanged();
            return true;
        }

        if (isSeq (data.getProperty ("seq", {})))
        {
            ordered = true;
            hold ((juce::int64) data.getProperty ("seq", {}), { found != edits.end() ? found->event : juce::String(), {}, editId });
        }

        return true;
    }

    if (event == "projectState")
    {
        if (! ordered || ! isObject (data) || ! isSeq (data.getProperty ("seq", {})))
            return false;

        // A restore is an edit in the order; anything else is the reply to a catch-up.
        if (data.hasProperty ("restoredSnapshotId"))
            hold ((juce::int64) data.getProperty ("seq", {}), { event, data, {} });
        else
            catchUpReply (data);

        return true;
    }

    if (isEdit (event) && isObject (data) && isSeq (data.getProperty ("seq", {})))
    {
        ordered = true;
        hold ((juce::int64) data.getProperty ("seq", {}), { event, data, {} });
        return true;
    }

    return false;
}

void EditStream::roomJoined (const juce::String& projectId, const juce::var& seq, const juce::var& startedNow)
{
    const auto current = hooks.getProjectId ? hooks.getProjectId() : juce::String();

    if (projectId.isEmpty() || projectId != current)
        return;

    if (projectId != room)
        projectChanged();

    joined = true;

    if (! isSeq (seq))
    {
        ordered = false;
        flush();
        return;
    }

    ordered = true;
    const auto serverSeq = (juce::int64) seq;

    // A server that does not say counts a project with edits as started.
    started = started || (startedNow.isBool() ? (bool) startedNow : serverSeq > 0);

    if (lastSeq < 0 && serverSeq == 0)
    {
        // A project nobody has edited through the server: what this member holds is its start.
        lastSeq = 0;

        if (hooks.joinedEmptyProject)
            hooks.joinedEmptyProject();

        drain();
    }
    else if (lastSeq < 0 && startedNow.isBool() && ! (bool) startedNow)
    {
        // Members edited a project whose owner's first copy never came: this member's copy is
        // still the start (the owner's goes out now, the server folds their edits onto it), and
        // their edits follow on top of it here.
        lastSeq = 0;

        if (hooks.joinedEmptyProject)
            hooks.joinedEmptyProject();

        catchUp (false);
    }
    else
    {
        // After every join: the state (the first time, or from a server that went back in its
        // order) or what happened since the last edit applied.
        catchUp (lastSeq < 0 || serverSeq < lastSeq);
    }

    flush();
    notifyChanged();
}

void EditStream::hold (juce::int64 seq, Held entry)
{
    if (lastSeq >= 0 && seq <= lastSeq)
    {
        // Applied already (a catch-up overlapping the relay); for a resend's acknowledgement, the
        // edit is in what this member took (a state after a lost acknowledgement).
        if (entry.ackOf.isNotEmpty())
            alreadyOrdered (entry.ackOf, seq);

        return;
    }

    held[seq] = std::move (entry);

    if ((int) held.size() > maxHeldEvents)
    {
        log ("EDIT STREAM: Too many events wait for earlier ones; taking the project's state instead");
        held.clear();
        catchUp (true);
        return;
    }

    drain();
}

void EditStream::drain()
{
    if (lastSeq < 0)
        return; // nothing applied yet: the state comes first

    while (! held.empty() && held.begin()->first <= lastSeq)
    {
        if (held.begin()->second.ackOf.isNotEmpty())
            alreadyOrdered (held.begin()->second.ackOf, held.begin()->first);

        held.erase (held.begin());
    }

    while (! held.empty() && held.begin()->first == lastSeq + 1)
    {
        const auto seq = held.begin()->first;
        auto entry = std::move (held.begin()->second);
        held.erase (held.begin());
        lastSeq = seq;

        // An acknowledgement, or an own edit coming back in a catch-up: the edit is in the order.
        const auto ownId = entry.ackOf.isNotEmpty() ? entry.ackOf : textOf (entry.data, "editId");

        if (const auto found = ownId.isNotEmpty() ? findEdit (ownId) : edits.end(); found != edits.end())
        {
            const auto made = *found;
            edits.erase (found);
            started = started || (made.event == "playlistSync" && textOf (made.data, "action") == "fullSync");

            // Held back when a state was taken: it comes after everything ordered before it.
            if (made.replayWhenOrdered && hooks.replay)
            {
                hooks.replay (made.event, made.data);
                appliedBeforeShownEdits (made.event, made.data);
            }

            if (hooks.ownEditOrdered)
                hooks.ownEditOrdered (made.event, made.data, seq);

            continue;
        }

        if (entry.ackOf.isNotEmpty())
            continue; // an edit this member no longer keeps (sent before a project switch)

        // A restore, or the owner's copy that starts the project's state: the whole state, in order.
        if (entry.event == "projectState" || (entry.event == "playlistSync" && textOf (entry.data, "action") == "fullSync"))
        {
            log ("EDIT STREAM: The project's whole state at revision " + juce::String (seq));
            auto state = entry.data.getProperty ("state", {});

            if (entry.event == "playlistSync")
                state = isObject (entry.data.getProperty ("project", {})) ? entry.data.getProperty ("project", {})
                                                                          : makeObject ({ { "playlist", entry.data.getProperty ("items", {}) } });

            started = true;

            if (hooks.loadState)
                hooks.loadState (state, seq);

            replayAfterState();

            if (entry.event == "projectState" && entry.data.hasProperty ("restoredSnapshotId") && hooks.restored)
                hooks.restored (entry.data);

            continue;
        }

        if (hooks.deliver)
            hooks.deliver (entry.event, entry.data, seq);

        appliedBeforeShownEdits (entry.event, entry.data);
    }

    if (stateAfterEdit.isNotEmpty() && findEdit (stateAfterEdit) == edits.end())
    {
        stateAfterEdit.clear();
        stateWanted = true;
    }

    // What still waits came early: the events between are asked for.
    if (stateWanted || ! held.empty())
        catchUp (stateWanted);

    notifyChanged();
}

void EditStream::catchUp (bool wholeState)
{
    if (catchingUp || ! joined || room.isEmpty() || ! hooks.emit || ! hooks.isConnected || ! hooks.isConnected())
        return;

    catchingUp = true;
    const auto whole = wholeState || stateWanted || lastSeq < 0;
    auto* request = new juce::DynamicObject();
    request->setProperty ("projectId", room);

    if (whole)
        request->setProperty ("full", true);
    else
        request->setProperty ("afterSeq", lastSeq);

    hooks.emit ("requestProjectState", juce::var (request));
    log ("EDIT STREAM: Catching up with project " + room + (whole ? juce::String (" (its state)") : " after " + juce::String (lastSeq)));
    notifyChanged();
}

void EditStream::catchUpReply (const juce::var& data)
{
    catchingUp = false;
    const auto& state = data.getProperty ("state", {});

    if (isObject (state) && isSeq (data.getProperty ("revision", {})))
    {
        const auto revision = (juce::int64) data.getProperty ("revision", {});
        lastSeq = revision;

        if (hooks.loadState)
            hooks.loadState (state, revision);

        replayAfterState();
    }
    else if (isSeq (data.getProperty ("seq", {})) && (juce::int64) data.getProperty ("seq", {}) < lastSeq)
    {
        // The server's order went back (its data was lost or replaced): only its state is sure.
        log ("EDIT STREAM: The server's order is behind this member's; taking its state");
        catchUp (true);
        return;
    }
    else if (const auto* events = data.getProperty ("events", {}).getArray())
    {
        for (const auto& entry : *events)
        {
            const auto& eventData = entry.getProperty ("data", {});

            if (isObject (eventData) && isSeq (eventData.getProperty ("seq", {})))
                held[(juce::int64) eventData.getProperty ("seq", {})] = { entry.getProperty ("event", {}).toString(), eventData, {} };
        }
    }

    log ("EDIT STREAM: Caught up with project " + room + " at " + juce::String (lastSeq));
    drain();
    flush();
}

void EditStream::replayAfterState()
{
    // What this member never sent is in no state: it is shown again at once. What it sent may be
    // in the state already (its acknowledgement was lost with the connection) or not (the server
    // never got it); applying it now would undo whatever the order put after it, so it waits for
    // its acknowledgement, which tells which. The edits made after one that waits wait too, to be
    // applied in the order they were made: an update of a clip queued while disconnected must not
    // come before the add that makes the clip, sent before.
    auto waiting = false;

    // The state holds the order's chains, and the own edits follow in the order they were made.
    stateAfterEdit.clear();
    stateWanted = false;

    for (auto& edit : edits)
    {
        waiting = waiting || edit.everSent;

        if (waiting)
        {
            edit.replayWhenOrdered = true;
            edit.afterTakenState = true;
            edit.shown = false;
        }
        else if (hooks.replay)
        {
            hooks.replay (edit.event, edit.data);
        }
    }
}

void EditStream::alreadyOrdered (const juce::String& editId, juce::int64 seq)
{
    const auto found = findEdit (editId);

    if (found == edits.end())
        return;

    const auto made = *found;
    edits.erase (found);

    if (hooks.ownEditOrdered)
        hooks.ownEditOrdered (made.event, made.data, seq);
}

void EditStream::replayUnacknowledged (const std::function<bool (const juce::String& event, const juce::var& data)>& which)
{
    if (! hooks.replay)
        return;

    // A copy: applying an edit may make or drop others.
    std::vector<std::pair<juce::String, juce::var>> picked;

    for (const auto& edit : edits)
        if (which (edit.event, edit.data))
            picked.emplace_back (edit.event, edit.data);

    for (const auto& [event, data] : picked)
        hooks.replay (event, data);
}

void EditStream::forEachUnacknowledged (const std::function<void (const juce::String& event, const juce::var& data)>& visit) const
{
    for (const auto& edit : edits)
        visit (edit.event, edit.data);
}

//==============================================================================================
// Connection and project

void EditStream::connectionLost()
{
    joined = false;
    catchingUp = false;
    held.clear();

    for (auto& edit : edits)
        edit.sent = false;

    notifyChanged();
}

void EditStream::projectChanged()
{
    if (! edits.empty())
        log ("EDIT STREAM: Another project was opened; " + juce::String ((int) edits.size()) + " edits of the previous one are not sent");

    edits.clear();
    held.clear();
    lost = 0;
    room = hooks.getProjectId ? hooks.getProjectId() : juce::String();
    lastSeq = -1;
    joined = false;
    started = false;
    catchingUp = false;
    stateAfterEdit.clear();
    stateWanted = false;
    notifyChanged();
}
