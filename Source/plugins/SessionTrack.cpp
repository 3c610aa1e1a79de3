/*
 * Keeps a mixer track's slot list, the nodes those slots own in the shared graph and the parameter
 * listeners keyed by slot index in step with one another. Adding or removing a plug-in runs in a
 * fixed order: the removal hook outside the lock, then under it the listener, the node, the slot
 * entry and at last the graph connections. Slots refer to plug-ins by node id, with 0 for none,
 * and processorOf turns that id into a processor on each use. Audio does not follow the
 * connections: processAudioBuffer walks the slots in order. Nodes taken out go to the retired
 * list, which is collected once the lock is free.
 */
#include "SessionTrack.h"

namespace lumivard
{
namespace
{
    using NodeID = juce::AudioProcessorGraph::NodeID;

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    /** The identifier's name part matches a processor name as the slot repair needs it. */
    bool nameMatches (const juce::String& identifier, const juce::String& processorName)
    {
        const auto parts = juce::StringArray::fromTokens (identifier, "-", {});

        if (parts.size() > 1)
        {
            const auto& namePart = parts[1];

            if (processorName.contains (namePart) || namePart.contains (processorName))
                return true;
        }

        return processorName == identifier || identifier.contains (processorName);
    }
} // namespace

SessionTrack::SessionTrack (juce::uint64 id, juce::AudioProcessorGraph& processorGraph, const juce::CriticalSection& engineLock, RetiredPlugins& retiredPlugins)
    : trackId (id), graph (processorGraph), lock (engineLock), retired (retiredPlugins)
{
}

// The members are initialised in the order the header declares them, so ownLock and
// ownProcessingLock must stay above lock, ownRetired and retired there; otherwise the references
// would be bound through members that do not exist yet.
SessionTrack::SessionTrack (juce::uint64 id, juce::AudioProcessorGraph& processorGraph)
    : trackId (id), graph (processorGraph), lock (ownLock), ownRetired (std::make_unique<RetiredPlugins> (ownProcessingLock)), retired (*ownRetired)
{
}

// The listeners' callbacks capture this track, so they go before the rest of it does. Nodes still
// in the graph stay there; removeAllPlugins is what takes them out.
SessionTrack::~SessionTrack()
{
    const juce::ScopedLock sl (lock);
    listeners.clear();
}

PluginSlot* SessionTrack::getSlot (size_t slotIndex)
{
    return slotIndex < slots.size() ? &slots[slotIndex] : nullptr;
}

// An index past the end reads as not bypassed.
bool SessionTrack::isBypassed (size_t slotIndex) const
{
    const juce::ScopedLock sl (lock);
    return slotIndex < slots.size() && slots[slotIndex].bypassed;
}

bool SessionTrack::ensureSlot (size_t slotIndex)
{
    if (slotIndex >= maxSlots)
    {
        log ("VST3: ensureSlot(" + juce::String ((juce::uint64) slotIndex) + ") refused: a chain holds at most "
             + juce::String ((int) maxSlots) + " slots");
        return false;
    }

    // The size can be read without the lock because the message thread alone changes it. The
    // resize needs the lock: it may move the whole array while the audio thread reads it. Index 3
    // on an empty chain gives four slots, all of them empty. Growing also invalidates any slot
    // pointer that getSlot handed out earlier.
    if (slots.size() <= slotIndex)
    {
        const juce::ScopedLock sl (lock);
        slots.resize (slotIndex + 1);
    }

    return true;
}

juce::AudioProcessor* SessionTrack::processorOf (const PluginSlot& slot) const
{
    if (slot.nodeId == 0)
        return nullptr;

    if (auto* node = graph.getNodeForId (NodeID (slot.nodeId)))
        return node->getProcessor();

    return nullptr;
}

// The node pointer is reference counted, so the plug-in outlives its removal from the graph and
// passes to the retired list together with its health. The parameter listener must be detached
// before this call, while the slot still leads to its plug-in. The type id, the state and the
// flags of the slot are left for the caller to deal with.
void SessionTrack::takeNodeOf (PluginSlot& slot)
{
    juce::AudioProcessorGraph::Node::Ptr node;

    if (slot.nodeId != 0)
        node = graph.removeNode (NodeID (slot.nodeId), juce::AudioProcessorGraph::UpdateKind::sync);

    retired.retire (std::move (node), std::move (slot.health));
    slot.nodeId = 0;
    slot.health.reset();
}

bool SessionTrack::addPluginAt (const juce::String& pluginTypeId, size_t slotIndex, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    log ("VST3: SessionTrack::addPluginAt called - trackId=" + juce::String (trackId) + ", slotIndex=" + juce::String ((juce::uint64) slotIndex));

    if (instance == nullptr)
    {
        log ("VST3: addPluginAt failed: null instance");
        return false;
    }

    log ("VST3: ensureSlot(" + juce::String ((juce::uint64) slotIndex) + ")");

    if (! ensureSlot (slotIndex))
    {
        log ("VST3: addPluginAt failed: slot index out of range");
        return false;
    }

    // A plug-in already in the slot leaves first: its editors close, its listener goes, its node goes.
    if (auto* previous = processorOf (slots[slotIndex]); previous != nullptr && pluginRemovalHook)
        pluginRemovalHook (*previous);

    // A new health record for each plug-in, so that a failure of the one that was in the slot is
    // not held against its successor.
    auto health = std::make_shared<SlotHealth>();

    if (pluginPreparer)
        pluginPreparer (*instance, *health);

    // The unique_ptr is emptied by the move into addNode, so this raw address is what identifies
    // the plug-in if addNode throws.
    auto* processor = instance.get();
    const CollectRetiredAtEnd collect { retired }; // after the lock is released
    const juce::ScopedLock sl (lock);

    if (slots[slotIndex].nodeId != 0)
    {
        log ("VST3: addPluginAt - slot " + juce::String ((juce::uint64) slotIndex) + " is occupied, removing its plugin first");
        detachParameterListener (slotIndex);
        takeNodeOf (slots[slotIndex]);
    }

    log ("VST3: Calling graph.addNode...");
    juce::AudioProcessorGraph::Node::Ptr node;

    if (! callPlugin ([&] { node = graph.addNode (std::move (instance), {}, juce::AudioProcessorGraph::UpdateKind::sync); }))
    {
        // The node may be in the graph already when the exception left addNode: nothing of it stays.
        log ("VST3: Exception in graph.addNode");

        for (auto* orphan : graph.getNodes())
        {
            if (orphan->getProcessor() == processor)
            {
                retired.retire (graph.removeNode (orphan->nodeID, juce::AudioProcessorGraph::UpdateKind::sync), nullptr);
                // Removing a node changes the very array this loop walks, so the loop must end
                // here.
                break;
            }
        }

        return false;
    }

    if (node == nullptr)
    {
        log ("VST3: addPluginAt failed: graph.addNode returned null");
        return false;
    }

    log ("VST3: graph.addNode succeeded, nodeId=" + juce::String (node->nodeID.uid));
    // The saved state is the one thing not reset: bytes already stored in the slot remain there
    // for restoreStates to hand to this plug-in.
    auto& slot = slots[slotIndex];
    slot.pluginTypeId = pluginTypeId;
    slot.nodeId = node->nodeID.uid;
    slot.bypassed = false;
    slot.unavailable = false;
    slot.stateUnread = false;
    slot.health = std::move (health);

    attachParameterListener (slotIndex, node->getProcessor());

    log ("VST3: Calling rebuildConnections...");

    // The plug-in already sits in its slot and can be processed without connections, so an
    // exception here is logged and the addition still counts as a success.
    try
    {
        rebuildConnections();
    }
    catch (const std::exception& e)
    {
        log ("VST3: Exception in rebuildConnections: " + juce::String (e.what()));
    }
    catch (...)
    {
        log ("VST3: Unknown exception in rebuildConnections");
    }

    log ("VST3: addPluginAt completed successfully");
    return true;
}

void SessionTrack::announceRemoval (size_t slotIndex)
{
    if (auto* processor = processorOf (slots[slotIndex]); processor != nullptr && pluginRemovalHook)
        pluginRemovalHook (*processor);
}

// Closes the gap, so later slots move down by one: with four slots, removing index 1 turns 2 and 3
// into 1 and 2. An empty slot is removed in the same way.
void SessionTrack::removePluginAt (size_t slotIndex)
{
    if (slotIndex >= slots.size())
        return;

    announceRemoval (slotIndex);

    // Declared before the lock so that it is destroyed after it: retired plug-ins are then
    // collected with the engine lock already released. Swapping the two lines would collect them
    // while the lock is held.
    const CollectRetiredAtEnd collect { retired };
    const juce::ScopedLock sl (lock);

    // The hook ran without the lock and may have changed the chain, so the index is checked again.
    if (slotIndex >= slots.size())
        return;

    detachParameterListener (slotIndex);
    takeNodeOf (slots[slotIndex]);
    slots.erase (slots.begin() + (std::ptrdiff_t) slotIndex);
    reattachListenersFrom (slotIndex);
    rebuildConnections();
}

// No index shifts here, so the listeners of the other slots stay valid. The slot itself loses its
// type id, state and bypass flag as well as its plug-in.
void SessionTrack::emptySlot (size_t slotIndex)
{
    if (slotIndex >= slots.size())
        return;

    announceRemoval (slotIndex);

    const CollectRetiredAtEnd collect { retired };
    const juce::ScopedLock sl (lock);
    auto& slot = slots[slotIndex];
    detachParameterListener (slotIndex);
    takeNodeOf (slot);
    slot = PluginSlot();
    rebuildConnections();
}

// Works from the end, so no remaining slot shifts: five slots cut to two lose 4, 3 and 2 in that
// order. A count at or above the present size changes nothing.
void SessionTrack::truncate (size_t slotCount)
{
    while (slots.size() > slotCount)
        removePluginAt (slots.size() - 1);
}

// The target is the plug-in's final position, counted after it has been taken out: moving 0 to 2
// in A, B, C leaves B, C and then gives B, C, A. The node stays in the graph throughout, so the
// removal hook is not called and nothing is retired.
void SessionTrack::movePlugin (size_t fromIndex, size_t toIndex)
{
    const juce::ScopedLock sl (lock);

    if (fromIndex >= slots.size() || toIndex >= slots.size())
        return;

    auto moved = std::move (slots[fromIndex]);
    slots.erase (slots.begin() + (std::ptrdiff_t) fromIndex);
    slots.insert (slots.begin() + (std::ptrdiff_t) toIndex, std::move (moved));
    reattachListenersFrom (juce::jmin (fromIndex, toIndex));
    rebuildConnections();
}

// A listener holds the slot index it was made with, so each one at or after the first changed
// position must be replaced, or it would report changes under the wrong slot. All the old ones go
// before new ones are attached, because a new index may equal an old key.
void SessionTrack::reattachListenersFrom (size_t firstChanged)
{
    for (auto it = listeners.lower_bound (firstChanged); it != listeners.end();)
    {
        it->second->detachFromPlugin();
        it = listeners.erase (it);
    }

    for (auto index = firstChanged; index < slots.size(); ++index)
        if (slots[index].nodeId != 0)
            attachParameterListener (index, processorOf (slots[index]));
}

// Callers here already hold the lock; a JUCE critical section is re-entrant, so taking it again is
// harmless and covers direct calls too.
void SessionTrack::rebuildConnections()
{
    const juce::ScopedLock sl (lock);
    using Update = juce::AudioProcessorGraph::UpdateKind;

    auto isOurs = [this] (NodeID id) {
        return std::any_of (slots.begin(), slots.end(), [id] (const PluginSlot& slot) { return slot.nodeId != 0 && slot.nodeId == id.uid; });
    };

    // getConnections returns a copy, which is why connections can be removed during the loop.
    // Links between nodes of other tracks are left in place.
    for (const auto& connection : graph.getConnections())
        if (isOurs (connection.source.nodeID) || isOurs (connection.destination.nodeID))
            graph.removeConnection (connection, Update::sync);

    if (slots.empty())
        return;

    // Zero means not found, as it does for a slot's node id. The first input and the first output
    // node in the graph are used.
    juce::uint32 inputId = 0, outputId = 0;

    for (auto* node : graph.getNodes())
    {
        if (auto* io = dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (node->getProcessor()))
        {
            if (io->getType() == juce::AudioProcessorGraph::AudioGraphIOProcessor::audioInputNode && inputId == 0)
                inputId = node->nodeID.uid;
            else if (io->getType() == juce::AudioProcessorGraph::AudioGraphIOProcessor::audioOutputNode && outputId == 0)
                outputId = node->nodeID.uid;
        }
    }

    // Channels 0 and 1 are tried separately and the result is ignored: the graph refuses a channel
    // that a node lacks, so a mono plug-in is linked on channel 0 alone.
    auto connectStereo = [this] (juce::uint32 from, juce::uint32 to) {
        for (int channel = 0; channel < 2; ++channel)
            graph.addConnection ({ { NodeID (from), channel }, { NodeID (to), channel } }, Update::sync);
    };

    if (inputId != 0 && slots.front().nodeId != 0)
        connectStereo (inputId, slots.front().nodeId);

    // Only direct neighbours are linked, and an empty slot is not bridged: with A, empty, C there
    // is no link between A and C. An empty first or last slot likewise leaves the input or output
    // unlinked.
    for (size_t i = 1; i < slots.size(); ++i)
        if (slots[i - 1].nodeId != 0 && slots[i].nodeId != 0)
            connectStereo (slots[i - 1].nodeId, slots[i].nodeId);

    if (outputId != 0 && slots.back().nodeId != 0)
        connectStereo (slots.back().nodeId, outputId);
}

// Without a parameter callback no listener is made, so gesture ends are not reported either. The
// callback must therefore be set before plug-ins are added; both lambdas look up the track's
// callbacks again when they fire.
void SessionTrack::attachParameterListener (size_t slotIndex, juce::AudioProcessor* processor)
{
    if (processor == nullptr || ! slotParameterCallback)
        return;

    detachParameterListener (slotIndex);
    auto listener = std::make_unique<PluginParameterListener> (trackId, slotIndex, [this] (const net::MsgSetParam& message) {
        if (slotParameterCallback)
            slotParameterCallback ((size_t) message.slotIndex, message.paramIndex, message.value); });
    listener->setGestureEndSink ([this, slotIndex] {
        if (slotGestureCallback)
            slotGestureCallback (slotIndex);
    });
    listener->attachToPlugin (processor);
    listeners[slotIndex] = std::move (listener);
}

void SessionTrack::detachParameterListener (size_t slotIndex)
{
    if (const auto it = listeners.find (slotIndex); it != listeners.end())
    {
        it->second->detachFromPlugin();
        listeners.erase (it);
    }
}

void SessionTrack::saveStates()
{
    // Only the message thread reads or writes saved states, so the audio thread is not held up.
    for (auto& slot : slots)
    {
        auto* processor = processorOf (slot);

        if (processor == nullptr || slot.stateUnread)
            continue;

        // Written to a local block first, so that a plug-in that throws halfway does not damage
        // the state the slot already holds.
        juce::MemoryBlock state;

        if (callPlugin (slot.health.get(), PluginCall::stateWrite, [&] { processor->getStateInformation (state); }))
            slot.state = std::move (state);
    }
}

// A failed read sets stateUnread, which makes saveStates skip the slot: the bytes from the
// document survive the next save instead of being replaced by whatever the plug-in holds now.
void SessionTrack::restoreStates()
{
    for (auto& slot : slots)
        if (slot.state.getSize() > 0)
            if (auto* processor = processorOf (slot))
                if (! callPlugin (slot.health.get(), PluginCall::stateRead, [&] { processor->setStateInformation (slot.state.getData(), (int) slot.state.getSize()); }))
                    slot.stateUnread = true;
}

// Takes no lock itself, so the slots must not change while it runs. Failed plug-ins are passed
// over inside the slot processor. The result says only that the chain has slots: it is true even
// when all of them are empty or bypassed.
bool SessionTrack::processAudioBuffer (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, SlotProcessor& processor)
{
    for (const auto& slot : slots)
    {
        if (slot.bypassed || slot.nodeId == 0 || slot.health == nullptr)
            continue;

        if (auto* plugin = processorOf (slot))
            processor.process (*plugin, *slot.health, buffer, midi);
    }

    return ! slots.empty();
}

juce::AudioPluginInstance* SessionTrack::getPluginInstance (size_t slotIndex) const
{
    if (slotIndex >= slots.size())
        return nullptr;

    // The cast gives null for a node whose processor is not a hosted plug-in instance.
    return dynamic_cast<juce::AudioPluginInstance*> (processorOf (slots[slotIndex]));
}

void SessionTrack::clearStaleSlots()
{
    const juce::ScopedLock sl (lock);

    // Returns the first match in graph order, over the nodes of the whole graph and not just this
    // track's.
    auto search = [this] (const juce::String& identifier) -> juce::AudioProcessorGraph::Node* {
        for (auto* node : graph.getNodes())
            if (node != nullptr && node->getProcessor() != nullptr && nameMatches (identifier, node->getProcessor()->getName()))
                return node;

        return nullptr;
    };

    for (size_t index = 0; index < slots.size(); ++index)
    {
        auto& slot = slots[index];
        const auto indexText = juce::String ((juce::uint64) index);

        // A plug-in this machine could not load has no node to find; a node of a similar name
        // belongs to another slot.
        if (slot.unavailable)
            continue;

        if (slot.nodeId != 0 && graph.getNodeForId (NodeID (slot.nodeId)) == nullptr)
        {
            log ("VST3: SessionTrack::clearStaleSlots - Slot " + indexText + " has stale nodeId=" + juce::String (slot.nodeId)
                 + ", pluginTypeId=" + slot.pluginTypeId + ". Attempting to reconnect...");

            if (auto* node = search (slot.pluginTypeId))
            {
                slot.nodeId = node->nodeID.uid;

                // processAudioBuffer skips a slot without health, so a reconnected slot needs a
                // record before it can be heard.
                if (slot.health == nullptr)
                    slot.health = std::make_shared<SlotHealth>();

                log ("VST3: SessionTrack::clearStaleSlots - Reconnected slot " + indexText + " to nodeId=" + juce::String (slot.nodeId)
                     + " (processor: " + node->getProcessor()->getName() + ")");
            }
            else
            {
                log ("VST3: SessionTrack::clearStaleSlots - Could not reconnect slot " + indexText
                     + ". Plugin may need to be reloaded. Keeping pluginTypeId for reference.");
                // With the id cleared but the type id kept, a later call finds this slot in the
                // branch for empty slots below and searches again.
                slot.nodeId = 0;
                slot.bypassed = false;
            }
        }
        else if (slot.nodeId == 0 && slot.pluginTypeId.isNotEmpty())
        {
            log ("VST3: SessionTrack::clearStaleSlots - Slot " + indexText + " is empty but has pluginTypeId=" + slot.pluginTypeId
                 + ". Attempting to reconnect...");

            if (auto* node = search (slot.pluginTypeId))
            {
                slot.nodeId = node->nodeID.uid;

                if (slot.health == nullptr)
                    slot.health = std::make_shared<SlotHealth>();

                log ("VST3: SessionTrack::clearStaleSlots - Reconnected empty slot " + indexText + " to nodeId=" + juce::String (slot.nodeId));
            }
            else
            {
                log ("VST3: SessionTrack::clearStaleSlots - Could not reconnect empty slot " + indexText);
            }
        }
    }
}

// Each pass removes one slot, occupied or empty, so the loop ends. Going through removePluginAt
// means the removal hook is told of each plug-in before it leaves.
void SessionTrack::removeAllPlugins()
{
    while (! slots.empty())
        removePluginAt (0);
}
} // namespace lumivard
