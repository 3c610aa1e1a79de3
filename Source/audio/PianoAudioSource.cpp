/*
 * Queues short MIDI messages and, at the next audio block, feeds them to the synthesiser, which
 * renders into the caller's region. Until prepareToPlay() has run, a block is silence and queued
 * events stay queued.
 */
#include "PianoAudioSource.h"

PianoAudioSource::PianoAudioSource() = default;
PianoAudioSource::~PianoAudioSource() = default;

void PianoAudioSource::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    prepared = true;
    sampleRate = newSampleRate;
    blockSize = samplesPerBlockExpected;
    synth.prepareToPlay (samplesPerBlockExpected, newSampleRate);
    pendingMidi.ensureSize ((size_t) queueCapacity * 8);
}

void PianoAudioSource::releaseResources()
{
    prepared = false;
}

bool PianoAudioSource::queueEvent (const juce::MidiMessage& message) noexcept
{
    const auto size = message.getRawDataSize();

    if (queuedEvents >= queueCapacity || size <= 0 || size > 3)
        return false;

    auto& slot = queue[(size_t) queuedEvents++];
    slot.size = size;
    std::copy (message.getRawData(), message.getRawData() + size, slot.bytes);
    return true;
}

void PianoAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();

    if (! prepared || info.buffer == nullptr)
        return;

    pendingMidi.clear();

    // Events get sample position 0, so what was queued since the last block takes effect at this
    // block's beginning.
    for (int i = 0; i < queuedEvents; ++i)
        pendingMidi.addEvent (queue[(size_t) i].bytes, queue[(size_t) i].size, 0);

    queuedEvents = 0;

    // This buffer refers to the caller's memory from startSample on, so the synth writes in place
    // with no copy.
    juce::AudioBuffer<float> region (info.buffer->getArrayOfWritePointers(),
                                     info.buffer->getNumChannels(),
                                     info.startSample,
                                     info.numSamples);
    synth.process (region, pendingMidi);
}
