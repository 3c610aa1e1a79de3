#pragma once

#include "core/Json.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Each target defines libFuzzer's entry point; the replay driver calls the same function. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace lumivard::fuzz
{
/** The bytes as the app reads a file (juce::File::loadFileAsString). Its buffer always has room
    after the text, which the framework's decoding may touch at a truncated last character. */
inline juce::String fileText (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryOutputStream stream;
    stream.write (data, size);
    return stream.toString();
}

/** The bytes as a text frame arrives: the WebSocket library refuses frames that are not valid
    UTF-8, so invalid bytes are replaced here as they could never arrive. */
inline std::string frameText (const std::uint8_t* data, std::size_t size)
{
    return lumivard::json::withValidUtf8 (reinterpret_cast<const char*> (data), size).toStdString();
}

/** Points HOME at a fresh temporary folder (once), so that caches the code under test writes stay
    out of the user's files. */
inline void useTemporaryHome()
{
    static const bool done = [] {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lumivard-fuzz-home", {});
        home.createDirectory();
        return setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) == 0;
    }();
    juce::ignoreUnused (done);
}

/** Stops the run with a report when a property that must hold does not. */
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property failed: %s\n", what);
        std::abort();
    }
}
} // namespace lumivard::fuzz
