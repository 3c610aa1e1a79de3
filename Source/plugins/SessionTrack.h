#pragma once

#include "PluginParameterListener.h"
#include "PluginSlot.h"
#include "RetiredPlugins.h"
#include "SlotProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lumivard
{
/** One mixer track's chain of hosted plug-ins: an ordered list of slots (slot index = position)
    whose plug-ins live as nodes of the engine's processor graph.

    Every change runs on the message thread under the engine lock; the audio thread reads the slots
    under it too. A plug-in that leaves the graph is retired, not destroyed: the audio thread may be
    running it outside the lock. Every call into a plug-in is guarded (callPlugin). */
class SessionTrack
{
public:
    using SlotParameterCallback = std::function<void (size_t slotIndex, int parameterIndex, float value)>;
    using PluginRemovalHook = std::function<void (juce::AudioProcessor&)>;
    using SlotGestureCallback = std::function<void (size_t slotIndex)>;
    using PluginPreparer = std::function<void (juce::AudioProcessor&, SlotHealth&)>;

    /** Chains are bounded: slot indices come from project files and from peers. */
    static constexpr size_t maxSlots = 64;

    SessionTrack (juce::uint64 trackId, juce::AudioProcessorGraph& graph, const juce::CriticalSection& engineLock, RetiredPlugins& retiredPlugins);

    /** A track with locks of its own, for a graph that no engine owns. */
    SessionTrack (juce::uint64 trackId, juce::AudioProcessorGraph& graph);
    ~SessionTrack();

    juce::uint64 getTrackId() const noexcept { return trackId; }

    std::vector<PluginSlot>& getSlots() noexcept { return slots; }
    const std::vector<PluginSlot>& getSlots() const noexcept { return slots; }

    /** Null outside the chain. */
    PluginSlot* getSlot (size_t slotIndex);

    /** The slot's bypass flag, read under the engine lock: the audio thread sets it (the real-time queue). */
    bool isBypassed (size_t slotIndex) const;

    /** Grows the chain with empty slots so that the index exists; false past the bound. */
    bool ensureSlot (size_t slotIndex);

    /** Puts a plug-in into a slot (the graph takes ownership), prepared by the preparer first. A
        plug-in already in that slot is removed first. False without an instance, past the bound or
        when the graph refuses it (nothing of it is left in the graph then). Whatever is slow (the
        plug-in's state, its preparation) is done before: the engine lock is held only to swap the
        node in. A plug-in that throws while it is prepared joins the chain failed: it passes the mix
        through, as the peers' copies of it do. */
    bool addPluginAt (const juce::String& pluginTypeId, size_t slotIndex, std::unique_ptr<juce::AudioPluginInstance> instance);

    void removePluginAt (size_t slotIndex);

    /** Removes the slot's plug-in and leaves the slot empty in its place (later slots keep theirs). */
    void emptySlot (size_t slotIndex);

    /** Removes the plug-ins of the slots from the index on and the slots themselves. */
    void truncate (size_t slotCount);
    void movePlugin (size_t fromIndex, size_t toIndex);
    void rebuildConnections();

    void setSlotParameterCallback (SlotParameterCallback callback) { slotParameterCallback = std::move (callback); }

    /** Message thread: a user's gesture in a slot plug-in's editor has ended. Set before plug-ins
        are added: listeners take it when they are attached. */
    void setSlotGestureCallback (SlotGestureCallback callback) { slotGestureCallback = std::move (callback); }

    /** Prepares each plug-in that joins the chain (the engine's format); none: not prepared. */
    void setPluginPreparer (PluginPreparer preparer) { pluginPreparer = std::move (preparer); }

    /** Called on the message thread before a slot's plug-in leaves the graph (editors close then). */
    void setPluginRemovalHook (PluginRemovalHook hook) { pluginRemovalHook = std::move (hook); }

    void attachParameterListener (size_t slotIndex, juce::AudioProcessor* processor);
    void detachParameterListener (size_t slotIndex);

    /** Asks each slot's plug-in for its state. One that throws keeps the state it had (the one read
        from a document or last saved; none otherwise), as does one that could not read the state a
        document gave it. */
    void saveStates();

    /** Gives each slot with a saved state that state. Outside the engine lock: a plug-in's state
        handling is safe against its own processing (VST3 asks that of plug-ins), and a large state
        must not hold up the audio thread. A plug-in that throws keeps the state it has. */
    void restoreStates();

    /** Audio thread: every occupied slot that is neither bypassed nor failed in order, in place,
        through the slot processor. True when the track has a slot. */
    bool processAudioBuffer (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, SlotProcessor& processor);

    /** The slot's plug-in, or null when the slot is empty or its node is gone. */
    juce::AudioPluginInstance* getPluginInstance (size_t slotIndex) const;

    /** Re-binds slots whose node is gone (and empty slots that still name a plug-in) to a graph node
        whose processor name matches the identifier's name part; logs each step. */
    void clearStaleSlots();

    /** Removes every plug-in of the track (the engine's removeTrack). */
    void removeAllPlugins();

private:
    juce::AudioProcessor* processorOf (const PluginSlot& slot) const;

    /** Takes the slot's node out of the graph and retires it with the slot's health (engine lock held). */
    void takeNodeOf (PluginSlot& slot);
    /** Tells the removal hook (before the slot's plug-in goes) that it is about to go. */
    void announceRemoval (size_t slotIndex);
    void reattachListenersFrom (size_t firstChanged);

    const juce::uint64 trackId;
    juce::AudioProcessorGraph& graph;
    juce::CriticalSection ownLock, ownProcessingLock;
    const juce::CriticalSection& lock;
    std::unique_ptr<RetiredPlugins> ownRetired;
    RetiredPlugins& retired;
    std::vector<PluginSlot> slots;
    SlotParameterCallback slotParameterCallback;
    SlotGestureCallback slotGestureCallback;
    PluginRemovalHook pluginRemovalHook;
    PluginPreparer pluginPreparer;
    std::map<size_t, std::unique_ptr<PluginParameterListener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionTrack)
};
} // namespace lumivard
