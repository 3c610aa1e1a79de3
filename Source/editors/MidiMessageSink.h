#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Where the piano roll's preview sends its MIDI messages: the system's default MIDI output, or a
    test's recorder. */
class MidiMessageSink
{
public:
    virtual ~MidiMessageSink() = default;

    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    /** The default MIDI output of the system, or null when there is none (nothing is then sent;
        the absence is logged once per process). */
    static std::unique_ptr<MidiMessageSink> openDefaultOutput();
};
