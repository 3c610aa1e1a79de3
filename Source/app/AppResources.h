#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the program looks for its bundled images. */
struct AppResources
{
    /** "res/icon1.png" beside the executable, two folders above it, in the working directory,
        and in the source tree, in that order. */
    static juce::Array<juce::File> windowIconCandidates();

    /** "daw-assets/lumivard-logo.jpg" beside the executable, one and two folders above it, and in
        the source tree, in that order. */
    static juce::Array<juce::File> logoCandidates();

    /** The first candidate that exists as a file, or an empty File. */
    static juce::File firstExisting (const juce::Array<juce::File>& candidates);

    /** Loads the first window icon candidate that exists, logging what was found or tried.
        Returns an invalid image when there is none or it does not decode. */
    static juce::Image loadWindowIcon();

    /** "LumivardStudio_debug.log" on the desktop. */
    static juce::File debugLogFile();

    static constexpr juce::int64 debugLogMaxInitialBytes = 1024 * 1024;

    /** Opens the debug log: a file larger than 1 MiB is first cut to its most recent 1 MiB, then
        the welcome block is appended. */
    static std::unique_ptr<juce::FileLogger> openDebugLog (const juce::File& file);
};
