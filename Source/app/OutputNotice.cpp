/*
 * Maps the presence of two outputs to a long notice and a list of shorter ones, and passes both to
 * the status bar. With both outputs present the two are empty, and show still passes them on,
 * which replaces an earlier notice.
 */
#include "OutputNotice.h"

#include "StatusBar.h"

juce::String OutputNotice::textFor (bool hasAudioDevice, bool hasMidiOutput)
{
    // Tested first, since either single check below would also match.
    if (! hasAudioDevice && ! hasMidiOutput)
        return "No audio device and no MIDI output: playback is silent";

    if (! hasAudioDevice)
        return "No audio device: playback is silent";

    if (! hasMidiOutput)
        return "No MIDI output: piano clips play silently (the audio export renders them)";

    return {};
}

juce::StringArray OutputNotice::shortTextsFor (bool hasAudioDevice, bool hasMidiOutput)
{
    if (! hasAudioDevice && ! hasMidiOutput)
        return { "No audio device or MIDI output", "Silent" };

    if (! hasAudioDevice)
        return { "No audio device", "Silent" };

    if (! hasMidiOutput)
        return { "No MIDI output", "No MIDI" };

    return {};
}

void OutputNotice::show (StatusBar& bar, bool hasAudioDevice, bool hasMidiOutput)
{
    bar.setOutputNotice (textFor (hasAudioDevice, hasMidiOutput), shortTextsFor (hasAudioDevice, hasMidiOutput));
}
