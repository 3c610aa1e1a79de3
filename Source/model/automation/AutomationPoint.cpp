/*
 * Creates automation points, writes them as JSON and reads them back, and checks point data that
 * comes from elsewhere. Checking and reading are separate steps: problemIn judges the members,
 * while fromMembers takes them as they are, so data from a collaborator has to pass problemIn
 * first. The JSON overloads of both find the members through membersOf, so a parsed object and a
 * text walked by a reader end in the same code.
 */
#include "AutomationPoint.h"

#include "core/JsonReader.h"
#include "core/JsonTextWriter.h"
#include "model/ProjectBounds.h"

#include <cmath>

namespace lumivard::automation
{
namespace
{
    namespace keys
    {
        const juce::Identifier id ("id");
        const juce::Identifier timeTicks ("timeTicks");
        const juce::Identifier value ("value");
        const juce::Identifier shape ("shape");
        const juce::Identifier tension ("tension");
    } // namespace keys

    constexpr int maxIdLength = 256;
    // The highest number problemIn accepts as a shape; a curve shape added after Bezier is refused
    // until this bound follows it.
    constexpr double lastShape = (double) CurveShape::Bezier;

    // Text and booleans are refused even where they would convert to a number, as are NaN and the
    // infinities. Both bounds are allowed.
    bool isNumberIn (const juce::var& value, double low, double high)
    {
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return false;

        const auto number = (double) value;
        return std::isfinite (number) && number >= low && number <= high;
    }
} // namespace

// The tension comparisons are ordered so that NaN cannot get through: NaN >= -1 is false, so it
// becomes -1.
AutomationPoint::AutomationPoint (juce::int64 ticks, float newValue, CurveShape newShape, float newTension)
    : id (juce::Uuid().toString()),
      timeTicks (ticks),
      value (clampValue (newValue)),
      shape (newShape),
      tension (newTension >= -1.0f ? (newTension <= 1.0f ? newTension : 1.0f) : -1.0f)
{
}

juce::var AutomationPoint::toJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::id, id);
    object->setProperty (keys::timeTicks, timeTicks);
    object->setProperty (keys::value, (double) value);
    object->setProperty (keys::shape, (int) shape);
    object->setProperty (keys::tension, (double) tension);
    return juce::var (object.release());
}

void AutomationPoint::writeJson (JsonTextWriter& out) const
{
    // The keys and their order match toJson; a member added to one has to be added to the other,
    // and to membersOf to be read back.
    out.raw ('{');
    out.key ("id");
    out.string (id);
    out.raw (", ");
    out.key ("timeTicks");
    out.number (timeTicks);
    out.raw (", ");
    out.key ("value");
    out.number ((double) value);
    out.raw (", ");
    out.key ("shape");
    out.number ((int) shape);
    out.raw (", ");
    out.key ("tension");
    out.number ((double) tension);
    out.raw ('}');
}

namespace
{
    // The json must be an object, since its DynamicObject is used unchecked. The pointers lead
    // into its property set and hold only while that set is alive and unchanged.
    AutomationPoint::Members membersOf (const juce::var& json)
    {
        const auto& properties = json.getDynamicObject()->getProperties();
        return { properties.getVarPointer (keys::id), properties.getVarPointer (keys::timeTicks), properties.getVarPointer (keys::value),
                 properties.getVarPointer (keys::shape), properties.getVarPointer (keys::tension) };
    }
} // namespace

AutomationPoint AutomationPoint::fromJson (const juce::var& json)
{
    return JsonReader::isObject (json) ? fromMembers (membersOf (json)) : AutomationPoint();
}

AutomationPoint AutomationPoint::fromMembers (const Members& members)
{
    // A missing member reads as this void var, which gives an empty id; it is static so that the
    // returned reference stays valid.
    static const juce::var none;
    const auto get = [] (const juce::var* value) -> const juce::var& { return value != nullptr ? *value : none; };

    AutomationPoint point;
    point.id = get (members.id).toString();
    point.timeTicks = JsonReader::toInt64 (get (members.timeTicks));
    point.value = JsonReader::toFloat (get (members.value));
    // The cast keeps a number outside the enum, such as 9, which then evaluates as Linear.
    point.shape = (CurveShape) JsonReader::toInt (get (members.shape));
    point.tension = JsonReader::toFloat (get (members.tension));
    return point;
}

juce::String AutomationPoint::problemIn (const juce::var& json)
{
    if (! JsonReader::isObject (json))
        return "is not an object";

    return problemIn (membersOf (json));
}

juce::String AutomationPoint::problemIn (const Members& members)
{
    const auto check = [] (const juce::var* value, const juce::Identifier& key, bool (*test) (const juce::var&), const char* what) -> juce::String {
        return value == nullptr || test (*value) ? juce::String() : "\"" + key.toString() + "\" " + what;
    };

    // The first problem in this order is returned: with a value of 1.5 and a tension of 3, only
    // the value is reported. A shape must be held as an integer, so a double 2.0 is refused.
    for (const auto& p : { check (
                               members.id, keys::id, [] (const juce::var& v) { return v.isString() && v.toString().length() <= maxIdLength; }, "is not an id"),
                           check (
                               members.timeTicks, keys::timeTicks, [] (const juce::var& v) { return isNumberIn (v, 0.0, (double) ProjectBounds::maxAutomationTicks); }, "is not a position in the arrangement"),
                           check (
                               members.value, keys::value, [] (const juce::var& v) { return isNumberIn (v, 0.0, 1.0); }, "is not a value from 0 to 1"),
                           check (
                               members.shape, keys::shape, [] (const juce::var& v) { return (v.isInt() || v.isInt64()) && isNumberIn (v, 0.0, lastShape); }, "is not a curve shape"),
                           check (
                               members.tension, keys::tension, [] (const juce::var& v) { return isNumberIn (v, -1.0, 1.0); }, "is not a tension from -1 to 1") })
        if (p.isNotEmpty())
            return p;

    return {};
}
} // namespace lumivard::automation
