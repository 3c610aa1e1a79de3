#include "JsonReader.h"

#include <cmath>
#include <limits>

namespace
{
template <typename Int>
Int clampedFromDouble (double value)
{
    if (! std::isfinite (value))
        return 0;

    // Compared as doubles: the largest int64 is not exactly representable, so the upper bound is
    // the first double at or above it.
    constexpr auto lowest = (double) std::numeric_limits<Int>::lowest();
    constexpr auto highest = (double) std::numeric_limits<Int>::max();

    if (value <= lowest)
        return std::numeric_limits<Int>::lowest();

    if (value >= highest)
        return std::numeric_limits<Int>::max();

    // Only values strictly between the limits get here, so the cast is defined; it drops the
    // fraction, -1.9 becoming -1.
    return (Int) value;
}
} // namespace

int JsonReader::toInt (const juce::var& value)
{
    if (value.isInt())
        return (int) value;

    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::lowest(),
                                   (juce::int64) std::numeric_limits<int>::max(),
                                   (juce::int64) value);

    if (value.isDouble())
        return clampedFromDouble<int> ((double) value);

    return (int) value;
}

juce::int64 JsonReader::toInt64 (const juce::var& value)
{
    if (value.isDouble())
        return clampedFromDouble<juce::int64> ((double) value);

    return (juce::int64) value;
}

double JsonReader::toDouble (const juce::var& value)
{
    const auto result = (double) value;
    return std::isfinite (result) ? result : 0.0;
}

float JsonReader::toFloat (const juce::var& value)
{
    // 1e300 is finite as a double but not as a float, so the narrowed result is tested again and
    // reads as 0.
    const auto result = (float) toDouble (value);
    return std::isfinite (result) ? result : 0.0f;
}

const juce::var& JsonReader::get (const juce::var& object, const juce::Identifier& key)
{
    // Static, so that the reference returned for a missing key outlives the call.
    static const juce::var none;

    if (auto* dynamicObject = object.getDynamicObject())
        if (auto* found = dynamicObject->getProperties().getVarPointer (key))
            return *found;

    return none;
}

bool JsonReader::has (const juce::var& object, const juce::Identifier& key)
{
    if (auto* dynamicObject = object.getDynamicObject())
        return dynamicObject->hasProperty (key);

    return false;
}
