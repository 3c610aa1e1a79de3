#include "VSTIntegrationManager.h"

namespace lumivard
{
VSTIntegrationManager::VSTIntegrationManager() = default;

VSTIntegrationManager::~VSTIntegrationManager()
{
    releaseResources();
}

void VSTIntegrationManager::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    engine.prepareToPlay (newSampleRate, newBlockSize);
    prepared = true;
}

void VSTIntegrationManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! prepared.load())
        return;

    engine.processBlock (buffer, midi);
}

void VSTIntegrationManager::releaseResources()
{
    if (! prepared.exchange (false))
        return;

    engine.releaseResources();
}

SessionTrack* VSTIntegrationManager::createTrack (int trackIndex)
{
    if (const auto it = indexToId.find (trackIndex); it != indexToId.end())
        return engine.getTrack (it->second);

    const auto id = nextTrackId;
    auto* track = engine.createTrack (id);

    if (track == nullptr)
        return nullptr;

    ++nextTrackId;
    indexToId[trackIndex] = id;
    idToIndex[id] = trackIndex;
    return track;
}

SessionTrack* VSTIntegrationManager::getTrack (int trackIndex)
{
    const auto it = indexToId.find (trackIndex);
    return it != indexToId.end() ? engine.getTrack (it->second) : nullptr;
}

juce::uint64 VSTIntegrationManager::getTrackIdForIndex (int trackIndex) const
{
    const auto it = indexToId.find (trackIndex);
    return it != indexToId.end() ? it->second : 0;
}

int VSTIntegrationManager::getTrackIndexForId (juce::uint64 trackId) const
{
    const auto it = idToIndex.find (trackId);
    return it != idToIndex.end() ? it->second : -1;
}
} // namespace lumivard
