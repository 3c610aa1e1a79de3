/*
 * Keeps the session's tracks by id, with their plug-ins as nodes of a JUCE graph that serves as
 * owner and lookup. Slots refer to plug-ins by node id, and calls into a plug-in are guarded
 * through its slot's health. For playback, noteRunnablePlugins gathers a list that runNotedPlugins
 * then works through without touching tracks or graph. Where both locks are needed, processingLock
 * is taken before engineLock, and that order must be kept to avoid deadlock. A plug-in can be
 * added only between prepareToPlay and releaseResources, as it is created with the current rate
 * and block size.
 */
#include "SessionAudioEngine.h"

namespace lumivard
{
namespace
{
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }
} // namespace

SessionAudioEngine::SessionAudioEngine (PluginHost& pluginCatalogue)
    : catalogue (pluginCatalogue)
{
    tracks.max_load_factor (1.0f);
    // Fixes the capacity up front, so that noteRunnablePlugins can fill the list without
    // allocating.
    runList.reserve (maxRunEntries);
}

SessionAudioEngine::~SessionAudioEngine()
{
    // The callbacks installed in createTrack test this member when they run, so clearing it
    // silences parameter reports while the tracks are taken down.
    parameterCallback = nullptr;

    // removeTrack erases the entry, so the loop starts again from begin() each time instead of
    // holding an iterator.
    while (! tracks.empty())
        removeTrack (tracks.begin()->first);

    const juce::ScopedLock sl (engineLock);
    graph.clear();
}

// A repeated call with the same rate and block size leaves the plug-ins alone and only makes sure
// the IO nodes exist. After releaseResources both values are 0, so the next real settings count as
// a change and prepare everything again.
void SessionAudioEngine::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // The graph is never rendered and never prepared: the engine prepares each plug-in itself, so
    // that one that throws fails its own slot and no other.
    const auto changed = newSampleRate != currentSampleRate || newBlockSize != currentBlockSize;

    if (changed)
    {
        // Waits for a running block to end, so no plug-in is released or prepared in the middle of
        // processing.
        const juce::ScopedLock running (processingLock);
        const juce::ScopedLock sl (engineLock);

        // Released first, as JUCE's graph does: a VST3 plug-in still active ignores a prepare that
        // its host-side details already match.
        if (currentSampleRate > 0.0)
            forEachWorkingPlugin ([] (juce::AudioProcessor& plugin, SlotHealth& health) { callPlugin (&health, PluginCall::release, [&] { plugin.releaseResources(); }); });

        // Both members are set before the second pass because preparePlugin reads them; on a first
        // call they would still be 0 and each plug-in would be skipped.
        currentSampleRate = newSampleRate;
        currentBlockSize = newBlockSize;
        slotProcessor.prepare (newBlockSize);
        setRateAndBufferSizeDetails (newSampleRate, newBlockSize);
        graph.setPlayHead (getPlayHead());
        forEachWorkingPlugin ([this] (juce::AudioProcessor& plugin, SlotHealth& health) { preparePlugin (plugin, health); });
    }

    buildBasicIOGraph();
}

// Also handed to each track by createTrack as its preparer. Without a valid rate and block size it
// does nothing, and the next prepareToPlay reaches the plug-in through its slot.
void SessionAudioEngine::preparePlugin (juce::AudioProcessor& plugin, SlotHealth& health) const
{
    if (currentSampleRate <= 0.0 || currentBlockSize <= 0)
        return;

    plugin.setRateAndBufferSizeDetails (currentSampleRate, currentBlockSize);
    // A throw here fails the slot, so forEachWorkingPlugin passes over the plug-in from then on.
    callPlugin (&health, PluginCall::prepare, [&] { plugin.prepareToPlay (currentSampleRate, currentBlockSize); });
}

// Goes through the slots rather than the graph's nodes, so the IO nodes are never visited and the
// health is at hand for each call. A slot that fails during one pass is left out of the next, for
// example not prepared after its release threw. Callers hold both locks, which keeps slots and
// nodes in place meanwhile.
void SessionAudioEngine::forEachWorkingPlugin (const std::function<void (juce::AudioProcessor&, SlotHealth&)>& function)
{
    for (auto& entry : tracks)
    {
        for (auto& slot : entry.second->getSlots())
        {
            if (slot.nodeId == 0 || slot.health == nullptr || slot.health->hasFailed())
                continue;

            if (auto* node = graph.getNodeForId (NodeID (slot.nodeId)); node != nullptr && node->getProcessor() != nullptr)
                function (*node->getProcessor(), *slot.health);
        }
    }
}

void SessionAudioEngine::buildBasicIOGraph()
{
    const juce::ScopedLock sl (engineLock);

    // Both nodes must still be in the graph; their ids alone are not enough. Returning here
    // matters because the clear below would take the plug-in nodes along with the IO nodes.
    if (inputNodeId != 0 && outputNodeId != 0 && graph.getNodeForId (NodeID (inputNodeId)) != nullptr
        && graph.getNodeForId (NodeID (outputNodeId)) != nullptr)
    {
        log ("VST3: buildBasicIOGraph - IO nodes already exist (input=" + juce::String (inputNodeId) + ", output=" + juce::String (outputNodeId)
             + "), skipping rebuild to preserve plugins");
        return;
    }

    log ("VST3: buildBasicIOGraph - Rebuilding IO nodes. This will clear the graph.");

    // Plug-ins that are about to go close their editors first, and are retired: a block may run them.
    for (auto* node : graph.getNodes())
    {
        // The IO processors are neither announced nor retired; the clear simply drops them.
        if (node != nullptr && node->getProcessor() != nullptr && dynamic_cast<IOProcessor*> (node->getProcessor()) == nullptr)
        {
            removalListeners.call ([node] (PluginRemovalListener& l) { l.pluginAboutToBeRemoved (*node->getProcessor()); });
            // The node is reference-counted, so this entry keeps the processor alive past the
            // clear until collect() finds no block running. No health is passed, as this step
            // takes none from a slot.
            retiredPlugins.retire (node, nullptr);
        }
    }

    graph.clear (juce::AudioProcessorGraph::UpdateKind::sync);
    const auto input = graph.addNode (std::make_unique<IOProcessor> (IOProcessor::audioInputNode), {}, juce::AudioProcessorGraph::UpdateKind::sync);
    const auto output = graph.addNode (std::make_unique<IOProcessor> (IOProcessor::audioOutputNode), {}, juce::AudioProcessorGraph::UpdateKind::sync);
    // An id of 0 means the node could not be added, which makes the next call try the rebuild
    // again.
    inputNodeId = input != nullptr ? input->nodeID.uid : 0;
    outputNodeId = output != nullptr ? output->nodeID.uid : 0;
}

void SessionAudioEngine::releaseResources()
{
    const juce::ScopedLock running (processingLock);
    const juce::ScopedLock sl (engineLock);
    forEachWorkingPlugin ([] (juce::AudioProcessor& plugin, SlotHealth& health) { callPlugin (&health, PluginCall::release, [&] { plugin.releaseResources(); }); });
    // Zero marks the engine as unprepared: addPluginToTrack refuses, preparePlugin does nothing,
    // and the next prepareToPlay skips its release pass.
    currentSampleRate = 0.0;
    currentBlockSize = 0;
}

void SessionAudioEngine::reset()
{
    const juce::ScopedLock running (processingLock);
    const juce::ScopedLock sl (engineLock);
    forEachWorkingPlugin ([] (juce::AudioProcessor& plugin, SlotHealth& health) { callPlugin (&health, PluginCall::reset, [&] { plugin.reset(); }); });
}

void SessionAudioEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processChains (buffer, midi, [] {});
}

// Slots of one track are noted in chain order. A failed slot is still noted, with its health
// beside it. The entries are raw pointers, so they hold only while the plug-ins live;
// RetiredPlugins keeps removed ones until the processing lock is free.
void SessionAudioEngine::noteRunnablePlugins() noexcept
{
    runList.clear();

    for (auto& entry : tracks)
    {
        for (const auto& slot : entry.second->getSlots())
        {
            // Once the reserved capacity is used up, further slots are left out of the list,
            // because growing it would allocate.
            if (slot.bypassed || slot.nodeId == 0 || slot.health == nullptr || runList.size() == runList.capacity())
                continue;

            if (auto* node = graph.getNodeForId (NodeID (slot.nodeId)); node != nullptr && node->getProcessor() != nullptr)
                runList.push_back ({ node->getProcessor(), slot.health.get() });
        }
    }
}

void SessionAudioEngine::runNotedPlugins (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    // Each part handed over goes through the whole list on the same buffers, so a plug-in gets
    // what the one before it left there.
    slotProcessor.run (buffer, midi, [this] (juce::AudioBuffer<float>& part, juce::MidiBuffer& partMidi) {
        for (const auto& entry : runList)
            slotProcessor.process (*entry.plugin, *entry.health, part, partMidi);
    });
}

bool SessionAudioEngine::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the main output is tested, so a mono input with a stereo output is accepted.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// An id already in use has its old track removed first, plug-ins included, so pointers to that
// track are no longer valid afterwards. The new track is built and wired up before engineLock is
// taken, and the lock covers just the insertion.
SessionTrack* SessionAudioEngine::createTrack (juce::uint64 trackId)
{
    if (tracks.count (trackId) != 0)
        removeTrack (trackId);

    auto track = std::make_unique<SessionTrack> (trackId, graph, engineLock, retiredPlugins);
    track->setPluginPreparer ([this] (juce::AudioProcessor& plugin, SlotHealth& health) { preparePlugin (plugin, health); });
    // Lets a track announce a plug-in's removal to the engine's listeners, as buildBasicIOGraph
    // does for plug-ins it clears.
    track->setPluginRemovalHook ([this] (juce::AudioProcessor& plugin) { removalListeners.call ([&plugin] (PluginRemovalListener& l) { l.pluginAboutToBeRemoved (plugin); }); });

    if (parameterCallback)
        track->setSlotParameterCallback ([this, trackId] (size_t slotIndex, int parameterIndex, float value) {
            // Tested again at call time, since the destructor clears the callback while tracks
            // still exist.
            if (parameterCallback)
                parameterCallback (trackId, slotIndex, parameterIndex, value); });

    if (gestureCallback)
        track->setSlotGestureCallback ([this, trackId] (size_t slotIndex) {
            if (gestureCallback)
                gestureCallback (trackId, slotIndex);
        });

    // Taken before the move, which leaves the unique_ptr empty.
    auto* made = track.get();
    const juce::ScopedLock sl (engineLock);
    tracks[trackId] = std::move (track);
    return made;
}

SessionTrack* SessionAudioEngine::getTrack (juce::uint64 trackId)
{
    const auto found = tracks.find (trackId);
    return found != tracks.end() ? found->second.get() : nullptr;
}

void SessionAudioEngine::removeTrack (juce::uint64 trackId)
{
    auto* track = getTrack (trackId);

    if (track == nullptr)
        return;

    // Runs while the track is still in the map and before this method takes engineLock.
    track->removeAllPlugins();

    // Declared outside the locked block so that the track is destroyed after engineLock is
    // released; the lock covers only the unlinking.
    std::unique_ptr<SessionTrack> retired;
    {
        const juce::ScopedLock sl (engineLock);
        const auto found = tracks.find (trackId);
        retired = std::move (found->second);
        tracks.erase (found);
    }
}

// Each failure returns false before the track is touched. On the way to addPluginAt the ownership
// of the instance passes to the track.
bool SessionAudioEngine::addPluginToTrack (juce::uint64 trackId, size_t slotIndex, const juce::String& pluginTypeId)
{
    auto* track = getTrack (trackId);

    if (track == nullptr)
        return false;

    if (currentSampleRate <= 0.0 || currentBlockSize <= 0)
    {
        log ("VST3: addPluginToTrack aborted: engine not prepared (sr/blockSize zero)");
        return false;
    }

    log ("VST3: Engine addPluginToTrack trackId=" + juce::String (trackId) + ", slotIndex=" + juce::String ((juce::uint64) slotIndex)
         + ", typeId=" + pluginTypeId + ", sampleRate=" + juce::String (currentSampleRate) + ", blockSize=" + juce::String (currentBlockSize));

    // Checked before anything is instantiated: slot indices come from peers.
    if (slotIndex >= SessionTrack::maxSlots)
    {
        log ("VST3: addPluginToTrack refused: slot index " + juce::String ((juce::uint64) slotIndex) + " is out of range");
        return false;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    // Creating the instance runs foreign code before there is a slot health to note a throw in, so
    // exceptions are caught here and end as a logged refusal.
    try
    {
        instance = catalogue.createPluginInstance (pluginTypeId, currentSampleRate, currentBlockSize, error);
    }
    catch (const std::exception& e)
    {
        log ("VST3: createPluginInstance threw exception for " + pluginTypeId + " : " + juce::String (e.what()));
        return false;
    }
    catch (...)
    {
        log ("VST3: createPluginInstance threw unknown exception for " + pluginTypeId);
        return false;
    }

    if (instance == nullptr)
    {
        log ("VST3: createPluginInstance FAILED for " + pluginTypeId + " error=" + error);
        return false;
    }

    return track->addPluginAt (pluginTypeId, slotIndex, std::move (instance));
}

void SessionAudioEngine::removePluginFromTrack (juce::uint64 trackId, size_t slotIndex)
{
    if (auto* track = getTrack (trackId))
        track->removePluginAt (slotIndex);
}

void SessionAudioEngine::movePluginOnTrack (juce::uint64 trackId, size_t fromIndex, size_t toIndex)
{
    if (auto* track = getTrack (trackId))
        track->movePlugin (fromIndex, toIndex);
}

// Unknown tracks, empty slots and parameter indices outside the plug-in's list are ignored without
// a report.
void SessionAudioEngine::setPluginParameter (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value)
{
    auto* track = getTrack (trackId);
    auto* slot = track != nullptr ? track->getSlot (slotIndex) : nullptr;

    if (slot == nullptr || slot->nodeId == 0)
        return;

    auto* node = graph.getNodeForId (NodeID (slot->nodeId));

    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    const auto& parameters = node->getProcessor()->getParameters();

    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()) || parameters[parameterIndex] == nullptr)
        return;

    auto* parameter = parameters[parameterIndex];
    // The value is clamped to JUCE's normalised range, so 1.5 arrives as 1.0. Listeners are
    // notified on this thread during the call, so a caller applying a peer's value needs a
    // ScopedQueuedChange around it to keep it from being reported back. A throw is noted but does
    // not fail the slot.
    callPlugin (slot->health.get(), PluginCall::parameter, [&] { parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value)); });
}

// An empty slot returns early and keeps its stored flag. Otherwise the state goes to the plug-in's
// own bypass parameter, if it has one, then to the node and the slot; the slot's flag is the one
// noteRunnablePlugins reads. A throw from the parameter does not stop the other two.
void SessionAudioEngine::setPluginBypass (juce::uint64 trackId, size_t slotIndex, bool bypassed)
{
    const juce::ScopedLock sl (engineLock);
    auto* track = getTrack (trackId);
    auto* slot = track != nullptr ? track->getSlot (slotIndex) : nullptr;

    if (slot == nullptr || slot->nodeId == 0)
        return;

    auto* node = graph.getNodeForId (NodeID (slot->nodeId));

    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    // Never through the non-realtime flag: a plug-in told it runs offline keeps doing so for every
    // live block afterwards.
    if (auto* bypassParameter = node->getProcessor()->getBypassParameter())
        callPlugin (slot->health.get(), PluginCall::parameter, [&] { bypassParameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f); });

    node->setBypassed (bypassed);
    slot->bypassed = bypassed;
}

bool SessionAudioEngine::processTrackAudio (juce::uint64 trackId, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto* track = getTrack (trackId);
    if (track == nullptr)
        return false;

    const juce::ScopedLock running (processingLock);
    const juce::ScopedLock sl (engineLock);
    slotProcessor.run (buffer, midi, [this, track] (juce::AudioBuffer<float>& part, juce::MidiBuffer& partMidi) { track->processAudioBuffer (part, partMidi, slotProcessor); });
    // True as soon as the track has slots, even if they are all empty; false means there is no
    // such track or it has no slots.
    return ! track->getSlots().empty();
}

// Adds one entry per slot, empty ones included, so positions match the slot indices. For an
// unknown track it returns false and leaves the caller's vector as it was.
bool SessionAudioEngine::describeTrackSlots (juce::uint64 trackId, std::vector<Slot>& slots)
{
    static constexpr int parameterNameLength = 1024;
    auto* track = getTrack (trackId);

    if (track == nullptr)
        return false;

    slots.clear();

    for (const auto& pluginSlot : track->getSlots())
    {
        auto& slot = slots.emplace_back();
        slot.nodeId = pluginSlot.nodeId;

        if (slot.nodeId == 0)
            continue;

        auto node = juce::AudioProcessorGraph::Node::Ptr (graph.getNodeForId (NodeID (slot.nodeId)));

        if (node == nullptr)
        {
            for (auto* candidate : graph.getNodes())
            {
                // Gathers the ids the graph does hold, so that a stale slot can be reported
                // together with them. They are cleared again below if the node turns up.
                slot.graphNodeIds.push_back (candidate->nodeID.uid);

                if (candidate->nodeID.uid == slot.nodeId)
                    node = candidate;
            }
        }

        if (node == nullptr)
        {
            slot.state = Slot::State::stale;
            continue;
        }

        slot.graphNodeIds.clear();
        auto* processor = node->getProcessor();

        if (processor == nullptr)
        {
            slot.state = Slot::State::withoutProcessor;
            continue;
        }

        slot.state = Slot::State::ready;

        // The index-based parameter calls are deprecated; the parameter objects give the same values.
        for (const auto* parameter : processor->getParameters())
        {
            // A null parameter still gets an entry, which keeps positions equal to parameter
            // indices.
            auto& described = slot.parameters.emplace_back();

            if (parameter != nullptr)
            {
                // If the plug-in throws partway, the fields read so far stay and the others keep
                // their initial values; the description goes on with the next parameter.
                callPlugin (pluginSlot.health.get(), PluginCall::parameter, [&] {
                    described.name = parameter->getName (parameterNameLength);
                    described.label = parameter->getLabel();
                    described.defaultValue = parameter->getDefaultValue();
                    described.numSteps = parameter->getNumSteps();
                });
            }
        }
    }

    return true;
}
} // namespace lumivard
