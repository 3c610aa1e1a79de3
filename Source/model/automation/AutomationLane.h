#pragma once

#include "AutomationPoint.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <vector>

namespace lumivard::automation
{
enum class AutomationTargetType : int
{
    TrackVolume = 0,
    TrackPan = 1,
    TrackMute = 2,
    TrackSolo = 3,
    TrackSend = 4,
    PluginParameter = 5,
    MasterVolume = 6,
    MasterPan = 7,
    GlobalTempo = 8
};

enum class AutomationWriteMode : int
{
    WriteOff = 0,
    WriteAlways = 1,
    WriteTouch = 2,
    WriteLatch = 3 // while touched and for one 4/4 bar (1920 ticks) after the last touch
};

/** The time curve of one automatable parameter: points in tempo-tick order interpolated with
    the shape of the earlier point into a value (normally 0 to 1), with its read, write and
    bypass settings, the state of a control the user touches and the collaborator who last
    edited it.

    Lanes are owned and changed by the `AutomationManager` on the message thread; the audio thread
    never reads a lane (it reads the manager's `AutomationSnapshot`).
*/
class AutomationLane
{
public:
    static constexpr juce::int64 latchTicks = 1920;

    AutomationLane();

    /** A lane with that id, or a fresh one when the id is empty. */
    explicit AutomationLane (const juce::String& laneId);

    AutomationLane (const AutomationLane&) = default;
    AutomationLane& operator= (const AutomationLane&) = default;

    void setTarget (AutomationTargetType type, const juce::String& newTargetId);

    /** A copy of the point, unchanged (no clamping), placed as the server's merged state places it
        (so that every member plays the same value at a tick two points share): the first point of
        the same id (an empty id too) is replaced where it stands, a new point is appended, and the
        lane is then stably sorted by tick. A new point thus goes after the points of its tick; a
        replaced one keeps its order among the points of its new tick. An add applied twice keeps
        one point. */
    void addPoint (const AutomationPoint& point);

    /** Copies of the points, unchanged, sorted into the lane once (a lane taken whole); as with
        addPoint, a point whose (non-empty) id is already there (or earlier in the list) is
        replaced where it stands, and points of one tick keep the order of the list. */
    void addPoints (const std::vector<AutomationPoint>& newPoints);

    /** A new point (fresh id, value clamped, tension 0). */
    void addPoint (juce::int64 ticks, float value, CurveShape shape);

    bool removePoint (const juce::String& pointId);
    bool removePointAtIndex (int index);

    /** Moves the first point with that id (value clamped; shape and tension stay), then sorts
        the lane stably as addPoint does for a replaced point. */
    void movePoint (const juce::String& pointId, juce::int64 newTicks, float newValue);

    void clearAllPoints() { points.clear(); }
    void sortPoints();

    const AutomationPoint* getPoint (int index) const;
    AutomationPoint* getPointMutable (int index);
    const AutomationPoint* getPointById (const juce::String& pointId) const;

    /** The points with start <= ticks <= end, in lane order. */
    std::vector<const AutomationPoint*> getPointsInRange (juce::int64 start, juce::int64 end) const;

    /** The value at a tick: 0.5 without points; not clamped (a Bezier can leave 0..1). */
    float evaluate (juce::int64 ticks) const noexcept { return evaluatePoints (points, ticks); }

    /** One value per sample, starting at a tick, at a fixed tempo. */
    void evaluateBlock (juce::int64 startTicks, int numSamples, double bpm, double sampleRate, float* output) const;

    static float interpolate (float fraction, float startValue, float endValue, CurveShape shape, float tension) noexcept;
    static float interpolateLinear (float fraction, float startValue, float endValue) noexcept;
    static float interpolateExponential (float fraction, float startValue, float endValue) noexcept;
    static float interpolateLogarithmic (float fraction, float startValue, float endValue) noexcept;
    static float interpolateSCurve (float fraction, float startValue, float endValue) noexcept;
    static float interpolateBezier (float fraction, float startValue, float endValue, float tension) noexcept;

    /** The evaluation rule over any sorted array of points with timeTicks, value, shape and
        tension; allocation-free, so the audio thread's snapshot uses it too. */
    template <typename PointArray>
    static float evaluatePoints (const PointArray& sortedPoints, juce::int64 ticks) noexcept
    {
        const auto count = sortedPoints.size();

        if (count == 0)
            return 0.5f;

        if (ticks <= sortedPoints[0].timeTicks)
            return sortedPoints[0].value;

        if (ticks >= sortedPoints[count - 1].timeTicks)
            return sortedPoints[count - 1].value;

        for (size_t i = 0; i + 1 < count; ++i)
        {
            const auto& a = sortedPoints[i];
            const auto& b = sortedPoints[i + 1];

            if (a.timeTicks <= ticks && ticks < b.timeTicks)
            {
                const auto fraction = (float) ((double) (ticks - a.timeTicks) / (double) (b.timeTicks - a.timeTicks));
                return interpolate (fraction, a.value, b.value, a.shape, a.tension);
            }
        }

        return sortedPoints[count - 1].value;
    }

    /** The parameter id that playback keys on, e.g. "track:2:pan" or
        "plugin:2:track_3_slot_0:param:5"; empty for an unknown target type. */
    juce::String getFullParameterId() const;

    void touchParameter (juce::int64 ticks, float value);
    void releaseParameter() { isTouched = false; }
    bool shouldRecord (juce::int64 ticks) const;

    void setEditingUser (const juce::String& userId, const juce::String& userName);
    void clearEditingUser();

    /** Transparent when nobody is editing; otherwise a hue hashed from the user id, the same on
        every machine. */
    juce::Colour getEditingUserColor() const;

    juce::var toJson() const;

    /** The text of toJson's object on one line, written straight from the lane (no var per point). */
    void writeJson (JsonTextWriter& out) const;

    /** Every field from its key (missing strings empty, integers 0, flags false), except that a
        missing "writeMode" gives WriteOff and a missing or empty "color" keeps cyan; a non-object
        gives a default lane. */
    static AutomationLane fromJson (const juce::var& json);

    /** Why a lane by that id, from a collaborator, a project state or a file, is refused, or an
        empty text: the id is 1 to ObjectId::maxLength letters, digits, '-' or '_' (the ids the
        server keeps lanes under, which this app's own ids are), and the lane object's "id", when
        it gives one, is that id. */
    static juce::String idProblemIn (const juce::var& laneId, const juce::var& json);

    /** A copy of base with the settings the lane object gives (name, read, write and bypass flags,
        colour, default curve), each read as the server's merged state keeps it: a flag only when
        true or false, a colour only when a text, a name when a text of something to show, a curve
        when a number whose whole part is a curve shape. What the object does not give readably
        stays as base holds it. */
    static AutomationLane withSettingsOf (const juce::var& json, const AutomationLane& base);

    /** Why the points of a lane object from a collaborator or a project state are refused, or an
        empty text: "points", when present, is a list of at most ProjectBounds::maxAutomationPoints
        points, each within a lane's range (AutomationPoint::problemIn). */
    static juce::String pointsProblemIn (const juce::var& json);

    juce::String id;
    AutomationTargetType targetType = AutomationTargetType::TrackVolume;
    juce::String targetId;
    juce::String ownerTrackId;
    juce::String pluginInstanceId;
    int parameterIndex = -1;
    juce::String displayName;
    juce::Colour color { 0xFF00FFFF };
    CurveShape defaultCurve = CurveShape::Linear;
    std::vector<AutomationPoint> points; // ascending timeTicks
    bool writeEnabled = false;
    bool readEnabled = true;
    bool bypassed = false;
    AutomationWriteMode writeMode = AutomationWriteMode::WriteOff;
    bool isTouched = false;
    juce::int64 lastTouchTicks = 0;
    float lastTouchValue = 0.0f;
    juce::String editingUserId;
    juce::String editingUsername;
    juce::int64 editingStartTime = 0; // ms since the epoch, 0 when nobody

private:
    /** Moves the point at index, whose tick was oldTicks, to where a stable sort by tick puts it
        (the other points are in order). */
    void settlePoint (size_t index, juce::int64 oldTicks);

    JUCE_LEAK_DETECTOR (AutomationLane)
};
} // namespace lumivard::automation
