#pragma once

#include <juce_core/juce_core.h>

class StatusBar;

/** What the status bar says while the workspace cannot sound all of a project: without an audio
    device nothing is heard; without a MIDI output the piano clips are not (during playback they
    sound only through one; the audio export renders them). */
struct OutputNotice
{
    /** Empty when both outputs exist. */
    static juce::String textFor (bool hasAudioDevice, bool hasMidiOutput);

    /** The same in fewer words, shortest last, for a bar that also shows a notice: the bar shows
        the longest that leaves the notice its room. Empty when both outputs exist. */
    static juce::StringArray shortTextsFor (bool hasAudioDevice, bool hasMidiOutput);

    /** Shows the notice on the bar (in a place of its own), or clears it once it no longer holds. */
    static void show (StatusBar& bar, bool hasAudioDevice, bool hasMidiOutput);
};
