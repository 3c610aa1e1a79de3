/*
 * Connects mixer track indices to the plug-in chains of a session engine. Two maps, kept as mirror
 * images, translate index to id and back: calls by index go through one, the engine's callbacks
 * return through the other. Audio runs through the engine once preparation has set an atomic flag,
 * and edits queued by the session are applied within that same call. A timer gathers what went
 * wrong in plug-ins and reports each failure on the message thread. Messages from peers are
 * validated field by field, then handed to the session as typed messages.
 */
#include "VSTIntegrationManager.h"

#include <cmath>

namespace lumivard
{
namespace
{
    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    // Bounds the memory spent on identifiers named by peers and documents, which may be any text.
    constexpr size_t maxRememberedMissingIdentifiers = 256;
} // namespace

// The session holds on to the engine and the engine to the host, so the members must be declared
// as host, engine, session: that order builds them and its reverse destroys them. Both callbacks
// capture this and translate the engine's track id back to a mixer index; an id without an index
// is dropped.
VSTIntegrationManager::VSTIntegrationManager()
    : engine (std::make_unique<SessionAudioEngine> (pluginHost)),
      session (std::make_unique<MultiplayerSession> (*engine))
{
    engine->setParameterCallback ([this] (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value) { reportParameterChange (trackId, slotIndex, parameterIndex, value); });
    engine->setGestureCallback ([this] (juce::uint64 trackId, size_t slotIndex) {
        if (const auto index = getTrackIndexForId (trackId); index >= 0 && userEditCallback)
            userEditCallback (index, slotIndex);
    });

    startTimer (failureCheckIntervalMs);
}

// The timer stops first so that no report runs during teardown. The engine's callbacks are cleared
// last because they capture this, and the engine outlives the destructor's body.
VSTIntegrationManager::~VSTIntegrationManager()
{
    stopTimer();
    releaseResources();
    parameterChangeCallback = nullptr;
    userEditCallback = nullptr;
    engine->setParameterCallback (nullptr);
    engine->setGestureCallback (nullptr);
}

// Accepts integer values and doubles without a fraction, since a JSON number may arrive as either:
// 3.0 gives 3, while 3.5, text and booleans are refused. The limit of 1.0e15 lies within the range
// where a double holds each integer exactly, and keeps the cast defined. On refusal, result is
// left untouched.
bool VSTIntegrationManager::readInteger (const juce::var& value, juce::int64& result)
{
    if (value.isInt() || value.isInt64())
    {
        result = (juce::int64) value;
        return true;
    }

    if (value.isDouble())
    {
        const auto number = (double) value;

        if (std::isfinite (number) && number == std::floor (number) && std::abs (number) < 1.0e15)
        {
            result = (juce::int64) number;
            return true;
        }
    }

    return false;
}

void VSTIntegrationManager::reportParameterChange (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value)
{
    const auto index = getTrackIndexForId (trackId);

    if (index >= 0 && parameterChangeCallback)
        parameterChangeCallback (index, slotIndex, parameterIndex, value);
}

void VSTIntegrationManager::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // A plug-in that throws here fails its own slot (the engine catches it per plug-in).
    sampleRate = newSampleRate;
    // Rate and block size outlive a release, so a later peer message can prepare the engine again
    // with them.
    blockSize = newBlockSize;
    engine->prepareToPlay (newSampleRate, newBlockSize);
    // Set after the engine is ready, because processBlock takes this flag as leave to use it.
    prepared = true;
}

void VSTIntegrationManager::releaseResources()
{
    // The exchange clears the flag before the engine lets go of anything, so blocks starting from
    // here on return early, and a second call, such as the destructor's after a normal release,
    // does nothing.
    if (! prepared.exchange (false))
        return;

    engine->releaseResources();
}

void VSTIntegrationManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! prepared.load())
        return;

    // Decaying tails can reach denormal floats, which are very slow on some processors; the
    // previous mode returns at the end of the scope.
    juce::ScopedNoDenormals noDenormals;

    // The message thread holds the locks only to swap prepared objects in, or to prepare the
    // plug-ins: the mix passes dry.
    if (! engine->processChains (buffer, midi, [this] { session->applyRealtimeEvents(); }))
        busyBlocks.fetch_add (1);
}

// Returns the existing track if the index has one, so callers may use it as get-or-create. The
// maps are filled only when the engine delivers a track, which keeps them in step with each other.
SessionTrack* VSTIntegrationManager::createTrack (int trackIndex)
{
    if (! juce::isPositiveAndBelow (trackIndex, maxTracks))
    {
        log ("VST3: createTrack refused: track index " + juce::String (trackIndex) + " is out of range");
        return nullptr;
    }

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

// Ids start at 1, which leaves 0 free to mean that the index has no track.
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

void VSTIntegrationManager::removeTrack (int trackIndex)
{
    const auto it = indexToId.find (trackIndex);

    if (it == indexToId.end())
        return;

    // The id is copied first, as erasing the entry invalidates the iterator and the second map
    // still needs it.
    const auto id = it->second;
    engine->removeTrack (id);
    indexToId.erase (it);
    idToIndex.erase (id);
}

void VSTIntegrationManager::clearAllTracks()
{
    for (const auto& [index, id] : indexToId)
        engine->removeTrack (id);

    indexToId.clear();
    idToIndex.clear();
    // Numbering may restart because both maps are empty by now. Forgetting the missing identifiers
    // lets the next project cause a scan for them again.
    nextTrackId = 1;
    identifiersNotFound.clear();
    log ("VSTIntegrationManager: Cleared all tracks");
}

int VSTIntegrationManager::getPluginCount (int trackIndex) const
{
    const auto it = indexToId.find (trackIndex);

    if (it == indexToId.end())
        return 0;

    const auto* track = engine->getTrack (it->second);

    if (track == nullptr)
        return 0;

    // Slots with node id 0 hold no running plug-in and are not counted: node ids 4, 0, 7 give 2.
    return (int) std::count_if (track->getSlots().begin(), track->getSlots().end(), [] (const PluginSlot& slot) { return slot.nodeId != 0; });
}

bool VSTIntegrationManager::processTrackAudio (int trackIndex, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto id = getTrackIdForIndex (trackIndex);
    return prepared.load() && id != 0 && engine->processTrackAudio (id, buffer, midi);
}

// Looks in the catalogue, scans if allowed, then looks again. An identifier already remembered as
// missing causes no scan, and different ones share one time limit, because a scan blocks the
// message thread.
bool VSTIntegrationManager::findOrScanFor (const juce::String& identifier, bool fromDocument)
{
    if (pluginHost.findInstalled (identifier).has_value())
        return true;

    const auto now = juce::Time::getMillisecondCounter();

    // The unsigned difference stays right when the millisecond counter wraps: from 4294967290 to
    // 10 it is 16. The flag lets the first scan through whatever the counter reads.
    if (identifiersNotFound.count (identifier) == 0 && (! scannedForMissing || now - lastScanTime >= minPeerScanIntervalMs))
    {
        if (fromDocument)
            log ("VST3: deserializeVSTPluginsFromJson - plugin not found, triggering scan: " + identifier);

        pluginHost.scanAllPaths();
        scannedForMissing = true;
        lastScanTime = now;
    }

    if (pluginHost.findInstalled (identifier).has_value())
        return true;

    // Once the set is full, further identifiers are not remembered and the time limit alone holds
    // back their scans.
    if (identifiersNotFound.size() < maxRememberedMissingIdentifiers)
        identifiersNotFound.insert (identifier);

    return false;
}

//==============================================================================
namespace
{
    juce::String failureReason (const SlotHealth& health)
    {
        switch (health.failure.load())
        {
            case SlotHealth::threwException: return "it threw an exception while processing audio";
            case SlotHealth::producedNonFiniteSamples: return "it kept producing non-finite samples";
            default: break;
        }

        // No failure recorded during processing, so the reason comes from the calls that threw;
        // reset is what remains after prepare and release.
        if (health.threw (PluginCall::prepare))
            return "it threw an exception while being prepared to play";

        if (health.threw (PluginCall::release))
            return "it threw an exception while releasing its resources";

        return "it threw an exception while being reset";
    }

    /** What became of a call that threw, for the calls after which a plug-in plays on. */
    juce::String consequenceOf (PluginCall call)
    {
        switch (call)
        {
            case PluginCall::stateWrite: return "its settings could not be saved (it threw an exception); the project keeps the settings last saved for it";
            case PluginCall::stateRead: return "its saved settings could not be loaded (it threw an exception); it plays with its default settings and the project keeps the saved ones";
            case PluginCall::parameter: return "a parameter change could not be applied (it threw an exception)";
            case PluginCall::prepare:
            case PluginCall::release:
            case PluginCall::reset:
            default: break;
        }

        return {};
    }
} // namespace

void VSTIntegrationManager::reportFailedSlots()
{
    // Clears the notice; its result is not needed, as the loop below inspects all slots anyway.
    engine->takeFailureNotice();
    engine->collectRetiredPlugins();

    for (const auto& [index, id] : indexToId)
    {
        auto* track = engine->getTrack (id);

        if (track == nullptr)
            continue;

        for (size_t slotIndex = 0; slotIndex < track->getSlots().size(); ++slotIndex)
        {
            auto& slot = track->getSlots()[slotIndex];

            if (slot.health == nullptr)
                continue;

            auto& health = *slot.health;
            // Leaves the calls that threw but have not been told yet: bits 101 with 001 reported
            // give 100. Working from one snapshot means a bit set by another thread after the load
            // is picked up on the next pass.
            const auto newCalls = health.threwIn.load() & ~health.reportedCalls;
            const auto newFailure = health.hasFailed() && ! health.reported;

            if (! newFailure && newCalls == 0)
                continue;

            auto* plugin = track->getPluginInstance (slotIndex);
            const auto name = plugin != nullptr ? plugin->getName() : slot.pluginTypeId;
            const auto where = "VST3: Plugin " + name + " on track " + juce::String (index) + ", slot " + juce::String ((juce::uint64) slotIndex);
            // Marked before any callback runs, so a callback that leads back here does not report
            // the same call twice.
            health.reportedCalls |= newCalls;

            if (newFailure)
            {
                health.reported = true;
                const auto reason = failureReason (health);
                log (where + " failed (" + reason + ") and passes audio through for the rest of the session");

                if (pluginFailedCallback)
                    pluginFailedCallback (index, slotIndex, name, reason);
            }

            // Limited to the calls consequenceOf has words for; a throw in prepare, release or
            // reset gets its text from failureReason instead.
            for (const auto call : { PluginCall::stateWrite, PluginCall::stateRead, PluginCall::parameter })
            {
                if ((newCalls & (juce::uint32) call) == 0)
                    continue;

                const auto consequence = consequenceOf (call);
                log (where + ": " + consequence);

                if (pluginCallFailedCallback)
                    pluginCallFailedCallback (index, slotIndex, name, consequence);
            }
        }
    }
}

//==============================================================================
juce::String VSTIntegrationManager::applyPeerShareMessage (const juce::var& data)
{
    if (data.getDynamicObject() == nullptr)
    {
        log ("PLUGIN SYNC: ignoring plugin message that is not an object");
        return {};
    }

    const auto type = data["type"].toString();
    juce::int64 trackIndex = -1, number = 0;

    // A usable trackIndex wins; trackId is consulted when that is absent or not integral. An
    // unknown id yields -1, which the range check below refuses.
    if (data.hasProperty ("trackIndex") && readInteger (data["trackIndex"], number))
        trackIndex = number;
    else if (data.hasProperty ("trackId") && readInteger (data["trackId"], number) && number > 0)
        trackIndex = getTrackIndexForId ((juce::uint64) number);

    // Checked while still 64 bits wide: cast to int first, 4294967296 would typically turn into 0
    // and address the first track.
    if (trackIndex < 0 || trackIndex >= maxTracks)
    {
        log ("PLUGIN SYNC: ignoring " + type + " message for a track out of range");
        return {};
    }

    // A message may arrive before audio has started. The stored rate and size are used, and 48000
    // and 512 step in only if those are not positive.
    if (! prepared.load())
        prepareToPlay (sampleRate > 0.0 ? sampleRate : 48000.0, blockSize > 0 ? blockSize : 512);

    auto* track = createTrack ((int) trackIndex);

    if (track == nullptr)
        return {};

    const auto trackId = getTrackIdForIndex ((int) trackIndex);
    // Limit for messages about existing slots. A track without slots has limit 0, so remove, move,
    // bypass and setParam are all refused on it.
    const auto slotCount = (juce::int64) track->getSlots().size();

    // A slot index that names an existing slot (or, for an add, any slot within the bound).
    auto readSlot = [&data] (const char* key, juce::int64 limit, juce::uint64& slot) {
        juce::int64 value = 0;

        if (! readInteger (data[key], value) || value < 0 || value >= limit)
            return false;

        slot = (juce::uint64) value;
        return true;
    };

    if (type == "add")
    {
        net::MsgAddPlugin message;
        message.trackId = trackId;
        message.pluginTypeId = data["pluginTypeId"].toString();

        if (! readSlot ("slotIndex", (juce::int64) SessionTrack::maxSlots, message.slotIndex) || message.pluginTypeId.isEmpty())
        {
            log ("PLUGIN SYNC: addPluginToTrack refused - slot index out of range or no plugin identifier");
            return {};
        }

        // The result decides only the log line; the add goes to the session either way.
        if (! findOrScanFor (message.pluginTypeId, false))
            log ("PLUGIN SYNC ERROR: Plugin still not found after scan: " + message.pluginTypeId);

        session->handleMessage (message);
        return type;
    }

    if (type == "remove")
    {
        net::MsgRemovePlugin message;
        message.trackId = trackId;

        if (! readSlot ("slotIndex", slotCount, message.slotIndex))
            return {};

        session->handleMessage (message);
        return type;
    }

    if (type == "move")
    {
        net::MsgMovePlugin message;
        message.trackId = trackId;

        // Both ends must be existing slots: with three slots, 0 to 2 are accepted and a move to 3
        // is refused.
        if (! readSlot ("fromSlotIndex", slotCount, message.fromSlot) || ! readSlot ("toSlotIndex", slotCount, message.toSlot))
            return {};

        session->handleMessage (message);
        return type;
    }

    if (type == "bypass")
    {
        net::MsgBypass message;
        message.trackId = trackId;

        // Only a real boolean counts; 1 or "true" leaves the slot as it was.
        if (! readSlot ("slotIndex", slotCount, message.slotIndex) || ! data["isBypassed"].isBool())
            return {};

        message.bypassed = (bool) data["isBypassed"];
        session->handleMessage (message);
        return type;
    }

    if (type == "setParam")
    {
        net::MsgSetParam message;
        message.trackId = trackId;
        juce::int64 parameter = 0;
        const auto value = data["value"];

        // The finite check must come before the clamping below, since a NaN would pass through
        // jlimit unchanged. The index is bounded so that its cast to 32 bits keeps the value.
        if (! readSlot ("slotIndex", slotCount, message.slotIndex) || ! readInteger (data["paramIndex"], parameter)
            || parameter < 0 || parameter > std::numeric_limits<juce::int32>::max()
            || ! (value.isDouble() || value.isInt() || value.isInt64()) || ! std::isfinite ((double) value))
            return {};

        message.paramIndex = (juce::int32) parameter;
        // Values outside the normalised range are clamped rather than refused: 1.7 becomes 1.0 and
        // -0.2 becomes 0.0.
        message.value = (float) juce::jlimit (0.0, 1.0, (double) value);
        session->handleMessage (message);
        return type;
    }

    log ("PLUGIN SYNC: ignoring plugin message of unknown type: " + type);
    return {};
}
} // namespace lumivard
