/*
 * Owns one effect chain per track in a map, while the playback engine is handed raw pointers
 * through install(). Because of that split, a chain leaves the engine before the map lets go of
 * it, both in clear() and when a restored member replaces an earlier one. Saving turns the map
 * into an object keyed by track number; restoring parses the keys back and builds new chains from
 * the values.
 */
#include "PluginChainStore.h"

#include "audio/AudioPlaybackManager.h"

PluginChainStore::PluginChainStore (PluginManager& pluginRegistry, AudioPlaybackManager& playbackEngine)
    : registry (pluginRegistry),
      engine (playbackEngine)
{
}

PluginChainStore::~PluginChainStore()
{
    clear();
}

void PluginChainStore::install (int track, PluginChain* chain)
{
    engine.setPluginChainForTrack (track, chain);
}

PluginChain* PluginChainStore::getOrCreateChain (int track)
{
    if (track < 0)
        return nullptr;

    // operator[] inserts an empty slot for a new track, and it is filled just below, so the loops
    // over the map can dereference each entry without a null check.
    auto& slot = chains[track];

    if (slot == nullptr)
    {
        slot = std::make_unique<PluginChain>();
        install (track, slot.get());
    }

    return slot.get();
}

PluginChain* PluginChainStore::getChain (int track) const
{
    const auto found = chains.find (track);
    return found != chains.end() ? found->second.get() : nullptr;
}

// An engine entry is withdrawn only when it still points at this store's chain, so another chain
// set for the same track stays in place.
void PluginChainStore::clear()
{
    // Out of the engine first, so the audio thread lets go before a chain is deleted.
    for (auto& entry : chains)
        if (engine.getPluginChainForTrack (entry.first) == entry.second.get())
            install (entry.first, nullptr);

    chains.clear();
}

void PluginChainStore::prepare (double sampleRate, int blockSize)
{
    for (auto& entry : chains)
    {
        // Without a positive rate and block size the chains keep their present preparation, but
        // they are still installed again.
        if (sampleRate > 0.0 && blockSize > 0)
            entry.second->initialize (sampleRate, blockSize);

        install (entry.first, entry.second.get());
    }
}

juce::var PluginChainStore::toJson() const
{
    auto* section = new juce::DynamicObject();

    for (auto& entry : chains) // std::map: ascending track order
        section->setProperty (juce::String (entry.first), entry.second->getState (&registry));

    return juce::var (section);
}

bool PluginChainStore::restoreFromJson (const juce::var& section)
{
    auto* object = section.getDynamicObject();

    if (object == nullptr)
        return false;

    if (object->getProperties().isEmpty())
    {
        juce::Logger::writeToLog ("PLUGIN SYNC: Preserving VST tracks - pluginChains is empty in project data");
        return false;
    }

    // From here the old chains are gone, even if the loop then skips each member as unusable; the
    // result is still true.
    clear();

    for (auto& member : object->getProperties())
    {
        const auto track = member.name.toString().getIntValue();

        if (track < 0 || member.value.getDynamicObject() == nullptr)
            continue;

        auto chain = std::make_unique<PluginChain>();
        // The state is loaded before install(), so the engine first meets the chain with its
        // effects in place.
        chain->setState (member.value, &registry);

        // A later member with the same track (1 and 01) replaces the earlier one.
        if (auto existing = chains.find (track); existing != chains.end())
        {
            install (track, nullptr);
            chains.erase (existing);
        }

        // Taken before the move, which leaves the local pointer null.
        auto* raw = chain.get();
        chains[track] = std::move (chain);
        install (track, raw);
    }

    return true;
}
