#include "SessionAudioEngine.h"

namespace lumivard
{
SessionAudioEngine::SessionAudioEngine() = default;

SessionAudioEngine::~SessionAudioEngine()
{
    tracks.clear();
    graph.clear();
}

SessionTrack* SessionAudioEngine::createTrack (juce::uint64 trackId)
{
    auto& track = tracks[trackId];
    track = std::make_unique<SessionTrack> (trackId, graph);
    return track.get();
}

SessionTrack* SessionAudioEngine::getTrack (juce::uint64 trackId)
{
    const auto found = tracks.find (trackId);
    return found != tracks.end() ? found->second.get() : nullptr;
}

void SessionAudioEngine::setPluginParameter (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value)
{
    auto* track = getTrack (trackId);

    if (track == nullptr)
        return;

    auto* slot = track->getSlot (slotIndex);

    if (slot == nullptr || slot->nodeId == 0)
        return;

    auto* node = graph.getNodeForId (juce::AudioProcessorGraph::NodeID (slot->nodeId));

    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    const auto& parameters = node->getProcessor()->getParameters();

    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()) || parameters[parameterIndex] == nullptr)
        return;

    parameters[parameterIndex]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

void SessionAudioEngine::prepareToPlay (double sampleRate, int blockSize)
{
    graph.setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, blockSize);
    graph.prepareToPlay (sampleRate, blockSize);
}

void SessionAudioEngine::releaseResources()
{
    graph.releaseResources();
}
} // namespace lumivard
