#pragma once

#include "SuperSynth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The playback engine's synthesiser source: a SuperSynth fed with the piano events the engine
    sends to MIDI.

    The event queue has a fixed capacity so that the audio thread can append to it without
    allocating; events beyond it are dropped. Used by one thread at a time (the engine's audio
    thread under its playback lock, or a test).
*/
class PianoAudioSource : public juce::AudioSource
{
public:
    static constexpr int queueCapacity = 1024;

    PianoAudioSource();
    ~PianoAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Appends a short message to the queue; false when the queue is full. */
    bool queueEvent (const juce::MidiMessage& message) noexcept;
    void clearQueue() noexcept { queuedEvents = 0; }
    int getNumQueuedEvents() const noexcept { return queuedEvents; }

    bool isPrepared() const noexcept { return prepared; }
    SuperSynth& getSynth() noexcept { return synth; }

private:
    struct ShortMessage
    {
        juce::uint8 bytes[3] {};
        int size = 0;
    };

    SuperSynth synth;
    std::array<ShortMessage, queueCapacity> queue;
    int queuedEvents = 0;
    bool prepared = false;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::MidiBuffer pendingMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoAudioSource)
};
