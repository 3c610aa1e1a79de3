/*
 * Tests the data of a received sync event before it is used and answers with a text: empty when
 * nothing is wrong, otherwise the first problem found. check picks the test by event name, and
 * each test puts together small yes-or-no functions through optional, required and firstOf.
 * Problems inside a nested object get its name in front, so the text leads to the member at fault.
 * Nothing here changes the data or keeps state, and events that no test covers pass.
 */
#include "SyncEventChecks.h"

#include "core/ObjectId.h"
#include "model/ClipTracks.h"
#include "model/PatternNoteEdits.h"
#include "model/automation/AutomationLane.h"
#include "model/automation/TempoMap.h"

#include <cmath>
#include <limits>

namespace SyncEventChecks
{
namespace
{
    bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }
    // A value stored as a boolean or as text is not a whole number here, even when it would
    // convert to one.
    bool isInteger (const juce::var& value) { return value.isInt() || value.isInt64(); }
    // Text such as "12" is refused, and so are infinity and not-a-number, which would pass or fail
    // later range comparisons in unexpected ways.
    bool isFiniteNumber (const juce::var& value) { return (isInteger (value) || value.isDouble()) && std::isfinite ((double) value); }

    /** Members are read through this so that a missing one and a present one are told apart. */
    const juce::var* memberOf (const juce::var& object, const char* name)
    {
        // The pointer leads into the object's own properties, so it is good only while that object
        // lives and is not changed. Null means the member is missing or the value is no object.
        auto* dynamic = object.getDynamicObject();
        return dynamic != nullptr ? dynamic->getProperties().getVarPointer (name) : nullptr;
    }

    // Gives texts such as "track" is not a number, with the member's name in quotes.
    juce::String problem (const char* member, const char* what) { return juce::String ("\"") + member + "\" " + what; }

    /** A member that, when present, must pass the test. */
    juce::String optional (const juce::var& object, const char* member, bool (*test) (const juce::var&), const char* what)
    {
        // Only a missing member is excused. One that is present but null goes to the test like any
        // other value.
        const auto* value = memberOf (object, member);
        return value == nullptr || test (*value) ? juce::String() : problem (member, what);
    }

    juce::String required (const juce::var& object, const char* member, bool (*test) (const juce::var&), const char* what)
    {
        // The same text is returned whether the member is missing or fails its test.
        const auto* value = memberOf (object, member);
        return value != nullptr && test (*value) ? juce::String() : problem (member, what);
    }

    bool isTrack (const juce::var& value) { return isInteger (value) && ClipTracks::contains ((juce::int64) value); }
    // -1 is accepted beside the real tracks and stands for no track; -2 is refused.
    bool isTrackOrNone (const juce::var& value) { return isInteger (value) && ((juce::int64) value == -1 || ClipTracks::contains ((juce::int64) value)); }
    bool isText (const juce::var& value) { return value.isString(); }
    bool isFlag (const juce::var& value) { return value.isBool(); }
    bool isObjectValue (const juce::var& value) { return isObject (value); }
    // Empty text passes here but not in isName, so this one suits members that may be left blank
    // and isName those that must name something.
    bool isNameOrEmpty (const juce::var& value) { return value.isString() && (value.toString().isEmpty() || nameProblem (value).isEmpty()); }
    bool isName (const juce::var& value) { return nameProblem (value).isEmpty(); }
    bool isUnitValue (const juce::var& value) { return isFiniteNumber (value) && (double) value >= 0.0 && (double) value <= 1.0; }
    // From 1 to maxIdLength characters; isTextOrNone has the same upper bound but lets empty text
    // through.
    bool isId (const juce::var& value) { return value.isString() && value.toString().isNotEmpty() && value.toString().length() <= maxIdLength; }
    bool isLaneId (const juce::var& value) { return ObjectId::read (value).isNotEmpty(); }
    // Needs a value stored as an integer: 128 passes, 128.0 does not, unlike the tests built on
    // isWholeIn.
    bool isColourChannel (const juce::var& value) { return isInteger (value) && (juce::int64) value >= 0 && (juce::int64) value <= 255; }
    bool isPlace (const juce::var& value) { return isFiniteNumber (value) && ProjectBounds::isPlace ((double) value); }
    bool isTextOrNone (const juce::var& value) { return value.isString() && value.toString().length() <= maxIdLength; }
    bool isObjectId (const juce::var& value) { return ObjectId::read (value).isNotEmpty(); }
    bool isArray (const juce::var& value) { return value.isArray(); }

    // As a pattern reads it: 1 to 64 characters, and text (a name's characters).
    bool isNoteUuid (const juce::var& value)
    {
        constexpr int maxUuidLength = 64;
        const auto text = value.toString();
        return value.isString() && text.isNotEmpty() && text.length() <= maxUuidLength && ProjectBounds::nameProblem (text).isEmpty();
    }

    bool isWholeIn (const juce::var& value, juce::int64 low, juce::int64 high)
    {
        // A whole number written as 60.0 is the same number.
        return isFiniteNumber (value) && (double) value == std::floor ((double) value) && (double) value >= (double) low && (double) value <= (double) high;
    }

    bool isAutomationTick (const juce::var& value) { return isFiniteNumber (value) && (double) value >= 0.0 && (double) value <= (double) ProjectBounds::maxAutomationTicks; }
    bool isMidiValue (const juce::var& value) { return isWholeIn (value, 0, 127); }
    bool isNoteTick (const juce::var& value) { return isWholeIn (value, 0, ProjectBounds::maxNoteTicks); }
    bool isTargetType (const juce::var& value) { return isWholeIn (value, 0, 8); } // AutomationTargetType
    // -1 is the lowest index accepted; the upper end keeps the number within what an int can hold.
    bool isParameterIndex (const juce::var& value) { return isWholeIn (value, -1, std::numeric_limits<int>::max()); }

    bool isCurveShape (const juce::var& value)
    {
        constexpr juce::int64 lastShape = 5; // CurveShape::Bezier
        return isInteger (value) && (juce::int64) value >= 0 && (juce::int64) value <= lastShape;
    }

    juce::String firstOf (std::initializer_list<juce::String> problems)
    {
        // The list is complete before this loop starts, so every check in it has run, even after
        // an earlier one failed. An entry that needs an object or a certain type must therefore
        // guard itself, as the callers do with a condition that gives an empty text. The order of
        // the list decides which problem is reported.
        for (const auto& p : problems)
            if (p.isNotEmpty())
                return p;

        return {};
    }

    /** A clip as "playlistSync" and clip undo records carry it; an add must name its pattern. A
        member the handler does without takes its default there. */
    juce::String clip (const juce::var& items, bool named)
    {
        // No clip sits outside the tracks: a place there names none, and would wrap as an int.
        return firstOf ({ optional (items, "track", isTrack, "is not a track from 0 to 499"),
                          optional (items, "startBar", isFiniteNumber, "is not a number"),
                          optional (items, "lengthBars", isFiniteNumber, "is not a number"),
                          optional (items, "noteNumber", isFiniteNumber, "is not a number"),
                          optional (items, "velocity", isFiniteNumber, "is not a number"),
                          named ? required (items, "patternName", isName, "is not a usable name") : optional (items, "patternName", isNameOrEmpty, "is not a usable name"),
                          optional (items, "isAudioPattern", isFlag, "is not true or false"),
                          optional (items, "audioHash", isText, "is not a text"),
                          optional (items, "patternData", isObjectValue, "is not an object") });
    }

    /** A lane as "laneData" carries it; its points within a lane's range, as a project state's are. */
    juce::String automationLane (const juce::var& lane)
    {
        // Points are tested last, so a faulty member of the lane itself is reported before a
        // faulty point.
        if (auto p = firstOf ({ optional (lane, "id", isLaneId, "is not an id"),
                                optional (lane, "targetType", isTargetType, "is not a target type"),
                                optional (lane, "ownerTrackId", isTextOrNone, "is not a track id"),
                                optional (lane, "pluginInstanceId", isTextOrNone, "is not an id"),
                                optional (lane, "parameterIndex", isParameterIndex, "is not a parameter index"),
                                optional (lane, "displayName", isNameOrEmpty, "is not a usable name"),
                                optional (lane, "defaultCurve", isCurveShape, "is not a curve shape"),
                                lumivard::automation::AutomationLane::pointsProblemIn (lane) });
            p.isNotEmpty())
            return "laneData: " + p;

        return {};
    }

    /** A note as pattern adds and note edits carry it (start and length as either name). */
    juce::String note (const juce::var& note)
    {
        // Tested first because a list may hold anything, and the member checks below would report
        // a plain number as a missing "uuid".
        if (! isObject (note))
            return "a note is not an object";

        // Only the uuid is required. When both names of a start or a length are present, both are
        // tested, whichever one is used later.
        return firstOf ({ required (note, "uuid", isNoteUuid, "is not an id"),
                          optional (note, "note", isMidiValue, "is not a pitch from 0 to 127"),
                          optional (note, "velocity", isMidiValue, "is not a velocity from 0 to 127"),
                          optional (note, "startTime", isNoteTick, "is not a position in the arrangement"),
                          optional (note, "pos", isNoteTick, "is not a position in the arrangement"),
                          optional (note, "noteLength", isNoteTick, "is not a length in the arrangement"),
                          optional (note, "length", isNoteTick, "is not a length in the arrangement"),
                          optional (note, "action", isText, "is not a text") });
    }

    juce::String notes (const juce::var& list, int most)
    {
        const auto* items = list.getArray();

        if (items == nullptr)
            return "is not a list";

        // The count is tested before any note is read, so an oversized list costs no walk through
        // its items. A list of exactly the limit passes.
        if (items->size() > most)
            return "holds more than " + juce::String (most) + " notes";

        // Stops at the first bad note; the text does not say which position in the list it had.
        for (const auto& item : *items)
            if (auto p = note (item); p.isNotEmpty())
                return p;

        return {};
    }

    juce::String marker (const juce::var& marker)
    {
        if (! isObject (marker))
            return "\"marker\" is not an object";

        const auto* region = memberOf (marker, "isRegion");
        // A region only when the flag is a real boolean true. A number 1 does not count here, and
        // the list below reports it as not true or false.
        const auto isRegion = region != nullptr && region->isBool() && (bool) *region;
        // Compared only when both ends are usable places; otherwise the check of the faulty end
        // gives the problem. A region from 4 to 3.5 is refused, one from 4 to 4 passes.
        const auto endsBeforeItStarts = isRegion && isPlace (marker["position"]) && isPlace (marker["endPosition"])
                                        && (double) marker["endPosition"] < (double) marker["position"];

        // A marker that is not a region may carry any "endPosition", since it is not looked at.
        return firstOf ({ required (marker, "name", isName, "is not a usable name"),
                          required (marker, "position", isPlace, "is not a place from 0 to 10000 bars"),
                          optional (marker, "isRegion", isFlag, "is not true or false"),
                          isRegion ? required (marker, "endPosition", isPlace, "is not a place from 0 to 10000 bars") : juce::String(),
                          endsBeforeItStarts ? problem ("endPosition", "is before the region's start") : juce::String(),
                          optional (marker, "colorR", isColourChannel, "is not a colour channel"),
                          optional (marker, "colorG", isColourChannel, "is not a colour channel"),
                          optional (marker, "colorB", isColourChannel, "is not a colour channel"),
                          optional (marker, "colorA", isColourChannel, "is not a colour channel") });
    }
} // namespace

juce::String playlistSync (const juce::var& d)
{
    // A missing action reads as empty text, which matches none of the three below, so the event
    // passes unchecked.
    const auto action = d.getProperty ("action", {}).toString();
    const auto& items = d.getProperty ("items", {});

    // Other actions and item values are dropped by the handler itself.
    if (! isObject (items) || ! (action == "add" || action == "update" || action == "delete"))
        return {};

    // The record that undoes the change is held to the same limits as the change, since it
    // describes a clip too.
    if (const auto* reverse = memberOf (items, "reverseData"); reverse != nullptr)
    {
        if (! isObject (*reverse))
            return problem ("reverseData", "is not an object");

        // No pattern name is demanded here even when the action is an add, but one that is present
        // must be usable or empty.
        if (auto p = clip (*reverse, false); p.isNotEmpty())
            return "reverseData: " + p;
    }

    // An add with track 500 and a good pattern name gives "track" is not a track from 0 to 499. An
    // update or delete may leave the name out.
    return clip (items, action == "add");
}

juce::String markerEvent (const juce::String& event, const juce::var& d)
{
    // A deletion needs no marker data. Any other marker event without it fails, as the missing
    // value reaches the marker check as something that is not an object.
    return firstOf ({ optional (d, "markerIndex", isInteger, "is not a whole number"),
                      optional (d, "previousMarker", isObjectValue, "is not an object"),
                      event == "markerDeleted" ? juce::String() : marker (d.getProperty ("marker", {})) });
}

juce::String undoRedo (const juce::var& d)
{
    if (auto p = firstOf ({ optional (d, "actionId", isText, "is not a text"), optional (d, "actionType", isText, "is not a text") }); p.isNotEmpty())
        return p;

    // A record of this app names tracks of the arrangement and usable names, wherever it holds them.
    for (const auto* member : { "actionData", "reverseData" })
    {
        // Both records are looked at in this order, so a problem in "actionData" hides one in
        // "reverseData".
        const auto& record = d.getProperty (member, {});

        // A missing record is no problem, and neither is one of another type: it has no members to
        // test.
        if (! isObject (record))
            continue;

        const auto p = firstOf ({ optional (record, "track", isTrack, "is not a track from 0 to 499"),
                                  optional (record, "startBar", isFiniteNumber, "is not a number"),
                                  optional (record, "lengthBars", isFiniteNumber, "is not a number"),
                                  optional (record, "patternName", isNameOrEmpty, "is not a usable name"),
                                  optional (record, "newName", isNameOrEmpty, "is not a usable name") });

        // The record's name goes in front, as in actionData: "startBar" is not a number.
        if (p.isNotEmpty())
            return juce::String (member) + ": " + p;
    }

    return {};
}

juce::String automation (const juce::String& event, const juce::var& d)
{
    // A missing member gives a void value here, which is not an object, so the nested checks
    // further down are skipped for it.
    const auto& point = d.getProperty ("pointData", {});
    const auto& lane = d.getProperty ("laneData", {});

    // A new lane is kept under its "laneId" by the server: one whose data names another id, or
    // none that the server keys, would be another lane or none there.
    const auto isCreate = event == "automationLaneCreate";

    // The nested checks are guarded by isObject because the whole list is evaluated. A "laneData"
    // of the wrong type is reported by its own entry, not by the lane check. For a create, the two
    // ids are compared before the rest of the lane is tested.
    return firstOf ({ isCreate ? required (d, "laneId", isLaneId, "is not an id") : optional (d, "laneId", isLaneId, "is not an id"),
                      isCreate && isObject (lane) ? lumivard::automation::AutomationLane::idProblemIn (d["laneId"], lane) : juce::String(),
                      optional (d, "pointId", isId, "is not an id"),
                      optional (d, "laneData", isObjectValue, "is not an object"),
                      optional (d, "pointData", isObjectValue, "is not an object"),
                      optional (d, "newTime", isAutomationTick, "is not a position in the arrangement"),
                      optional (d, "newValue", isUnitValue, "is not a value from 0 to 1"),
                      isObject (point) ? lumivard::automation::AutomationPoint::problemIn (point) : juce::String(),
                      isObject (lane) ? automationLane (lane) : juce::String() });
}

juce::String tempoAutomation (const juce::var& d)
{
    const auto& map = d.getProperty ("tempoMap", {});

    // Without a map object there is nothing to count, so the event passes.
    if (! isObject (map))
        return {};

    // A map of more events than a map holds is refused whole, as the server leaves it out of the
    // project: taking its first events would leave this member with a map nobody else holds.
    const auto boundedList = [&map] (const char* member) -> juce::String {
        // Each list may be missing, but one that is present must be an array within the limit.
        // Only type and length are tested here, not the events in the list.
        const auto* value = memberOf (map, member);

        if (value == nullptr)
            return {};

        if (! value->isArray())
            return problem (member, "is not a list");

        if ((size_t) value->getArray()->size() > lumivard::automation::TempoMap::maxEvents)
            return problem (member, "holds more than ") + juce::String ((int) lumivard::automation::TempoMap::maxEvents) + " events";

        return {};
    };

    // The limit holds for each list by itself, not for their sum.
    return firstOf ({ boundedList ("tempoEvents"), boundedList ("timeSigEvents") });
}

juce::String patternSync (const juce::var& d)
{
    const auto action = d.getProperty ("action", {}).toString();
    // These two actions give the pattern a name, so they must bring a usable one; with the others
    // the name may be missing or empty.
    const auto names = action == "add" || action == "rename";

    // Applies to every action, known or not: without a "patternId" that reads as an id the event
    // is refused before its action matters.
    if (auto p = firstOf ({ required (d, "patternId", isObjectId, "is not an id"),
                            optional (d, "action", isText, "is not a text"),
                            names ? required (d, "name", isName, "is not a usable name") : optional (d, "name", isNameOrEmpty, "is not a usable name"),
                            optional (d, "oldName", isNameOrEmpty, "is not a usable name") });
        p.isNotEmpty())
        return p;

    if (action == "add")
    {
        const auto& pattern = d.getProperty ("pattern", {});

        if (! isObject (pattern))
            return problem ("pattern", "is not an object");

        // The new pattern needs a name of its own beside the one in the event, while its id may be
        // left out. "notes" is tested here just for being a list; its contents follow below.
        if (auto p = firstOf ({ required (pattern, "name", isName, "is not a usable name"),
                                optional (pattern, "id", isObjectId, "is not an id"),
                                optional (pattern, "isAudioPattern", isFlag, "is not true or false"),
                                optional (pattern, "audioFileId", isTextOrNone, "is not an id"),
                                optional (pattern, "notes", isArray, "is not a list") });
            p.isNotEmpty())
            return "pattern: " + p;

        // A pattern without notes is valid, so the list is read only when there is one.
        if (const auto& list = pattern["notes"]; list.isArray())
            if (auto p = notes (list, ProjectBounds::maxPatternNotes); p.isNotEmpty())
                return "pattern: \"notes\" " + p;
    }
    else if (action == "notes")
    {
        // Here the list is the point of the event, so a missing one fails with "notes" is not a
        // list. The limit is that of a note edit, not that of a whole pattern.
        if (auto p = notes (d.getProperty ("notes", {}), PatternNoteEdits::maxNotes); p.isNotEmpty())
            return "\"notes\" " + p;
    }

    return {};
}

juce::String audioUploaded (const juce::var& d)
{
    // Unlike a clip, an upload may say track -1, which places it on none.
    return firstOf ({ optional (d, "track", isTrackOrNone, "is not a track from 0 to 499"),
                      optional (d, "startBar", isFiniteNumber, "is not a number"),
                      optional (d, "patternName", isNameOrEmpty, "is not a usable name") });
}

juce::String plugin (const juce::var& d)
{
    // Only the track is tested; other members of the event pass through as they are.
    return optional (d, "trackIndex", isTrack, "is not a track from 0 to 499");
}

juce::String check (const juce::String& event, const juce::var& d)
{
    // Data of another type has no members to test and yields no problem, so an empty answer does
    // not promise that the data is an object.
    if (! isObject (d))
        return {};

    if (event == "playlistSync")
        return playlistSync (d);

    // Covers every event whose name starts this way; markerEvent itself tells "markerDeleted" from
    // the rest.
    if (event.startsWith ("marker"))
        return markerEvent (event, d);

    if (event == "undo" || event == "redo")
        return undoRedo (d);

    // "tempoAutomation" does not start with this text, so it goes on to its own test below.
    if (event.startsWith ("automation"))
        return automation (event, d);

    if (event == "patternSync")
        return patternSync (d);

    if (event == "tempoAutomation")
        return tempoAutomation (d);

    if (event == "audioUploaded")
        return audioUploaded (d);

    if (event == "plugin")
        return plugin (d);

    // Any event not named above is accepted here, so a new event stays unchecked until it gets a
    // branch.
    return {};
}
} // namespace SyncEventChecks
