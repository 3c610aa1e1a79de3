#include "VSTIntegrationManager.h"

namespace lumivard
{
VSTIntegrationManager::VSTIntegrationManager()
    : engine (std::make_unique<SessionAudioEngine>())
{
}

VSTIntegrationManager::~VSTIntegrationManager() = default;

void VSTIntegrationManager::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    engine->prepareToPlay (newSampleRate, newBlockSize);
    prepared = true;
}

void VSTIntegrationManager::releaseResources()
{
    if (! prepared)
        return;

    engine->releaseResources();
    prepared = false;
}

SessionTrack* VSTIntegrationManager::createTrack (int trackIndex)
{
    if (auto* existing = getTrack (trackIndex))
        return existing;

    const auto id = nextTrackId++;
    auto* track = engine->createTrack (id);

    if (track != nullptr)
    {
        indexToId[trackIndex] = id;
        idToIndex[id] = trackIndex;
    }

    return track;
}

SessionTrack* VSTIntegrationManager::getTrack (int trackIndex)
{
    const auto it = indexToId.find (trackIndex);
    return it != indexToId.end() ? engine->getTrack (it->second) : nullptr;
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

void VSTIntegrationManager::clearAllTracks()
{
    indexToId.clear();
    idToIndex.clear();
    keptTracks.clear();
    nextTrackId = 1;
    juce::Logger::writeToLog ("VSTIntegrationManager: Cleared all tracks");
}

int VSTIntegrationManager::getPluginCount (int trackIndex) const
{
    const auto it = indexToId.find (trackIndex);

    if (it == indexToId.end())
        return 0;

    const auto* track = engine->getTrack (it->second);

    if (track == nullptr)
        return 0;

    return (int) std::count_if (track->getSlots().begin(), track->getSlots().end(), [] (const PluginSlot& slot) { return slot.nodeId != 0; });
}

juce::var VSTIntegrationManager::serializeVSTPluginsToJson() const
{
    auto* section = new juce::DynamicObject();

    for (const auto& [index, slots] : keptTracks)
        section->setProperty (juce::String (index), slots);

    return juce::var (section);
}

void VSTIntegrationManager::deserializeVSTPluginsFromJson (const juce::var& section)
{
    auto* object = section.getDynamicObject();

    if (! section.isObject() || section.isArray())
    {
        juce::Logger::writeToLog ("VST3: deserializeVSTPluginsFromJson - invalid data (not an object)");
        return;
    }

    if (object == nullptr)
    {
        juce::Logger::writeToLog ("VST3: deserializeVSTPluginsFromJson - invalid data (null object)");
        return;
    }

    if (sampleRate <= 0.0 || blockSize <= 0)
    {
        juce::Logger::writeToLog ("VST3: deserializeVSTPluginsFromJson - engine not prepared, using defaults");
        prepareToPlay (48000.0, 512);
    }

    for (const auto& property : object->getProperties())
    {
        const auto index = property.name.toString().getIntValue();

        if (index < 0 || ! property.value.isArray())
            continue;

        if (createTrack (index) == nullptr)
        {
            juce::Logger::writeToLog ("VST3: deserializeVSTPluginsFromJson - failed to create/get track " + juce::String (index));
            continue;
        }

        // Without a catalogue the slots cannot be filled; they are kept for the next save.
        keptTracks[index] = juce::JSON::parse (juce::JSON::toString (property.value));

        for (const auto& element : *property.value.getArray())
            if (const auto id = element["pluginTypeId"].toString(); id.isNotEmpty())
                juce::Logger::writeToLog ("VST3: deserializeVSTPluginsFromJson - plugin still not found after scan: " + id);
    }

    juce::Logger::writeToLog ("VST3: deserializeVSTPluginsFromJson completed");
}
} // namespace lumivard
