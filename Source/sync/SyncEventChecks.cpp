#include "SyncEventChecks.h"

#include "model/ClipTracks.h"

#include <cmath>

namespace SyncEventChecks
{
namespace
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }
    bool isInteger (const juce::var& value) { return value.isInt() || value.isInt64(); }
    bool isFiniteNumber (const juce::var& value) { return (isInteger (value) || value.isDouble()) && std::isfinite ((double) value); }

    /** Members are read through this so that a missing one and a present one are told apart. */
    const juce::var* memberOf (const juce::var& object, const char* name)
    {
        auto* dynamic = object.getDynamicObject();
        return dynamic != nullptr ? dynamic->getProperties().getVarPointer (name) : nullptr;
    }

    juce::String problem (const char* member, const char* what) { return juce::String ("\"") + member + "\" " + what; }

    /** A member that, when present, must pass the test. */
    juce::String optional (const juce::var& object, const char* member, bool (*test) (const juce::var&), const char* what)
    {
        const auto* value = memberOf (object, member);
        return value == nullptr || test (*value) ? juce::String() : problem (member, what);
    }

    juce::String required (const juce::var& object, const char* member, bool (*test) (const juce::var&), const char* what)
    {
        const auto* value = memberOf (object, member);
        return value != nullptr && test (*value) ? juce::String() : problem (member, what);
    }

    bool isTrack (const juce::var& value) { return isInteger (value) && ClipTracks::contains ((juce::int64) value); }
    bool isTrackOrNone (const juce::var& value) { return isInteger (value) && ((juce::int64) value == -1 || ClipTracks::contains ((juce::int64) value)); }
    bool isText (const juce::var& value) { return value.isString(); }
    bool isFlag (const juce::var& value) { return value.isBool(); }
    bool isObjectValue (const juce::var& value) { return isObject (value); }
    bool isNameOrEmpty (const juce::var& value) { return value.isString() && (value.toString().isEmpty() || nameProblem (value).isEmpty()); }
    bool isName (const juce::var& value) { return nameProblem (value).isEmpty(); }
    bool isNonNegativeNumber (const juce::var& value) { return isFiniteNumber (value) && (double) value >= 0.0; }
    bool isUnitValue (const juce::var& value) { return isFiniteNumber (value) && (double) value >= 0.0 && (double) value <= 1.0; }
    bool isId (const juce::var& value) { return value.isString() && value.toString().isNotEmpty() && value.toString().length() <= maxIdLength; }
    bool isColourChannel (const juce::var& value) { return isInteger (value) && (juce::int64) value >= 0 && (juce::int64) value <= 255; }

    bool isCurveShape (const juce::var& value)
    {
        constexpr juce::int64 lastShape = 5; // CurveShape::Bezier
        return isInteger (value) && (juce::int64) value >= 0 && (juce::int64) value <= lastShape;
    }

    juce::String firstOf (std::initializer_list<juce::String> problems)
    {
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

    juce::String marker (const juce::var& marker)
    {
        if (! isObject (marker))
            return "\"marker\" is not an object";

        const auto* region = memberOf (marker, "isRegion");
        const auto isRegion = region != nullptr && region->isBool() && (bool) *region;

        return firstOf ({ required (marker, "name", isName, "is not a usable name"),
                          required (marker, "position", isFiniteNumber, "is not a number"),
                          optional (marker, "isRegion", isFlag, "is not true or false"),
                          isRegion ? required (marker, "endPosition", isFiniteNumber, "is not a number") : juce::String(),
                          optional (marker, "colorR", isColourChannel, "is not a colour channel"),
                          optional (marker, "colorG", isColourChannel, "is not a colour channel"),
                          optional (marker, "colorB", isColourChannel, "is not a colour channel"),
                          optional (marker, "colorA", isColourChannel, "is not a colour channel") });
    }
} // namespace

juce::String nameProblem (const juce::var& name)
{
    if (! name.isString())
        return "not a text";

    const auto text = name.toString();

    if (text.trim().isEmpty())
        return "empty";

    if (text.length() > maxNameLength)
        return "longer than " + juce::String (maxNameLength) + " characters";

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == replacementCharacter)
            return "holds a control character or text that is not valid";
    }

    return {};
}

juce::String playlistSync (const juce::var& d)
{
    const auto action = d.getProperty ("action", {}).toString();
    const auto& items = d.getProperty ("items", {});

    // Other actions and item values are dropped by the handler itself.
    if (! isObject (items) || ! (action == "add" || action == "update" || action == "delete"))
        return {};

    if (const auto* reverse = memberOf (items, "reverseData"); reverse != nullptr)
    {
        if (! isObject (*reverse))
            return problem ("reverseData", "is not an object");

        if (auto p = clip (*reverse, false); p.isNotEmpty())
            return "reverseData: " + p;
    }

    return clip (items, action == "add");
}

juce::String markerEvent (const juce::String& event, const juce::var& d)
{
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
        const auto& record = d.getProperty (member, {});

        if (! isObject (record))
            continue;

        const auto p = firstOf ({ optional (record, "track", isTrack, "is not a track from 0 to 499"),
                                  optional (record, "startBar", isFiniteNumber, "is not a number"),
                                  optional (record, "lengthBars", isFiniteNumber, "is not a number"),
                                  optional (record, "patternName", isNameOrEmpty, "is not a usable name"),
                                  optional (record, "newName", isNameOrEmpty, "is not a usable name") });

        if (p.isNotEmpty())
            return juce::String (member) + ": " + p;
    }

    return {};
}

juce::String automation (const juce::var& d)
{
    const auto& point = d.getProperty ("pointData", {});

    return firstOf ({ optional (d, "laneId", isId, "is not an id"),
                      optional (d, "pointId", isId, "is not an id"),
                      optional (d, "laneData", isObjectValue, "is not an object"),
                      optional (d, "pointData", isObjectValue, "is not an object"),
                      optional (d, "newTime", isNonNegativeNumber, "is not a position"),
                      optional (d, "newValue", isUnitValue, "is not a value from 0 to 1"),
                      isObject (point) ? firstOf ({ optional (point, "timeTicks", isNonNegativeNumber, "is not a position"),
                                                    optional (point, "value", isUnitValue, "is not a value from 0 to 1"),
                                                    optional (point, "shape", isCurveShape, "is not a curve shape"),
                                                    optional (point, "tension", isFiniteNumber, "is not a number") })
                                       : juce::String() });
}

juce::String audioUploaded (const juce::var& d)
{
    return firstOf ({ optional (d, "track", isTrackOrNone, "is not a track from 0 to 499"),
                      optional (d, "startBar", isFiniteNumber, "is not a number"),
                      optional (d, "patternName", isNameOrEmpty, "is not a usable name") });
}

juce::String plugin (const juce::var& d)
{
    return optional (d, "trackIndex", isTrack, "is not a track from 0 to 499");
}

juce::String check (const juce::String& event, const juce::var& d)
{
    if (! isObject (d))
        return {};

    if (event == "playlistSync")
        return playlistSync (d);

    if (event.startsWith ("marker"))
        return markerEvent (event, d);

    if (event == "undo" || event == "redo")
        return undoRedo (d);

    if (event.startsWith ("automation"))
        return automation (d);

    if (event == "audioUploaded")
        return audioUploaded (d);

    if (event == "plugin")
        return plugin (d);

    return {};
}
} // namespace SyncEventChecks
