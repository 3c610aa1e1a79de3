/*
 * Merges the timed notes of several clips and renders them through one synthesiser and a low-pass
 * filter. Each clip's events are expected in order, and a heap holds at most one pending event per
 * clip, so its top is the next event of all. Taking an event pushes its successor from the same
 * clip. getNextAudioBlock() alternates between rendering up to an event and applying it, then
 * filters the whole block. prepareToPlay() has to come first: it creates the voices, rewinds the
 * heap and clears the filter.
 */
#include "SuperSynthAudioSource.h"

#include "PlaybackTempo.h"

#include <algorithm>

namespace
{
/** The heap's order: the event that acts first on top (std::push_heap keeps the largest there). */
template <typename Next>
bool actsLater (const Next& a, const Next& b)
{
    if (a.position != b.position)
        return a.position > b.position;

    if (a.order != b.order)
        return a.order > b.order;

    // The last tie goes to the lower part, so simultaneous events of several clips reach the
    // synthesiser in a fixed order and a render stays repeatable.
    return a.part > b.part;
}
} // namespace

SuperSynthAudioSource::SuperSynthAudioSource (const ArrangementSnapshot::PianoClip& clip, double rate, double secondsPerBar)
    : SuperSynthAudioSource (std::vector<Part> { { eventsOf (clip, rate, secondsPerBar), 0 } }, rate)
{
}

SuperSynthAudioSource::SuperSynthAudioSource (std::vector<Part> clipParts, double rate)
    : sampleRate (rate),
      parts (std::move (clipParts))
{
    synth.envelopeParameters = { 0.005f, 0.6f, 0.1f, 0.4f };
    synth.detune = 1.0f;
    synth.setRandomSeed (reproducibleSeed); // the same arrangement exports to the same samples

    filter.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, filterCutoffHz));

    // With one entry per clip at most, and each pop coming before its push, the heap never
    // outgrows this capacity during a block.
    next.reserve (parts.size());
    restart();
}

SuperSynthAudioSource::~SuperSynthAudioSource() = default;

std::shared_ptr<const SuperSynthAudioSource::Events> SuperSynthAudioSource::eventsOf (const ArrangementSnapshot::PianoClip& clip, double rate, double secondsPerBar)
{
    auto events = std::make_shared<Events>();
    events->reserve (clip.getNotes().size() * 2);

    for (auto& n : clip.getNotes())
    {
        const auto on = (juce::int64) (PlaybackTempo::noteSeconds ((double) n.startTime, secondsPerBar) * rate);
        // The end is converted like the start, so a note that begins where another ends lands on
        // the same sample.
        const auto off = (juce::int64) (rate * PlaybackTempo::noteSeconds ((double) n.getEnd(), secondsPerBar));

        // Skips the note's end along with its start, so no note-off is left without its note-on.
        if (on < 0)
            continue;

        // Doubled and capped: 32 gives about 0.5, 64 or more gives 1. The voices are not passed
        // the velocity, but 0 turns the note-on into a note-off, so such a note stays silent.
        const auto velocity = (float) juce::jmin (1.0, 2.0 * n.velocity / 127.0);
        events->push_back ({ juce::MidiMessage::noteOn (1, n.note & 0x7f, velocity), on, 1 });
        // A zero-length note ends with order 2, after its own start of order 1 at the same sample.
        // With order 0 the end would act first and the note would go on sounding.
        events->push_back ({ juce::MidiMessage::noteOff (1, n.note & 0x7f), off, n.noteLength == 0 ? 2 : 0 });
    }

    std::stable_sort (events->begin(), events->end(), [] (const MidiEvent& a, const MidiEvent& b) {
        return a.samplePosition < b.samplePosition || (a.samplePosition == b.samplePosition && a.order < b.order);
    });

    juce::Logger::writeToLog ("DEBUG: Converted " + juce::String ((int) events->size()) + " MIDI events for pattern (sampleRate: " + juce::String (rate) + ")");
    return events;
}

const SuperSynthAudioSource::Events& SuperSynthAudioSource::getEvents() const
{
    // Static, because the function returns a reference that has to outlive the call.
    static const Events none;
    return parts.empty() || parts.front().events == nullptr ? none : *parts.front().events;
}

void SuperSynthAudioSource::pushNext (int part, size_t index)
{
    const auto& events = *parts[(size_t) part].events;

    // A clip that is empty or used up adds nothing and so drops out of the heap.
    if (index >= events.size())
        return;

    // Moves the event from clip time to the common timeline: offset 48000 and position 1200 give
    // 49200.
    next.push_back ({ parts[(size_t) part].offset + events[index].samplePosition, events[index].order, part, index });
    std::push_heap (next.begin(), next.end(), actsLater<Next>);
}

void SuperSynthAudioSource::popNext()
{
    std::pop_heap (next.begin(), next.end(), actsLater<Next>);
    next.pop_back();
}

void SuperSynthAudioSource::restart()
{
    next.clear();
    currentSample = 0;

    // Nothing clears the released flag, so even a later prepareToPlay() leaves the heap empty.
    if (released)
        return;

    for (size_t p = 0; p < parts.size(); ++p)
        if (parts[p].events != nullptr)
            pushNext ((int) p, 0);
}

void SuperSynthAudioSource::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    synth.prepareToPlay (samplesPerBlockExpected, rate);
    restart();

    filter.reset();

    // The voices run at the new rate, while the filter keeps the constructor's rate and the event
    // positions stay as they were built, so the two rates need to agree.
    if (std::abs (rate - sampleRate) > 0.1)
        juce::Logger::writeToLog ("WARNING: Sample rate mismatch - Constructor: " + juce::String (sampleRate) + ", prepareToPlay: " + juce::String (rate));
}

void SuperSynthAudioSource::releaseResources()
{
    // A released source starts no further notes.
    released = true;
    next.clear();
}

void SuperSynthAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;
    // The synthesiser adds to the buffer, so old content has to go first.
    info.clearActiveBufferRegion();

    auto& buffer = *info.buffer;
    const auto blockEnd = currentSample + info.numSamples;
    auto rendered = 0;

    // Events before the block (a skipped region) still act, at its start.
    while (! next.empty() && next.front().position < blockEnd)
    {
        // A copy, since popNext() removes the entry that front() refers to.
        const auto event = next.front();
        popNext();
        // In a block that starts at 1000, an event at 1300 acts at 300 and one at 900 acts at 0.
        const auto at = (int) juce::jmax ((juce::int64) 0, event.position - currentSample);

        // Renders the stretch before the event with the voices as they were. Further events at the
        // same sample find nothing left to render.
        if (at > rendered)
        {
            synth.render (buffer, info.startSample + rendered, at - rendered);
            rendered = at;
        }

        // Each clip is its own owner: its note-off ends its notes, not another clip's of that pitch.
        synth.handleMidiMessage ((*parts[(size_t) event.part].events)[event.index].message, event.part + 1);
        // The successor may fall inside this block too; the loop then takes it in its turn.
        pushNext (event.part, event.index + 1);
    }

    if (rendered < info.numSamples)
        synth.render (buffer, info.startSample + rendered, info.numSamples - rendered);

    // Filtering after all the splits makes one pass over the block, with the state carried on to
    // the next. Channels beyond the second stay silent.
    if (buffer.getNumChannels() > 1)
        filter.process (buffer.getWritePointer (0, info.startSample), buffer.getWritePointer (1, info.startSample), info.numSamples);
    else if (buffer.getNumChannels() == 1)
        filter.process (buffer.getWritePointer (0, info.startSample), nullptr, info.numSamples);

    currentSample = blockEnd;
}

//==============================================================================
void SuperSynthAudioSource::StereoLowPass::setCoefficients (const juce::IIRCoefficients& coefficients) noexcept
{
    for (int k = 0; k < 5; ++k)
        c[k] = coefficients.coefficients[k];
}

void SuperSynthAudioSource::StereoLowPass::reset() noexcept
{
    v1[0] = v1[1] = v2[0] = v2[1] = 0.0f;
}

void SuperSynthAudioSource::StereoLowPass::process (float* left, float* right, int numSamples) noexcept
{
    // Local copies spare the loop from reloading members after each write through left or right,
    // which the compiler must assume could alias them.
    const auto c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
    auto l1 = v1[0], l2 = v2[0], r1 = v1[1], r2 = v2[1];

    if (right != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto inL = left[i];
            const auto inR = right[i];
            const auto outL = c0 * inL + l1;
            const auto outR = c0 * inR + r1;
            left[i] = outL;
            right[i] = outR;
            // l1 needs the previous l2, so it is updated before l2 is overwritten; the right
            // channel follows the same order.
            l1 = c1 * inL - c3 * outL + l2;
            r1 = c1 * inR - c3 * outR + r2;
            l2 = c2 * inL - c4 * outL;
            r2 = c2 * inR - c4 * outR;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto inL = left[i];
            const auto outL = c0 * inL + l1;
            left[i] = outL;
            l1 = c1 * inL - c3 * outL + l2;
            l2 = c2 * inL - c4 * outL;
        }
    }

    // As the framework's filter leaves its state at the end of each call on Intel and elsewhere.
    const auto snap = [] (float& v) {
#if JUCE_INTEL
        // Written as a negation so that NaN, which fails both comparisons, is also set to 0 and
        // cannot stay in the filter.
        if (! (v < -1.0e-8f || v > 1.0e-8f))
            v = 0.0f;
#else
        juce::ignoreUnused (v);
#endif
    };

    snap (l1);
    snap (l2);
    snap (r1);
    snap (r2);
    v1[0] = l1;
    v2[0] = l2;
    v1[1] = r1;
    v2[1] = r2;
}
