#include "AutomationPoint.h"

#include "core/JsonReader.h"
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
    constexpr double lastShape = (double) CurveShape::Bezier;

    bool isNumberIn (const juce::var& value, double low, double high)
    {
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return false;

        const auto number = (double) value;
        return std::isfinite (number) && number >= low && number <= high;
    }
} // namespace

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

AutomationPoint AutomationPoint::fromJson (const juce::var& json)
{
    AutomationPoint point;

    if (! JsonReader::isObject (json))
        return point;

    point.id = JsonReader::get (json, keys::id).toString();
    point.timeTicks = JsonReader::toInt64 (JsonReader::get (json, keys::timeTicks));
    point.value = JsonReader::toFloat (JsonReader::get (json, keys::value));
    point.shape = (CurveShape) JsonReader::toInt (JsonReader::get (json, keys::shape));
    point.tension = JsonReader::toFloat (JsonReader::get (json, keys::tension));
    return point;
}

juce::String AutomationPoint::problemIn (const juce::var& json)
{
    if (! JsonReader::isObject (json))
        return "is not an object";

    const auto check = [&json] (const juce::Identifier& key, bool (*test) (const juce::var&), const char* what) -> juce::String {
        const auto* value = json.getDynamicObject()->getProperties().getVarPointer (key);
        return value == nullptr || test (*value) ? juce::String() : "\"" + key.toString() + "\" " + what;
    };

    for (const auto& p : { check (
                               keys::id, [] (const juce::var& v) { return v.isString() && v.toString().length() <= maxIdLength; }, "is not an id"),
                           check (
                               keys::timeTicks, [] (const juce::var& v) { return isNumberIn (v, 0.0, (double) ProjectBounds::maxAutomationTicks); }, "is not a position in the arrangement"),
                           check (
                               keys::value, [] (const juce::var& v) { return isNumberIn (v, 0.0, 1.0); }, "is not a value from 0 to 1"),
                           check (
                               keys::shape, [] (const juce::var& v) { return (v.isInt() || v.isInt64()) && isNumberIn (v, 0.0, lastShape); }, "is not a curve shape"),
                           check (
                               keys::tension, [] (const juce::var& v) { return isNumberIn (v, -1.0, 1.0); }, "is not a tension from -1 to 1") })
        if (p.isNotEmpty())
            return p;

    return {};
}
} // namespace lumivard::automation
