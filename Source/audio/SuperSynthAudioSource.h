#pragma once

#include "SuperSynth.h"
#include "model/ArrangementSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** Renders piano clips of the audio export through one SuperSynth, with an envelope and detune of
    its own and a 5 kHz low-pass filter per channel: one clip, or the clips of one track that
    sound at once, as one instrument of that track plays them. Events start and stop at their
    exact sample: each block is split at the events that fall inside it. A clip's note-off ends
    only that clip's notes. Used by the export thread alone. */
class SuperSynthAudioSource : public juce::AudioSource
{
public:
    struct MidiEvent
    {
        juce::MidiMessage message;
        juce::int64 samplePosition = 0; // samples from the clip's start
        int order = 0;                  // at equal positions: note-offs, note-ons, ends of zero-length notes
    };

    using Events = std::vector<MidiEvent>;

    /** A clip of the track: its events (shared by the clips of one pattern) and its start, in
        samples from the start of the first clip. */
    struct Part
    {
        std::shared_ptr<const Events> events;
        juce::int64 offset = 0;
    };

    static constexpr double filterCutoffHz = 5000.0;
    static constexpr juce::int64 reproducibleSeed = 0x4c756d69;

    /** One clip; notes are placed at the given bar length in seconds, as playback places them
        (2 s: 120 BPM). */
    SuperSynthAudioSource (const ArrangementSnapshot::PianoClip& clip, double sampleRate, double secondsPerBar = 2.0);

    /** Clips that one instrument plays, each from its offset. */
    SuperSynthAudioSource (std::vector<Part> parts, double sampleRate);

    ~SuperSynthAudioSource() override;

    /** A clip's notes as timed messages at the sample rate and bar length, in the order they act. */
    static std::shared_ptr<const Events> eventsOf (const ArrangementSnapshot::PianoClip& clip, double sampleRate, double secondsPerBar);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** The events of the first clip. */
    const Events& getEvents() const;

private:
    /** Where each clip stands in its events; the next event of all is kept first (a heap). */
    struct Next
    {
        juce::int64 position;
        int order;
        int part;
        size_t index;
    };

    void restart();
    void pushNext (int part, size_t index);
    void popNext();

    /** The low-pass of both channels in one pass: the framework's juce::IIRFilter for each, value
        for value (its second-order step and its flush of tiny states at the end of each call),
        the two channels' steps interleaved so that one waits less on the other. */
    struct StereoLowPass
    {
        void setCoefficients (const juce::IIRCoefficients& c) noexcept;
        void reset() noexcept;
        void process (float* left, float* right, int numSamples) noexcept;

        float c[5] {};
        float v1[2] {}, v2[2] {};
    };

    double sampleRate;
    SuperSynth synth;
    std::vector<Part> parts;
    std::vector<Next> next;
    juce::int64 currentSample = 0;
    bool released = false;
    StereoLowPass filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuperSynthAudioSource)
};
