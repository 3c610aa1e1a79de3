/*
 * Keeps an automation lane's points sorted by tick, computes curve values between them, decides
 * when recording is on, and converts the lane to and from JSON. Single-point edits move just the
 * changed point, while bulk adds and loading append first and sort once at the end. Both paths
 * leave points of equal tick in a stable order, which the binary searches here depend on. The
 * functions that look for problems in received JSON return a text describing the first one found,
 * or an empty string, and change nothing.
 */
#include "AutomationLane.h"

#include "core/JsonReader.h"
#include "core/JsonTextWriter.h"
#include "core/ObjectId.h"
#include "model/ProjectBounds.h"

#include <algorithm>
#include <unordered_map>

namespace lumivard::automation
{
namespace
{
    namespace keys
    {
        // Shared by toJson and the readers. writeJson spells the same names as literals, so a
        // renamed key must change in both places.
        const juce::Identifier id ("id");
        const juce::Identifier targetType ("targetType");
        const juce::Identifier targetId ("targetId");
        const juce::Identifier ownerTrackId ("ownerTrackId");
        const juce::Identifier pluginInstanceId ("pluginInstanceId");
        const juce::Identifier parameterIndex ("parameterIndex");
        const juce::Identifier displayName ("displayName");
        const juce::Identifier defaultCurve ("defaultCurve");
        const juce::Identifier writeEnabled ("writeEnabled");
        const juce::Identifier readEnabled ("readEnabled");
        const juce::Identifier bypassed ("bypassed");
        const juce::Identifier writeMode ("writeMode");
        const juce::Identifier color ("color");
        const juce::Identifier points ("points");
    } // namespace keys

    // The ARGB value is unsigned before it is widened, so opaque red gives "ffff0000" with no sign
    // digits in front. The readers parse it back with getHexValue32.
    juce::String hexOf (juce::Colour colour)
    {
        return juce::String::toHexString ((juce::int64) colour.getARGB());
    }
} // namespace

AutomationLane::AutomationLane()
    : id (juce::Uuid().toString())
{
}

AutomationLane::AutomationLane (const juce::String& laneId)
    : id (laneId.isNotEmpty() ? laneId : juce::Uuid().toString())
{
}

void AutomationLane::setTarget (AutomationTargetType type, const juce::String& newTargetId)
{
    targetType = type;
    targetId = newTargetId;
}

void AutomationLane::sortPoints()
{
    // Stability matters: points on the same tick keep their relative order, so a jump made of two
    // points at one tick does not flip when the lane is sorted again.
    std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; });
}

// Expects all points except the one at index to be in order, and gives the result a stable sort
// would. With ticks 0, 10, 20, 30, moving the last to 10 finds the slot before 20 and gives 0, 10,
// 10 (moved), 20. Moving the first to 20 instead gives 10, 20 (moved), 20, 30. An unchanged tick
// moves nothing.
void AutomationLane::settlePoint (size_t index, juce::int64 oldTicks)
{
    const auto begin = points.begin();
    const auto at = begin + (std::ptrdiff_t) index;
    const auto ticks = at->timeTicks;

    // Points of the new tick stand before the point when it moved back, after it when it moved on.
    if (ticks < oldTicks)
        std::rotate (std::upper_bound (begin, at, ticks, [] (juce::int64 t, const auto& p) { return t < p.timeTicks; }), at, at + 1);
    else if (ticks > oldTicks)
        std::rotate (at, at + 1, std::lower_bound (at + 1, points.end(), ticks, [] (const auto& p, juce::int64 t) { return p.timeTicks < t; }));
}

void AutomationLane::addPoint (const AutomationPoint& point)
{
    // One point per id: the same add applied again takes its values where the point stands.
    const auto found = std::find_if (points.begin(), points.end(), [&] (const auto& p) { return p.id == point.id; });

    if (found != points.end())
    {
        // Saved before the overwrite, because settlePoint needs the old tick to know which way to
        // search.
        const auto oldTicks = found->timeTicks;
        *found = point;
        settlePoint ((size_t) (found - points.begin()), oldTicks);
        return;
    }

    // Where a push and a stable sort would put it, without sorting the whole lane.
    const auto at = std::upper_bound (points.begin(), points.end(), point, [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; });
    // The upper bound puts the new point behind those already on its tick.
    points.insert (at, point);
}

void AutomationLane::addPoints (const std::vector<AutomationPoint>& newPoints)
{
    // One point per id: a point whose id the lane (or the list before it) holds already takes
    // its values in that place.
    std::unordered_map<juce::String, size_t> indexOfId;
    indexOfId.reserve (points.size() + newPoints.size());

    // Maps each id to its position in the still unsorted vector. Points with an empty id stay out
    // of the map, so they are appended and never replace one another.
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].id.isNotEmpty())
            indexOfId.emplace (points[i].id, i);

    for (const auto& point : newPoints)
    {
        if (point.id.isNotEmpty())
        {
            // The size passed in is the index push_back is about to give this point. In a lane of
            // 3 points, a new id maps to 3, and a second point with that id later in the list
            // overwrites points[3].
            if (const auto [found, isNew] = indexOfId.try_emplace (point.id, points.size()); ! isNew)
            {
                points[found->second] = point;
                continue;
            }
        }

        points.push_back (point);
    }

    // Must wait until the loop is done: sorting earlier would move points away from the positions
    // stored in indexOfId.
    sortPoints();
}

void AutomationLane::addPoint (juce::int64 ticks, float value, CurveShape shape)
{
    addPoint (AutomationPoint (ticks, value, shape, 0.0f));
}

bool AutomationLane::removePoint (const juce::String& pointId)
{
    const auto found = std::find_if (points.begin(), points.end(), [&] (const auto& p) { return p.id == pointId; });

    if (found == points.end())
        return false;

    // Erasing keeps the remaining points in order, so no sort follows.
    points.erase (found);
    return true;
}

bool AutomationLane::removePointAtIndex (int index)
{
    // The negative test comes first, since a negative index cast to size_t would become a huge
    // number.
    if (index < 0 || (size_t) index >= points.size())
        return false;

    points.erase (points.begin() + index);
    return true;
}

// Does nothing for an unknown id. The value is clamped, the tick is taken as given, and the
// point's id and curve stay as they were.
void AutomationLane::movePoint (const juce::String& pointId, juce::int64 newTicks, float newValue)
{
    const auto found = std::find_if (points.begin(), points.end(), [&] (const auto& p) { return p.id == pointId; });

    if (found == points.end())
        return;

    const auto oldTicks = found->timeTicks;
    found->timeTicks = newTicks;
    found->value = AutomationPoint::clampValue (newValue);
    settlePoint ((size_t) (found - points.begin()), oldTicks);
}

// The pointer goes into the vector, so adding, removing or moving points can invalidate it or
// leave it on another point.
const AutomationPoint* AutomationLane::getPoint (int index) const
{
    return index >= 0 && (size_t) index < points.size() ? &points[(size_t) index] : nullptr;
}

// Writing timeTicks through this pointer does not put the point back in order; movePoint does.
AutomationPoint* AutomationLane::getPointMutable (int index)
{
    return index >= 0 && (size_t) index < points.size() ? &points[(size_t) index] : nullptr;
}

const AutomationPoint* AutomationLane::getPointById (const juce::String& pointId) const
{
    const auto found = std::find_if (points.begin(), points.end(), [&] (const auto& p) { return p.id == pointId; });
    return found != points.end() ? &*found : nullptr;
}

std::vector<const AutomationPoint*> AutomationLane::getPointsInRange (juce::int64 start, juce::int64 end) const
{
    std::vector<const AutomationPoint*> result;

    // Both ends are included, and a start after the end gives an empty result. The pointers last
    // only until the points next change.
    for (const auto& point : points)
        if (point.timeTicks >= start && point.timeTicks <= end)
            result.push_back (&point);

    return result;
}

void AutomationLane::evaluateBlock (juce::int64 startTicks, int numSamples, double bpm, double sampleRate, float* output) const
{
    if (output == nullptr || numSamples <= 0)
        return;

    // The divisor is the number of samples in a beat. At 120 bpm and 48000 Hz that is 0.5 * 48000
    // = 24000, so a sample advances 960 / 24000 = 0.04 ticks and 25 samples fall on each tick.
    const auto ticksPerSample = 960.0 / ((60.0 / bpm) * sampleRate);

    for (int i = 0; i < numSamples; ++i)
    {
        // Multiplied from the block start rather than summed, so rounding errors do not build up
        // over the block.
        const auto offset = (double) i * ticksPerSample;
        // A sample rate of zero makes the offset infinite or NaN, and converting that to an
        // integer is undefined; such samples use the value at startTicks.
        output[i] = evaluate (startTicks + (std::isfinite (offset) ? (juce::int64) offset : 0));
    }
}

float AutomationLane::interpolate (float fraction, float startValue, float endValue, CurveShape shape, float tension) noexcept
{
    // The fraction is expected in 0 to 1. Step holds the start value over the whole segment,
    // tension affects Bezier alone, and a shape outside the enum is treated as linear.
    switch (shape)
    {
        case CurveShape::Step:
            return startValue;
        case CurveShape::Exponential:
            return interpolateExponential (fraction, startValue, endValue);
        case CurveShape::Logarithmic:
            return interpolateLogarithmic (fraction, startValue, endValue);
        case CurveShape::SCurve:
            return interpolateSCurve (fraction, startValue, endValue);
        case CurveShape::Bezier:
            return interpolateBezier (fraction, startValue, endValue, tension);
        case CurveShape::Linear:
        default:
            return interpolateLinear (fraction, startValue, endValue);
    }
}

float AutomationLane::interpolateLinear (float f, float a, float b) noexcept
{
    return (b - a) * f + a;
}

float AutomationLane::interpolateExponential (float f, float a, float b) noexcept
{
    // Starts slowly: halfway from 0 to 1 gives 0.25.
    return (b - a) * (f * f) + a;
}

float AutomationLane::interpolateLogarithmic (float f, float a, float b) noexcept
{
    // Starts fast: halfway from 0 to 1 gives about 0.71. A negative fraction would give NaN.
    return (b - a) * std::sqrt (f) + a;
}

float AutomationLane::interpolateSCurve (float f, float a, float b) noexcept
{
    // Flat at both ends and symmetric: from 0 to 1, a fraction of 0.25 gives about 0.156 and 0.5
    // gives 0.5.
    return (b - a) * (f * f * (3.0f - 2.0f * f)) + a;
}

float AutomationLane::interpolateBezier (float f, float a, float b, float tension) noexcept
{
    // The control point is the midpoint shifted by half the tension. Zero tension gives a straight
    // line; from 0 to 1 with tension 1, c is 1 and the halfway value is 0.75 instead of 0.5.
    const auto c = (a + b) * 0.5f + tension * 0.5f;
    const auto g = 1.0f - f;
    return (g * g * a + 2.0f * g * f * c) + f * f * b;
}

// Built from the target and not from the lane's id, so two lanes on the same target give the same
// string. Parameter 3 of a plugin gives "plugin:<track>:<instance>:param:3". A target type without
// a case gives an empty string.
juce::String AutomationLane::getFullParameterId() const
{
    switch (targetType)
    {
        case AutomationTargetType::TrackVolume:
            return "track:" + ownerTrackId + ":volume";
        case AutomationTargetType::TrackPan:
            return "track:" + ownerTrackId + ":pan";
        case AutomationTargetType::TrackMute:
            return "track:" + ownerTrackId + ":mute";
        case AutomationTargetType::TrackSolo:
            return "track:" + ownerTrackId + ":solo";
        case AutomationTargetType::TrackSend:
            return "track:" + ownerTrackId + ":send:" + targetId;
        case AutomationTargetType::PluginParameter:
            return "plugin:" + ownerTrackId + ":" + pluginInstanceId + ":param:" + juce::String (parameterIndex);
        case AutomationTargetType::MasterVolume:
            return "master:volume";
        case AutomationTargetType::MasterPan:
            return "master:pan";
        case AutomationTargetType::GlobalTempo:
            return "global:tempo";
        default:
            return {};
    }
}

void AutomationLane::touchParameter (juce::int64 ticks, float value)
{
    isTouched = true;
    lastTouchTicks = ticks;
    lastTouchValue = value;
}

bool AutomationLane::shouldRecord (juce::int64 ticks) const
{
    // writeEnabled gates every mode, so WriteAlways also records nothing while it is off.
    if (writeMode == AutomationWriteMode::WriteOff || ! writeEnabled)
        return false;

    switch (writeMode)
    {
        case AutomationWriteMode::WriteAlways:
            return true;
        case AutomationWriteMode::WriteTouch:
            return isTouched;
        case AutomationWriteMode::WriteLatch:
            // Latch goes on recording for latchTicks after the last touch, even once isTouched is
            // cleared. The limit is exclusive: after a touch at 1000, tick 1000 + latchTicks no
            // longer records. A lastTouchTicks of 0 counts as no touch.
            return isTouched || (lastTouchTicks > 0 && ticks - lastTouchTicks < latchTicks);
        case AutomationWriteMode::WriteOff:
        default:
            return false;
    }
}

void AutomationLane::setEditingUser (const juce::String& userId, const juce::String& userName)
{
    editingUserId = userId;
    editingUsername = userName;
    editingStartTime = juce::Time::currentTimeMillis();
}

void AutomationLane::clearEditingUser()
{
    editingUserId = {};
    editingUsername = {};
    editingStartTime = 0;
}

// Derived from the user id alone, so a user gets the same colour on each machine without it being
// sent. No editing user gives transparent black.
juce::Colour AutomationLane::getEditingUserColor() const
{
    if (editingUserId.isEmpty())
        return juce::Colours::transparentBlack;

    juce::uint32 hash = 0;

    // The remainder at each step keeps the hash in 0 to 255. For "ab": 97, then 97 * 31 + 98 =
    // 3105, which leaves 33, a hue of about 0.13.
    for (auto p = editingUserId.getCharPointer(); ! p.isEmpty(); ++p)
        hash = (hash * 31 + (juce::uint32) *p) % 256;

    return juce::Colour::fromHSV ((float) hash / 255.0f, 0.8f, 0.9f, 1.0f);
}

juce::var AutomationLane::toJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::id, id);
    // Enums are stored as their numbers, so renumbering one changes the meaning of saved lanes.
    object->setProperty (keys::targetType, (int) targetType);
    object->setProperty (keys::targetId, targetId);
    object->setProperty (keys::ownerTrackId, ownerTrackId);
    object->setProperty (keys::pluginInstanceId, pluginInstanceId);
    object->setProperty (keys::parameterIndex, parameterIndex);
    object->setProperty (keys::displayName, displayName);
    object->setProperty (keys::defaultCurve, (int) defaultCurve);
    object->setProperty (keys::writeEnabled, writeEnabled);
    object->setProperty (keys::readEnabled, readEnabled);
    object->setProperty (keys::bypassed, bypassed);
    object->setProperty (keys::writeMode, (int) writeMode);
    object->setProperty (keys::color, hexOf (color));

    juce::Array<juce::var> pointArray;

    for (const auto& point : points)
        pointArray.add (point.toJson());

    object->setProperty (keys::points, pointArray);
    // The var takes over the object by reference count, hence the release.
    return juce::var (object.release());
}

// Streams the same members in the same order as toJson, without building a var tree. A member
// added to one must be added to the other.
void AutomationLane::writeJson (JsonTextWriter& out) const
{
    const auto member = [&out] (const char* name, bool first = false) {
        if (! first)
            out.raw (", ");

        out.key (name);
    };

    out.raw ('{');
    member ("id", true);
    out.string (id);
    member ("targetType");
    out.number ((int) targetType);
    member ("targetId");
    out.string (targetId);
    member ("ownerTrackId");
    out.string (ownerTrackId);
    member ("pluginInstanceId");
    out.string (pluginInstanceId);
    member ("parameterIndex");
    out.number (parameterIndex);
    member ("displayName");
    out.string (displayName);
    member ("defaultCurve");
    out.number ((int) defaultCurve);
    member ("writeEnabled");
    out.boolean (writeEnabled);
    member ("readEnabled");
    out.boolean (readEnabled);
    member ("bypassed");
    out.boolean (bypassed);
    member ("writeMode");
    out.number ((int) writeMode);
    member ("color");
    out.string (hexOf (color));
    member ("points");
    out.raw ('[');

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            out.raw (", ");

        points[i].writeJson (out);
    }

    out.raw ("]}");
}

AutomationLane AutomationLane::fromJson (const juce::var& json)
{
    AutomationLane lane;

    // Anything but an object gives a default lane with a newly made id.
    if (! JsonReader::isObject (json))
        return lane;

    const auto text = [&] (const juce::Identifier& key) { return JsonReader::get (json, key).toString(); };
    const auto integer = [&] (const juce::Identifier& key) { return JsonReader::toInt (JsonReader::get (json, key)); };
    const auto flag = [&] (const juce::Identifier& key) { return (bool) JsonReader::get (json, key); };

    lane.id = text (keys::id);
    lane.targetType = (AutomationTargetType) integer (keys::targetType);
    lane.targetId = text (keys::targetId);
    lane.ownerTrackId = text (keys::ownerTrackId);
    lane.pluginInstanceId = text (keys::pluginInstanceId);
    lane.parameterIndex = integer (keys::parameterIndex);
    lane.displayName = ProjectBounds::usableName (text (keys::displayName));
    lane.defaultCurve = (CurveShape) integer (keys::defaultCurve);
    lane.writeEnabled = flag (keys::writeEnabled);
    lane.readEnabled = flag (keys::readEnabled);
    lane.bypassed = flag (keys::bypassed);

    // Read only when present, so a lane saved without it keeps the default mode instead of
    // whichever one the number 0 names.
    if (JsonReader::has (json, keys::writeMode))
        lane.writeMode = (AutomationWriteMode) integer (keys::writeMode);

    // A missing or empty colour keeps the default; parsed as hex, an empty text would give 0,
    // which is fully transparent.
    if (const auto& colour = JsonReader::get (json, keys::color); colour.isString() && colour.toString().isNotEmpty())
        lane.color = juce::Colour ((juce::uint32) colour.toString().getHexValue32());

    if (const auto* array = JsonReader::get (json, keys::points).getArray())
    {
        // Elements that are not objects are skipped. The stored order is not relied on, so the
        // sort follows.
        for (const auto& element : *array)
            if (JsonReader::isObject (element))
                lane.points.push_back (AutomationPoint::fromJson (element));

        lane.sortPoints();
    }

    return lane;
}

juce::String AutomationLane::idProblemIn (const juce::var& laneId, const juce::var& json)
{
    const auto id = ObjectId::read (laneId);

    if (id.isEmpty())
        return "\"laneId\" is not an id";

    // The server keeps the lane under laneId: one naming another id would be another lane here.
    if (const auto& own = JsonReader::get (json, keys::id); ! own.isVoid() && ! (own.isString() && own.toString() == id))
        return "\"id\" differs from \"laneId\"";

    return {};
}

// Applies received settings to a copy of base. Only the three flags, name, colour and default
// curve can change; id, target, write mode and points stay those of base. A member that is
// missing, of the wrong type or out of range leaves base's value, so a partial object is a valid
// input.
AutomationLane AutomationLane::withSettingsOf (const juce::var& json, const AutomationLane& base)
{
    auto lane = base;
    const auto given = [&json] (const juce::Identifier& key) -> const juce::var& { return JsonReader::get (json, key); };
    const auto takeFlag = [&given] (const juce::Identifier& key, bool& flag) {
        if (const auto& value = given (key); value.isBool())
            flag = (bool) value;
    };

    takeFlag (keys::writeEnabled, lane.writeEnabled);
    takeFlag (keys::readEnabled, lane.readEnabled);
    takeFlag (keys::bypassed, lane.bypassed);

    if (const auto& name = given (keys::displayName); name.isString())
        if (const auto usable = ProjectBounds::usableName (name.toString()); usable.isNotEmpty())
            lane.displayName = usable;

    if (const auto& colour = given (keys::color); colour.isString() && colour.toString().isNotEmpty())
        lane.color = juce::Colour ((juce::uint32) colour.toString().getHexValue32());

    // A number is read as a whole one, as an int reads it.
    if (const auto& curve = given (keys::defaultCurve); curve.isInt() || curve.isInt64() || curve.isDouble())
        if (const auto shape = JsonReader::toInt (curve); juce::isPositiveAndNotGreaterThan (shape, (int) CurveShape::Bezier))
            lane.defaultCurve = (CurveShape) shape;

    return lane;
}

// A lane without "points" is accepted. The count is checked before the points are, so an oversized
// list is refused without walking it.
juce::String AutomationLane::pointsProblemIn (const juce::var& json)
{
    const auto& list = JsonReader::get (json, keys::points);

    if (list.isVoid())
        return {};

    const auto* array = list.getArray();

    if (array == nullptr)
        return "\"points\" is not a list";

    if (array->size() > ProjectBounds::maxAutomationPoints)
        return "\"points\" holds more than " + juce::String (ProjectBounds::maxAutomationPoints) + " points";

    for (const auto& point : *array)
        if (const auto problem = AutomationPoint::problemIn (point); problem.isNotEmpty())
            return "a point " + problem;

    return {};
}
} // namespace lumivard::automation
