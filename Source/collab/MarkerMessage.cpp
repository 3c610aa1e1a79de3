/*
 * Turns a marker into the JSON object peers exchange, and brings a peer's colour channels and
 * positions into usable ranges when they are read back.
 */
#include "MarkerMessage.h"

#include <cmath>

namespace MarkerMessage
{
juce::var markerToJson (const TrackMarker& marker)
{
    auto* object = new juce::DynamicObject();

    // An empty id is left out altogether, so the reader finds no "id" key.
    if (marker.id.isNotEmpty())
        object->setProperty ("id", marker.id);

    object->setProperty ("name", marker.name);
    object->setProperty ("position", marker.position);
    object->setProperty ("isRegion", marker.isRegion);

    if (marker.isRegion)
        object->setProperty ("endPosition", marker.endPosition);

    object->setProperty ("colorR", (int) marker.colour.getRed());
    object->setProperty ("colorG", (int) marker.colour.getGreen());
    object->setProperty ("colorB", (int) marker.colour.getBlue());
    object->setProperty ("colorA", (int) marker.colour.getAlpha());
    return juce::var (object);
}

juce::Colour markerColourFrom (const juce::var& marker)
{
    // Clamping comes before the narrowing cast: 300 becomes 255, where the cast alone would wrap
    // it to 44.
    auto channel = [&marker] (const char* key) { return (juce::uint8) juce::jlimit (0, 255, (int) marker[key]); };
    return juce::Colour (channel ("colorR"), channel ("colorG"), channel ("colorB"), channel ("colorA"));
}

double finiteOrZero (const juce::var& value)
{
    const auto number = (double) value;
    return std::isfinite (number) ? number : 0.0;
}
} // namespace MarkerMessage
