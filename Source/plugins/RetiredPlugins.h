#pragma once

#include "PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace lumivard
{
/** Plug-ins that left the graph while the audio thread may still be running them. The audio thread
    runs a block's plug-ins outside the engine lock, holding only the processing lock; a plug-in
    removed meanwhile (with its slot's health) is kept here and destroyed on the message thread once
    no block runs, so that a slow block never holds up an edit and never outlives its plug-in.
    Message thread only. */
class RetiredPlugins
{
public:
    explicit RetiredPlugins (const juce::CriticalSection& processingLock);

    /** Everything still kept is destroyed: no block may run any more. */
    ~RetiredPlugins();

    void retire (juce::AudioProcessorGraph::Node::Ptr node, std::shared_ptr<SlotHealth> health);

    /** Destroys what was retired unless a block is running; the engine's timer calls it again. */
    void collect();

    size_t size() const noexcept { return retired.size(); }

private:
    struct Retired
    {
        juce::AudioProcessorGraph::Node::Ptr node;
        std::shared_ptr<SlotHealth> health;
    };

    const juce::CriticalSection& processing;
    std::vector<Retired> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RetiredPlugins)
};

/** Collects the retired plug-ins when it goes out of scope: declared before a lock, after it is released. */
struct CollectRetiredAtEnd
{
    RetiredPlugins& plugins;
    ~CollectRetiredAtEnd() { plugins.collect(); }
};
} // namespace lumivard
