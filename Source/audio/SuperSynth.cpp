/*
 * Turns note messages into sound with a fixed pool of voices. prepareToPlay() fills the pool;
 * until then its pointers are null, and note handling and rendering return early. Messages only
 * change the state of voices, while render() lets each active one add its samples onto what the
 * buffer already holds.
 */
#include "SuperSynth.h"

SuperSynth::SuperSynth() = default;
SuperSynth::~SuperSynth() = default;

void SuperSynth::prepareToPlay (int newBlockSize, double sampleRate)
{
    // render() pushes at most maxVoices pointers after a clear, so this capacity keeps it from
    // allocating.
    activeVoices.reserve (maxVoices);
    // At least 1, because render() advances by this size and would never finish with 0.
    blockSize = juce::jmax (1, newBlockSize);
    envelopeScratch.calloc ((size_t) blockSize);

    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i] = std::make_unique<SuperSynthVoice> (sampleRate);

        // Neighbouring seeds give each voice its own phases, yet the same ones on every run: seed
        // 100 gives voice 3 the seed 103.
        if (randomSeed.has_value())
            voices[i]->setRandomSeed (*randomSeed + (juce::int64) i);
    }
}

void SuperSynth::handleMidiMessage (const juce::MidiMessage& message, int owner)
{
    if (! isPrepared())
        return;

    if (message.isNoteOn())
    {
        for (auto& voice : voices)
        {
            if (! voice->isActive())
            {
                voice->startNote (message.getNoteNumber(), detune, envelopeParameters, owner);
                return;
            }
        }

        return; // every voice is busy: the note is dropped
    }

    if (message.isNoteOff())
    {
        // The loop runs on after a match, since repeated note-ons of one pitch each take a voice
        // of their own.
        for (auto& voice : voices)
            if (voice->isActive() && voice->getNote() == message.getNoteNumber() && voice->getOwner() == owner)
                voice->stopNote();
    }
}

void SuperSynth::allNotesOff()
{
    if (! isPrepared())
        return;

    for (auto& voice : voices)
        if (voice->isActive())
            voice->stopNote();
}

void SuperSynth::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! isPrepared())
        return;

    for (const auto metadata : midi)
        handleMidiMessage (metadata.getMessage());

    render (buffer, 0, buffer.getNumSamples());
}

void SuperSynth::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! isPrepared() || buffer.getNumChannels() == 0)
        return;

    // The start is clamped first because the length limit depends on it: in a 512-sample buffer,
    // start 500 and length 100 become 500 and 12.
    startSample = juce::jlimit (0, buffer.getNumSamples(), startSample);
    numSamples = juce::jlimit (0, buffer.getNumSamples() - startSample, numSamples);

    activeVoices.clear();

    for (auto& voice : voices)
        if (voice->isActive())
            activeVoices.push_back (voice.get());

    const auto chunkSize = blockSize;
    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    // The voices step in chunks of the prepared block (their phases are taken at each chunk's
    // start), so longer requests give the same samples as blocks of that size would.
    for (int done = 0; done < numSamples;)
    {
        // No chunk may exceed blockSize, the length of envelopeScratch: 1000 samples at a block of
        // 512 run as 512 and 488.
        const auto chunk = juce::jmin (chunkSize, numSamples - done);

        for (auto* voice : activeVoices)
            voice->addTo (left + done, right != nullptr ? right + done : nullptr, envelopeScratch.get(), chunk);

        done += chunk;
    }

    activeVoices.clear();
}

int SuperSynth::getNumActiveVoices() const
{
    int count = 0;

    for (auto& voice : voices)
        if (voice != nullptr && voice->isActive())
            ++count;

    return count;
}

const SuperSynthVoice* SuperSynth::getVoice (int index) const
{
    return juce::isPositiveAndBelow (index, maxVoices) ? voices[(size_t) index].get() : nullptr;
}
