#pragma once

#include "SuperSynthVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

/** The built-in 128-voice synthesiser that renders piano notes.

    The voices add themselves one after the other into the buffer, with one scratch block for their
    envelopes, so a synthesiser costs tens of kilobytes however many voices it has. Notes may carry an owner (a
    clip of the audio export's track): a note-off ends only that owner's voices of the note.

    Not thread-safe: one thread at a time prepares and processes an instance. Nothing in process()
    allocates once prepareToPlay() has run.
*/
class SuperSynth
{
public:
    static constexpr int maxVoices = 128;

    SuperSynth();
    ~SuperSynth();

    /** Creates fresh voices, which step in blocks of newBlockSize samples; sounding notes are cut. */
    void prepareToPlay (int newBlockSize, double sampleRate);

    /** Seeds the voices' start phases from this value at the next prepareToPlay() instead of the
        clock, so that a render can be repeated sample for sample (the export uses it). */
    void setRandomSeed (juce::int64 seed) { randomSeed = seed; }

    /** Applies every event of the MIDI buffer (sample positions ignored), then adds the voices into
        the whole buffer, whatever its length. Does nothing before prepareToPlay(). */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** A note-on starts a free voice (dropped when all are busy); a note-off, or a note-on of
        velocity 0, releases every sounding voice of that note and owner. */
    void handleMidiMessage (const juce::MidiMessage& message, int owner = 0);

    /** Adds the sounding voices into [startSample, startSample + numSamples) of the buffer. */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Releases every sounding voice. */
    void allNotesOff();

    bool isPrepared() const { return voices[0] != nullptr; }
    int getNumActiveVoices() const;
    const SuperSynthVoice* getVoice (int index) const;

    juce::ADSR::Parameters envelopeParameters { 0.1f, 0.3f, 0.3f, 0.2f };
    float detune = 7.0f;

private:
    std::array<std::unique_ptr<SuperSynthVoice>, maxVoices> voices;
    std::vector<SuperSynthVoice*> activeVoices;
    int blockSize = 1;
    juce::HeapBlock<float> envelopeScratch; // one voice's envelope for a block
    std::optional<juce::int64> randomSeed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuperSynth)
};
