#pragma once

#include "SuperSynth.h"
#include "model/ArrangementSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** Renders one piano clip of the audio export through SuperSynth, with an envelope and detune of
    its own and a 5 kHz low-pass filter per channel. Events start and stop at their exact sample:
    each block is split at the events that fall inside it. Used by the export thread alone. */
class SuperSynthAudioSource : public juce::AudioSource
{
public:
    struct MidiEvent
    {
        juce::MidiMessage message;
        juce::int64 samplePosition = 0; // samples from the clip's start
        int order = 0;                  // at equal positions: note-offs, note-ons, ends of zero-length notes
    };

    static constexpr double filterCutoffHz = 5000.0;
    static constexpr juce::int64 reproducibleSeed = 0x4c756d69;

    /** Notes are placed at the given bar length in seconds, as playback places them (2 s: 120 BPM). */
    SuperSynthAudioSource (const ArrangementSnapshot::PianoClip& clip, double sampleRate, double secondsPerBar = 2.0);
    ~SuperSynthAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    const std::vector<MidiEvent>& getEvents() const { return events; }

private:
    void convertPatternToMidiEvents (const ArrangementSnapshot::PianoClip& clip);

    double sampleRate;
    double secondsPerBar;
    SuperSynth synth;
    std::vector<MidiEvent> events;
    juce::int64 currentSample = 0;
    size_t nextEvent = 0;
    std::array<juce::IIRFilter, 2> filters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuperSynthAudioSource)
};
