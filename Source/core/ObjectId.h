#pragma once

#include <juce_core/juce_core.h>

/** The stable ids of shared objects (clips, patterns, markers): made by the member who creates the
    object, kept in files and documents and named by events, so that every member finds the same
    object whatever its place. */
namespace ObjectId
{
/** The longest id taken from a file or a peer. */
static constexpr int maxLength = 64;

/** A new id: 32 lower-case hexadecimal digits. */
juce::String make();

/** The id a file or a peer gave when it is one (1 to maxLength letters, digits, '-' or '_'),
    else empty. */
juce::String read (const juce::var& value);

/** The id given, or a new one when none (or no valid one) was given. */
juce::String readOrMake (const juce::var& value);
} // namespace ObjectId
