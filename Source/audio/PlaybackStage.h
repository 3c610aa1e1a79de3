#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A stage that the playback engine runs over its mixed output after the built-in chains (the
    plug-in engine implements it), so that the audio layer does not include the layer above.
    prepareToPlay and releaseResources come with the playback engine's own, on the thread that
    calls those; processBlock runs on the audio thread after the playback lock is released, so the
    stage keeps the audio thread out of what it changes itself. */
class PlaybackStage
{
public:
    virtual ~PlaybackStage() = default;

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
    virtual void releaseResources() = 0;

    /** Processes the buffer in place; the MIDI buffer arrives cleared. */
    virtual void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
};
