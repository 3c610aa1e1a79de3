/*
 * Makes ids from random UUIDs and checks those that arrive from outside; a value that is not a
 * string, or breaks the rules, is dropped whole, never repaired.
 */
#include "ObjectId.h"

namespace ObjectId
{
juce::String make()
{
    return juce::Uuid().toString();
}

juce::String read (const juce::var& value)
{
    if (! value.isString())
        return {};

    const auto text = value.toString();

    if (text.isEmpty() || text.length() > maxLength || ! text.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_"))
        return {};

    return text;
}

juce::String readOrMake (const juce::var& value)
{
    const auto id = read (value);
    return id.isNotEmpty() ? id : make();
}
} // namespace ObjectId
