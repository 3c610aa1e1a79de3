#include "SuperSynthAudioSource.h"

#include "PlaybackTempo.h"

#include <algorithm>

SuperSynthAudioSource::SuperSynthAudioSource (const ArrangementSnapshot::PianoClip& clip, double rate, double barSeconds)
    : sampleRate (rate),
      secondsPerBar (barSeconds)
{
    synth.envelopeParameters = { 0.005f, 0.6f, 0.1f, 0.4f };
    synth.detune = 1.0f;
    synth.setRandomSeed (reproducibleSeed); // the same arrangement exports to the same samples

    for (auto& filter : filters)
        filter.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, filterCutoffHz));

    if (! clip.getNotes().empty())
        convertPatternToMidiEvents (clip);
}

SuperSynthAudioSource::~SuperSynthAudioSource() = default;

void SuperSynthAudioSource::convertPatternToMidiEvents (const ArrangementSnapshot::PianoClip& clip)
{
    events.clear();
    events.reserve (clip.getNotes().size() * 2);

    for (auto& n : clip.getNotes())
    {
        const auto on = (juce::int64) (PlaybackTempo::noteSeconds ((double) n.startTime, secondsPerBar) * sampleRate);
        const auto off = (juce::int64) (sampleRate * PlaybackTempo::noteSeconds ((double) n.getEnd(), secondsPerBar));

        if (on < 0)
            continue;

        const auto velocity = (float) juce::jmin (1.0, 2.0 * n.velocity / 127.0);
        events.push_back ({ juce::MidiMessage::noteOn (1, n.note & 0x7f, velocity), on, 1 });
        events.push_back ({ juce::MidiMessage::noteOff (1, n.note & 0x7f), off, n.noteLength == 0 ? 2 : 0 });
    }

    std::stable_sort (events.begin(), events.end(), [] (const MidiEvent& a, const MidiEvent& b) {
        return a.samplePosition < b.samplePosition || (a.samplePosition == b.samplePosition && a.order < b.order);
    });

    juce::Logger::writeToLog ("DEBUG: Converted " + juce::String ((int) events.size()) + " MIDI events for pattern (sampleRate: "
                              + juce::String (sampleRate) + ")");
}

void SuperSynthAudioSource::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    synth.prepareToPlay (samplesPerBlockExpected, rate);
    currentSample = 0;
    nextEvent = 0;

    for (auto& filter : filters)
        filter.reset();

    if (std::abs (rate - sampleRate) > 0.1)
        juce::Logger::writeToLog ("WARNING: Sample rate mismatch - Constructor: " + juce::String (sampleRate) + ", prepareToPlay: " + juce::String (rate));
}

void SuperSynthAudioSource::releaseResources()
{
    events.clear();
    nextEvent = 0;
}

void SuperSynthAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;
    info.clearActiveBufferRegion();

    auto& buffer = *info.buffer;
    const auto blockEnd = currentSample + info.numSamples;
    auto rendered = 0;

    // Events before the block (a skipped region) still act, at its start.
    while (nextEvent < events.size() && events[nextEvent].samplePosition < blockEnd)
    {
        const auto at = (int) juce::jmax ((juce::int64) 0, events[nextEvent].samplePosition - currentSample);

        if (at > rendered)
        {
            synth.render (buffer, info.startSample + rendered, at - rendered);
            rendered = at;
        }

        synth.handleMidiMessage (events[nextEvent].message);
        ++nextEvent;
    }

    if (rendered < info.numSamples)
        synth.render (buffer, info.startSample + rendered, info.numSamples - rendered);

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        filters[(size_t) ch].processSamples (buffer.getWritePointer (ch, info.startSample), info.numSamples);

    currentSample = blockEnd;
}
