#pragma once

#include <juce_core/juce_core.h>

/** Reads numbers and flags out of JSON values that came from files or peers.

    The model's readers take a missing number as 0, a missing string as empty and a missing flag as
    false. These helpers add what JUCE's own conversions leave out: numbers that are not finite read
    as 0, and integers are clamped to the range of the target type instead of wrapping.
*/
struct JsonReader
{
    /** True only for a JSON object (JUCE reports arrays as objects too). */
    static bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

    static int toInt (const juce::var& value);
    static juce::int64 toInt64 (const juce::var& value);
    static double toDouble (const juce::var& value);
    static float toFloat (const juce::var& value);

    /** The property of an object, or a void value when the object lacks it. */
    static const juce::var& get (const juce::var& object, const juce::Identifier& key);

    /** True when the object has the key (with any value). */
    static bool has (const juce::var& object, const juce::Identifier& key);
};
