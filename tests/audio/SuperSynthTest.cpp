/*
 * Drives the synthesiser with MIDI buffers and checks the voices, envelope levels and audio that
 * come back. The synth tests set envelope or detune values where they need them, call
 * prepareToPlay, then call process; held voices and their envelopes carry over from one process
 * call to the next. PianoAudioSource is tested for what happens to queued events before and after
 * it is prepared, and for its queue limit. The last test runs SuperSynthEnvelope in lockstep with
 * juce::ADSR and compares the two as exact floats.
 */
#include "audio/PianoAudioSource.h"
#include "audio/SuperSynth.h"
#include "audio/SuperSynthEnvelope.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 44100.0;

// Puts each message at sample 0. MidiBuffer keeps events of equal time in the order they were
// added, so the list order is the order of arrival.
juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    for (auto& m : messages)
        midi.addEvent (m, 0);
    return midi;
}

// Renders into a throwaway buffer, for tests that look at voice state rather than sound. The state
// persists in the synth, so successive calls act as one continuous performance.
void processEvents (SuperSynth& synth, std::initializer_list<juce::MidiMessage> messages, int samples = 16)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    auto midi = midiOf (messages);
    synth.process (buffer, midi);
}
} // namespace

TEST (SuperSynth, OscillatorsAreDetunedAroundTheNoteFrequency)
{
    SuperSynth synth;
    synth.prepareToPlay (512, rate);
    processEvents (synth, { juce::MidiMessage::noteOn (1, 69, 1.0f) });

    // Offsets from 440 Hz are −7, −5.6, −4.2, 0, +3.5, +4.9 and +7: the spread is not symmetrical,
    // so the order and sign of each entry matter.
    const double expected[] = { 433.0, 434.4, 435.8, 440.0, 443.5, 444.9, 447.0 };
    auto* voice = synth.getVoice (0);
    ASSERT_NE (voice, nullptr);

    for (int k = 0; k < SuperSynthVoice::numOscillators; ++k)
        EXPECT_NEAR (voice->getOscillatorFrequency (k), expected[k], 0.01) << k;
}

TEST (SuperSynth, NoteOnAndOffAllocateAndReleaseVoices)
{
    SuperSynth synth;
    synth.envelopeParameters = { 0.0f, 0.0f, 1.0f, 0.0f }; // release 0: a released voice is idle at once
    synth.prepareToPlay (512, rate);

    processEvents (synth, { juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::noteOn (1, 60, 1.0f) });
    EXPECT_EQ (synth.getNumActiveVoices(), 2) << "two note-ons of one note take two voices";

    processEvents (synth, { juce::MidiMessage::noteOff (1, 61) });
    EXPECT_EQ (synth.getNumActiveVoices(), 2) << "a note-off for a silent note changes nothing";

    processEvents (synth, { juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (synth.getNumActiveVoices(), 0) << "one note-off releases both";

    processEvents (synth, { juce::MidiMessage::noteOn (1, 64, 1.0f) });
    // The uint8 cast picks the overload that takes a raw velocity byte; a plain 0 would be
    // ambiguous between it and the float one. JUCE reports such a message as a note-off, not a
    // note-on.
    processEvents (synth, { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0) });
    EXPECT_EQ (synth.getNumActiveVoices(), 0) << "velocity 0 releases";
}

TEST (SuperSynth, TheHundredAndTwentyNinthNoteIsDropped)
{
    SuperSynth synth;
    synth.prepareToPlay (64, rate);
    juce::MidiBuffer midi;

    // Notes 0 to 127 come first, then i = 128 wraps to note 0 again. A repeated note takes a voice
    // of its own, so the last note-on finds none free and the count stays at 128.
    for (int i = 0; i < 129; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, i % 128, 1.0f), 0);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    synth.process (buffer, midi);
    EXPECT_EQ (synth.getNumActiveVoices(), 128);
}

TEST (SuperSynth, EnvelopeStartLevels)
{
    struct Case
    {
        juce::ADSR::Parameters parameters;
        float firstLevel;
    };

    const Case cases[] = {
        { { 0.0f, 0.3f, 0.3f, 0.2f }, 1.0f }, // no attack: straight to 1, then decay
        { { 0.0f, 0.0f, 0.3f, 0.2f }, 0.3f }, // no attack, no decay: the sustain level
    };

    for (auto& c : cases)
    {
        SuperSynth synth;
        synth.envelopeParameters = c.parameters;
        synth.prepareToPlay (64, rate);
        // With zero samples the event is still handled but no audio time passes, so the envelope
        // is seen right at its start. The tolerance leaves room for one decay step in the first
        // case: 0.7 / (0.3 × 44100) is about 0.00005.
        juce::AudioBuffer<float> buffer (2, 0);
        auto midi = midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) });
        synth.process (buffer, midi);
        EXPECT_NEAR (synth.getVoice (0)->peekEnvelope(), c.firstLevel, 1.0e-4f);
    }
}

// Regression: the synthesiser rendered its own block size whatever the caller asked, so a longer
// call left a silent gap and a shorter one jumped ahead in time.
TEST (SuperSynth, RendersExactlyTheCallersSampleCount)
{
    SuperSynth synth;
    synth.envelopeParameters = { 1.0f, 0.1f, 1.0f, 0.1f }; // a 1 s attack makes elapsed time readable
    synth.prepareToPlay (2048, rate);

    // Twice the block size given to prepareToPlay, so the length has to come from the buffer
    // itself.
    juce::AudioBuffer<float> longBuffer (2, 4096);
    longBuffer.clear();
    auto midi = midiOf ({ juce::MidiMessage::noteOn (1, 69, 1.0f) });
    synth.process (longBuffer, midi);

    EXPECT_GT (longBuffer.getMagnitude (0, 3072, 1024), 0.0f) << "the second half is rendered too";
    // The attack climbs 1/44100 per sample and the peek shows the value of the next sample, so
    // 4096 rendered samples read as 4097/44100, about 0.093.
    EXPECT_NEAR (synth.getVoice (0)->peekEnvelope(), 4097.0f / 44100.0f, 1.0e-4f);

    // The note is still held, so the attack continues: 4097 + 100 = 4197. Rendering the prepared
    // 2048 samples instead would read 6145/44100, about 0.139, far outside the tolerance.
    juce::AudioBuffer<float> shortBuffer (2, 100);
    shortBuffer.clear();
    juce::MidiBuffer none;
    synth.process (shortBuffer, none);
    EXPECT_NEAR (synth.getVoice (0)->peekEnvelope(), 4197.0f / 44100.0f, 1.0e-4f);
}

TEST (SuperSynth, OneVoiceStaysWithinAQuarterAndPlaysItsPitch)
{
    SuperSynth synth;
    synth.envelopeParameters = { 0.0f, 0.0f, 1.0f, 0.1f };
    synth.detune = 0.0f;
    synth.prepareToPlay (512, rate);

    // One second of audio holds a whole number of cycles of 440, 415 and 466 Hz, so the
    // correlations below hardly leak into each other.
    juce::AudioBuffer<float> buffer (2, 44100);
    buffer.clear();
    auto midi = midiOf ({ juce::MidiMessage::noteOn (1, 69, 1.0f) });
    synth.process (buffer, midi);

    EXPECT_LE (buffer.getMagnitude (0, 0, 44100), 0.2501f);

    // The sum of seven in-tune sawtooths is periodic at the note: its energy sits at 440 Hz.
    auto energyAt = [&] (double hz) {
        // Correlates the left channel with a cosine and a sine of the probed frequency, a single
        // Fourier bin. Taking the length of the pair makes the result independent of the
        // oscillators' phases.
        double re = 0.0, im = 0.0;
        auto* left = buffer.getReadPointer (0);
        for (int i = 0; i < 44100; ++i)
        {
            re += left[i] * std::cos (juce::MathConstants<double>::twoPi * hz * i / rate);
            im += left[i] * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        }
        return std::hypot (re, im);
    };

    EXPECT_GT (energyAt (440.0), 20.0 * energyAt (415.0));
    EXPECT_GT (energyAt (440.0), 20.0 * energyAt (466.0));
}

TEST (PianoAudioSource, RendersQueuedEventsOnlyWhenPrepared)
{
    PianoAudioSource source;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // A stray sample that must be gone afterwards, which tells a cleared buffer from one merely
    // left alone.
    buffer.setSample (0, 10, 1.0f);

    EXPECT_TRUE (source.queueEvent (juce::MidiMessage::noteOn (1, 60, 1.0f)));
    source.getNextAudioBlock ({ &buffer, 0, 256 });
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f) << "not prepared: cleared and silent";
    EXPECT_EQ (source.getNumQueuedEvents(), 1);

    // The note queued before preparation is still waiting, so the next block both sounds and
    // empties the queue.
    source.prepareToPlay (256, rate);
    source.getNextAudioBlock ({ &buffer, 0, 256 });
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (source.getNumQueuedEvents(), 0);

    // No block is pulled from here on, so nothing drains the queue: exactly queueCapacity events
    // fit and the next one is refused.
    for (int i = 0; i < PianoAudioSource::queueCapacity; ++i)
        EXPECT_TRUE (source.queueEvent (juce::MidiMessage::noteOff (1, 60)));
    EXPECT_FALSE (source.queueEvent (juce::MidiMessage::noteOff (1, 60))) << "bounded queue";
}

// The voices' envelope renders whole stages at a time; its values are the framework's ADSR's,
// sample for sample, whatever the block sizes and wherever the note ends.
TEST (SuperSynthEnvelope, GivesTheFrameworksEnvelopeValueForValue)
{
    // noteOffAt is a sample position. An attack of 0.005 s lasts about 220 samples, so 100 falls
    // inside it, while 13000 falls inside the 0.6 s decay that follows.
    const struct
    {
        juce::ADSR::Parameters parameters;
        int noteOffAt;
    } cases[] = {
        { { 0.005f, 0.6f, 0.1f, 0.4f }, 13000 }, // the export's, released in the decay
        { { 0.005f, 0.6f, 0.1f, 0.4f }, 100 },   // released in the attack
        { { 0.1f, 0.3f, 0.3f, 0.2f }, 30000 },   // released while sustaining
        { { 0.0f, 0.0f, 0.5f, 0.0f }, 700 },     // no stages but sustain
        { { 0.0f, 0.2f, 0.0f, 0.1f }, 20000 },   // decays to silence
    };

    for (const auto& c : cases)
    {
        juce::ADSR reference;
        SuperSynthEnvelope envelope;
        reference.setSampleRate (rate);
        envelope.setSampleRate (rate);
        reference.setParameters (c.parameters);
        envelope.setParameters (c.parameters);
        reference.noteOn();
        envelope.noteOn();

        std::vector<float> block (997);
        int at = 0;

        for (int round = 0; round < 150; ++round)
        {
            // Gives uneven sizes from 1 to 997 (1, 390, 779, 171 and so on), which never exceed
            // the block vector.
            const auto n = 1 + (round * 389) % 997;

            if (at <= c.noteOffAt && c.noteOffAt < at + n)
            {
                // The note-off lands between two blocks, as the synthesiser splits at events.
                const auto before = c.noteOffAt - at;
                envelope.render (block.data(), before);

                for (int i = 0; i < before; ++i)
                    ASSERT_EQ (block[(size_t) i], reference.getNextSample()) << "sample " << at + i;

                at += before;
                reference.noteOff();
                envelope.noteOff();
                continue;
            }

            envelope.render (block.data(), n);

            // getNextSample advances the reference, so it must be called exactly once per rendered
            // sample. ASSERT stops at the first mismatch, since one slip would make the samples
            // after it differ too.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (block[(size_t) i], reference.getNextSample()) << "sample " << at + i;

            at += n;
            EXPECT_EQ (envelope.isActive(), reference.isActive());
        }
    }
}
