#include "AutomationPoint.h"

#include "core/JsonReader.h"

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
} // namespace lumivard::automation
