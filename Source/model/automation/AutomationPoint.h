#pragma once

#include <juce_core/juce_core.h>

class JsonTextWriter;

namespace lumivard::automation
{
/** The curve of the segment that starts at a point. Any other value evaluates as Linear. */
enum class CurveShape : int
{
    Linear = 0,
    Step = 1,
    Exponential = 2,
    Logarithmic = 3,
    SCurve = 4,
    Bezier = 5
};

/** A point of an automation lane: a normalised value (0 to 1) at a position in tempo ticks (960
    per quarter note). The id survives copies, JSON and transmission, so every member addresses the
    same point by the same id. */
struct AutomationPoint
{
    /** A default point (before reading JSON): empty id, zero everywhere. */
    AutomationPoint() = default;

    /** A new point with a fresh id; the value is clamped to 0..1 and the tension to -1..1. */
    AutomationPoint (juce::int64 ticks, float value, CurveShape shape, float tension);

    /** The value clamped into 0..1 (a value that is not a number gives 0). */
    static float clampValue (float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

    juce::var toJson() const;

    /** The text of toJson's object on one line, written straight (a lane's points are many). */
    void writeJson (JsonTextWriter& out) const;

    /** Every key read as it is (no clamping); a non-object gives the default point. */
    static AutomationPoint fromJson (const juce::var& json);

    /** Why a point object from a collaborator or a project state is refused, or an empty text:
        members that are present must be within a lane's range (an id of at most 256 characters,
        timeTicks from 0 to ProjectBounds::maxAutomationTicks, a value from 0 to 1, a curve shape,
        a tension from -1 to 1). */
    static juce::String problemIn (const juce::var& json);

    /** A point's members as a reader finds them, each null when the point lacks it: what
        fromJson and problemIn read, for a reader that walks the text without an object per point. */
    struct Members
    {
        const juce::var* id = nullptr;
        const juce::var* timeTicks = nullptr;
        const juce::var* value = nullptr;
        const juce::var* shape = nullptr;
        const juce::var* tension = nullptr;
    };

    static AutomationPoint fromMembers (const Members& members);
    static juce::String problemIn (const Members& members);

    juce::String id;
    juce::int64 timeTicks = 0;
    float value = 0.0f;
    CurveShape shape = CurveShape::Linear;
    float tension = 0.0f; // used by Bezier only
};
} // namespace lumivard::automation
