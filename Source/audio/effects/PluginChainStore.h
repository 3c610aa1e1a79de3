#pragma once

#include "PluginChain.h"
#include "PluginManager.h"

#include <map>
#include <memory>

class AudioPlaybackManager;

/** The workspace's own store of built-in effect chains, one per track, and the project
    document's "pluginChains" section.

    Every chain it holds is installed in the playback engine at once (the engine prepares it at the
    device's rate when the device starts), and every chain it holds is saved, whatever its track and
    whether or not a device ever started. Message thread.
*/
class PluginChainStore
{
public:
    PluginChainStore (PluginManager& registry, AudioPlaybackManager& engine);
    ~PluginChainStore();

    /** The track's chain, created and installed on first use. */
    PluginChain* getOrCreateChain (int track);
    PluginChain* getChain (int track) const;
    int getNumChains() const { return (int) chains.size(); }

    /** Removes every chain from the engine and deletes it. */
    void clear();

    /** Device start: prepares every chain at the device's rate and installs it again. */
    void prepare (double sampleRate, int blockSize);

    /** {"<track>": <effect chain state>, ...} for every track that has a chain, ascending. */
    juce::var toJson() const;

    /** Restores a "pluginChains" section: a non-object is ignored; an empty object changes nothing
        (returns false); otherwise every chain is replaced by the section's and true is returned
        (the caller then also clears the plug-in engine's tracks). */
    bool restoreFromJson (const juce::var& section);

private:
    void install (int track, PluginChain* chain);

    PluginManager& registry;
    AudioPlaybackManager& engine;
    std::map<int, std::unique_ptr<PluginChain>> chains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginChainStore)
};
