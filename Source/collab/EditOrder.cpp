/*
 * Turns each edit event into names of the properties it sets or the objects it deletes, and keeps
 * two maps keyed by property name: pending counts own edits the server has not answered, ownSince
 * holds the seq of the own edit that last set a property. An own edit passes through localEdit,
 * then through ownEditOrdered or ownEditRefused with the same event and data, because the names
 * are derived afresh each time. For a collaborator's edit, mayApply reads pending, and applied
 * compares sequence numbers to decide whether onReplaced is called.
 */
#include "EditOrder.h"

#include "RemoteEditApplier.h"
#include "core/JsonReader.h"
#include "core/ObjectId.h"

namespace
{
juce::String idIn (const juce::var& object, const char* key)
{
    return ObjectId::read (JsonReader::get (object, key));
}
} // namespace

// Two events that set the same thing must yield the same string, or the maps would not connect
// them. An update of clip c1 that changes position and length gives clip:c1:position and
// clip:c1:length.
juce::StringArray EditOrder::propertiesOf (const juce::String& event, const juce::var& data)
{
    juce::StringArray properties;

    if (! JsonReader::isObject (data))
        return properties;

    const auto action = JsonReader::get (data, "action").toString();

    if (event == "playlistSync")
    {
        const auto& items = JsonReader::get (data, "items");
        const auto id = idIn (items, "clipId");

        if (id.isEmpty() || (action != "add" && action != "update"))
            return properties;

        // An update claims only what changeOf finds in the items, so a collaborator's edit of the
        // clip's other properties can still be applied. An add claims velocity whatever the
        // default ClipChange says.
        const auto change = action == "add" ? RemoteEditApplier::ClipChange() : RemoteEditApplier::changeOf (items);
        const auto prefix = "clip:" + id + ":";

        if (change.position)
            properties.add (prefix + "position");
        if (change.length)
            properties.add (prefix + "length");
        if (change.velocity || action == "add")
            properties.add (prefix + "velocity");
        if (change.pattern)
            properties.add (prefix + "pattern");
    }
    else if (event == "patternSync")
    {
        const auto id = idIn (data, "patternId");

        if (id.isEmpty())
            return properties;

        if (action == "add" || action == "rename")
            properties.add ("pattern:" + id + ":name");

        // Each note claims its own name, such as note:p1:n7. Deleted notes and notes without a
        // uuid are passed over.
        if (action == "notes")
            if (const auto* notes = JsonReader::get (data, "notes").getArray())
                for (const auto& note : *notes)
                    if (const auto uuid = JsonReader::get (note, "uuid").toString(); uuid.isNotEmpty() && JsonReader::get (note, "action").toString() != "delete")
                        properties.add ("note:" + id + ":" + uuid);
    }
    else if (event == "markerAdded" || event == "markerUpdated")
    {
        if (const auto id = idIn (JsonReader::get (data, "marker"), "id"); id.isNotEmpty())
            properties.add ("marker:" + id);
    }
    else if (event == "tempoChange")
    {
        properties.add ("tempo");
    }
    else if (event == "tempoAutomation")
    {
        properties.add ("tempo");
        properties.add ("tempoMap");
    }
    else if (event == "automationLaneCreate" || event == "automationLaneUpdate")
    {
        if (const auto id = idIn (data, "laneId"); id.isNotEmpty())
            properties.add ("lane:" + id);
    }
    else if (event == "automationPointAdd" || event == "automationPointMove")
    {
        const auto lane = idIn (data, "laneId");
        // An add carries the point's id inside pointData, a move carries it as pointId; both must
        // end in the same name, such as point:l1:p4.
        const auto point = event == "automationPointAdd" ? idIn (JsonReader::get (data, "pointData"), "id") : idIn (data, "pointId");

        if (lane.isNotEmpty() && point.isNotEmpty())
            properties.add ("point:" + lane + ":" + point);
    }

    return properties;
}

// The results serve as prefixes of the names from propertiesOf, so the kinds must agree between
// the two methods. Deleting pattern p1 gives pattern:p1 and also note:p1, since notes are not
// named under pattern:p1.
juce::StringArray EditOrder::objectsDeletedBy (const juce::String& event, const juce::var& data)
{
    juce::StringArray objects;

    if (! JsonReader::isObject (data))
        return objects;

    const auto action = JsonReader::get (data, "action").toString();

    if (event == "playlistSync" && action == "delete")
    {
        if (const auto id = idIn (JsonReader::get (data, "items"), "clipId"); id.isNotEmpty())
            objects.add ("clip:" + id);
    }
    else if (event == "patternSync" && action == "delete")
    {
        if (const auto id = idIn (data, "patternId"); id.isNotEmpty())
            objects.addArray ({ "pattern:" + id, "note:" + id });
    }
    else if (event == "markerDeleted")
    {
        for (const auto* key : { "marker", "previous" })
            if (const auto id = idIn (JsonReader::get (data, key), "id"); id.isNotEmpty())
                objects.addIfNotAlreadyThere ("marker:" + id);
    }
    else if (event == "automationLaneDelete")
    {
        if (const auto id = idIn (data, "laneId"); id.isNotEmpty())
            objects.addArray ({ "lane:" + id, "point:" + id });
    }

    return objects;
}

juce::String EditOrder::describe (const juce::String& event, const juce::var& data)
{
    if (event == "playlistSync")
        return "clip '" + JsonReader::get (JsonReader::get (data, "items"), "patternName").toString() + "'";

    if (event == "patternSync")
        return JsonReader::get (data, "action").toString() == "notes" ? "notes of pattern '" + JsonReader::get (data, "name").toString() + "'"
                                                                      : "pattern '" + JsonReader::get (data, "name").toString() + "'";

    if (event.startsWith ("marker"))
        return "marker '" + JsonReader::get (JsonReader::get (data, "marker"), "name").toString() + "'";

    if (event.startsWith ("tempo"))
        return "the tempo";

    return "automation";
}

// A count is needed because a property can be edited again before the first answer: two quick
// moves of a clip bring its position to 2, and only the second answer frees it.
void EditOrder::localEdit (const juce::String& event, const juce::var& data)
{
    for (const auto& property : propertiesOf (event, data))
        ++pending[property];
}

void EditOrder::ownEditOrdered (const juce::String& event, const juce::var& data, juce::int64 seq)
{
    for (const auto& property : propertiesOf (event, data))
    {
        // The entry must go at zero, because mayApply tests for its presence and not its count.
        if (auto found = pending.find (property); found != pending.end() && --found->second <= 0)
            pending.erase (found);

        ownSince[property] = seq;
    }
}

// Lowers the count as an acknowledgement does, but leaves ownSince alone, since a refused edit is
// not the source of any ordered value.
void EditOrder::ownEditRefused (const juce::String& event, const juce::var& data)
{
    for (const auto& property : propertiesOf (event, data))
        if (auto found = pending.find (property); found != pending.end() && --found->second <= 0)
            pending.erase (found);
}

bool EditOrder::mayApply (const juce::String& property) const
{
    return pending.count (property) == 0;
}

int EditOrder::pendingCount (const juce::String& property) const
{
    const auto found = pending.find (property);
    return found != pending.end() ? found->second : 0;
}

namespace
{
// The added colon keeps clip:c1 from matching clip:c12:length. Equality covers names without a
// property part, such as marker:m1.
bool isUnder (const juce::String& property, const juce::StringArray& objects)
{
    for (const auto& object : objects)
        if (property == object || property.startsWith (object + ":"))
            return true;

    return false;
}
} // namespace

void EditOrder::applied (const juce::StringArray& properties, juce::int64 seq, juce::int64 baseSeq, const juce::String& who, const juce::String& what,
                         const juce::StringArray& deletedObjects)
{
    juce::ignoreUnused (seq);
    auto replacedOurs = false;

    if (! deletedObjects.isEmpty())
    {
        // An own edit of the object still on its way finds nothing when it comes.
        for (const auto& [property, count] : pending)
            replacedOurs = replacedOurs || (count > 0 && isUnder (property, deletedObjects));

        // Names under a deleted object are forgotten whether or not the author had seen our edit.
        // pending is not trimmed here: those counts fall when the server orders or refuses the
        // edits.
        for (auto it = ownSince.begin(); it != ownSince.end();)
        {
            if (! isUnder (it->first, deletedObjects))
            {
                ++it;
                continue;
            }

            if (baseSeq >= 0 && baseSeq < it->second)
                replacedOurs = true;

            it = ownSince.erase (it);
        }

        if (replacedOurs && onReplaced)
            onReplaced ((who.isNotEmpty() ? who : juce::String ("A collaborator")) + " deleted " + what + ", replacing your edit of it");

        return;
    }

    for (const auto& property : properties)
    {
        // If our value was ordered at 12, an edit made on baseSeq 10 had not seen it and is
        // reported, while one made on 12 is not. A negative baseSeq reports nothing. The entry
        // goes in each case, as the value is now the collaborator's.
        if (const auto found = ownSince.find (property); found != ownSince.end())
        {
            // Its author made it without having seen ours: ours is replaced, not built upon.
            if (baseSeq >= 0 && baseSeq < found->second)
                replacedOurs = true;

            ownSince.erase (found);
        }
    }

    if (replacedOurs && onReplaced)
        onReplaced ((who.isNotEmpty() ? who : juce::String ("A collaborator")) + " replaced your edit of " + what);
}

// pending is kept, so properties with own edits still on their way stay closed to collaborators'
// edits.
void EditOrder::stateLoaded()
{
    ownSince.clear();
}

juce::String EditOrder::lostInState (const std::vector<std::pair<juce::String, juce::var>>& ownEdits, const std::function<bool (const juce::String& clipId)>& holdsClip)
{
    const auto clipIdOf = [] (const juce::var& data) { return idIn (JsonReader::get (data, "items"), "clipId"); };
    const auto actionOf = [] (const juce::var& data) { return JsonReader::get (data, "action").toString(); };
    juce::StringArray addedOrDeleted, lostClips, lost;

    // A separate first pass, so that an add or delete counts even when it stands after the clip's
    // update in the list.
    for (const auto& [event, data] : ownEdits)
        if (event == "playlistSync" && (actionOf (data) == "add" || actionOf (data) == "delete"))
            addedOrDeleted.addIfNotAlreadyThere (clipIdOf (data));

    for (const auto& [event, data] : ownEdits)
    {
        const auto clipId = event == "playlistSync" && actionOf (data) == "update" ? clipIdOf (data) : juce::String();

        // A clip updated several times is counted once. holdsClip must be set, since calling an
        // empty std::function throws.
        if (clipId.isEmpty() || addedOrDeleted.contains (clipId) || lostClips.contains (clipId) || holdsClip (clipId))
            continue;

        lostClips.add (clipId);
        lost.add (describe (event, data));
    }

    if (lost.isEmpty())
        return {};

    const auto others = lost.size() - 1;
    return "A collaborator deleted " + lost[0] + (others > 0 ? " and " + juce::String (others) + " more, replacing your edits of them" : juce::String (", replacing your edit of it"));
}
