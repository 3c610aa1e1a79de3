#pragma once

#include "PluginSandbox.h"

#include <atomic>
#include <memory>
#include <vector>

class PluginManager;

/** One track's ordered chain of built-in effects.

    Edits run on the message thread; processAudio() runs on the audio thread. An edit builds the
    new order outside the chain's lock and only swaps it in under the lock; effects that leave the
    chain are destroyed after the swap, on the editing thread. The audio thread only tries the lock
    and, when a swap holds it, passes that block through unchanged (and counts it): the chain
    processes the whole mix, so a missed block must never blank it.
*/
class PluginChain
{
public:
    PluginChain();
    ~PluginChain();

    void clear();

    /** Appends an effect made by the registry; its index, or −1 for no registry or an unknown name.
        The effect is prepared before the audio thread can see it: at the chain's rate when the
        chain is prepared, else at the given rate and block size when both are positive. */
    int addPlugin (const juce::String& name, PluginManager* registry, double sampleRate = 0.0, int blockSize = 0);
    bool removePlugin (int index);
    bool movePlugin (int fromIndex, int toIndex);

    PluginSandbox* getPlugin (int index) const;
    int getNumPlugins() const { return (int) plugins.size(); }

    /** Prepares every effect; true when all of them succeeded (an empty chain counts as success). */
    bool initialize (double sampleRate, int blockSize);
    bool isInitialized() const { return initialized; }
    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

    /** Audio thread: runs every prepared effect in order, in place. */
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Blocks the audio thread passed through unprocessed because an edit held the lock. */
    int getNumBypassedBlocks() const { return bypassedBlocks.load(); }

    void reset();

    /** {"plugins": [{"name": ..., "state": {...}}, ...]} in chain order. */
    juce::var getState (PluginManager* registry) const;

    /** Rebuilds the chain from such a state; unknown names are skipped with their state. A null
        registry or a value that is not an object leaves the chain as it was. */
    void setState (const juce::var& state, PluginManager* registry);

private:
    using Sandboxes = std::vector<std::unique_ptr<PluginSandbox>>;

    /** Swaps the audio thread's view for the current order. */
    void publish();

    Sandboxes plugins;                      // message thread only
    std::vector<PluginSandbox*> processing; // the audio thread's view, swapped under processLock
    juce::CriticalSection processLock;
    std::atomic<int> bypassedBlocks { 0 };
    bool initialized = false;
    double sampleRate = 44100.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginChain)
};
