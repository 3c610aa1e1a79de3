#include "SuperSynth.h"

SuperSynth::SuperSynth() = default;
SuperSynth::~SuperSynth() = default;

void SuperSynth::prepareToPlay (int blockSize, double sampleRate)
{
    activeVoices.reserve (maxVoices);

    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i] = std::make_unique<SuperSynthVoice> (sampleRate, blockSize);

        if (randomSeed.has_value())
            voices[i]->setRandomSeed (*randomSeed + (juce::int64) i);
    }
}

void SuperSynth::handleMidiMessage (const juce::MidiMessage& message)
{
    if (! isPrepared())
        return;

    if (message.isNoteOn())
    {
        for (auto& voice : voices)
        {
            if (! voice->isActive())
            {
                voice->startNote (message.getNoteNumber(), detune, envelopeParameters);
                return;
            }
        }

        return; // every voice is busy: the note is dropped
    }

    if (message.isNoteOff())
    {
        for (auto& voice : voices)
            if (voice->isActive() && voice->getNote() == message.getNoteNumber())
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

    startSample = juce::jlimit (0, buffer.getNumSamples(), startSample);
    numSamples = juce::jlimit (0, buffer.getNumSamples() - startSample, numSamples);

    activeVoices.clear();

    for (auto& voice : voices)
        if (voice->isActive())
            activeVoices.push_back (voice.get());

    const auto chunkSize = voices[0]->getMaxBlockSize();
    const auto stereo = buffer.getNumChannels() > 1;

    // The voices' buffers hold one prepared block; longer requests render in consecutive chunks so
    // the caller gets exactly the samples asked for.
    for (int done = 0; done < numSamples;)
    {
        const auto chunk = juce::jmin (chunkSize, numSamples - done);

        for (auto* voice : activeVoices)
        {
            voice->run (chunk);
            buffer.addFrom (0, startSample + done, voice->getBuffer(), 0, 0, chunk);

            if (stereo)
                buffer.addFrom (1, startSample + done, voice->getBuffer(), 1, 0, chunk);
        }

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
