#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Each target defines libFuzzer's entry point; the replay driver calls the same function. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace lumivard::fuzz
{
/** The bytes as the app reads a file (juce::File::loadFileAsString). */
inline juce::String fileText (const std::uint8_t* data, std::size_t size)
{
    return juce::String::createStringFromData (data, static_cast<int> (size));
}

/** The bytes as a socket frame arrives. */
inline std::string frameText (const std::uint8_t* data, std::size_t size)
{
    return std::string (reinterpret_cast<const char*> (data), size);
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
