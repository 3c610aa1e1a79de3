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

    /** An integral JSON number (or absent, which reads as 0 where that is the rule). */
    bool readInteger (const juce::var& value, juce::int64& result)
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

    constexpr size_t maxRememberedMissingIdentifiers = 256;
    const juce::String stateAlphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
} // namespace

VSTIntegrationManager::VSTIntegrationManager()
    : engine (std::make_unique<SessionAudioEngine> (pluginHost)),
      session (std::make_unique<MultiplayerSession> (*engine))
{
    engine->setParameterCallback ([this] (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value) { reportParameterChange (trackId, slotIndex, parameterIndex, value); });
    engine->setGestureCallback ([this] (juce::uint64 trackId, size_t slotIndex) {
        if (const auto index = getTrackIndexForId (trackId); index >= 0 && userEditCallback)
            userEditCallback (index, slotIndex);
    });
}

VSTIntegrationManager::~VSTIntegrationManager()
{
    releaseResources();
    parameterChangeCallback = nullptr;
    userEditCallback = nullptr;
    engine->setParameterCallback (nullptr);
    engine->setGestureCallback (nullptr);
}

void VSTIntegrationManager::reportParameterChange (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value)
{
    const auto index = getTrackIndexForId (trackId);

    if (index >= 0 && parameterChangeCallback)
        parameterChangeCallback (index, slotIndex, parameterIndex, value);
}

void VSTIntegrationManager::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    engine->prepareToPlay (newSampleRate, newBlockSize);
    prepared = true;
}

void VSTIntegrationManager::releaseResources()
{
    if (! prepared.exchange (false))
        return;

    engine->releaseResources();
}

void VSTIntegrationManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! prepared.load())
        return;

    juce::ScopedNoDenormals noDenormals;
    const juce::ScopedTryLock locked (engine->getEngineLock());

    if (! locked.isLocked())
    {
        busyBlocks.fetch_add (1);
        buffer.clear();
        return;
    }

    session->applyRealtimeEvents();
    engine->processBlock (buffer, midi);
}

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
    nextTrackId = 1;
    peerIdentifiersNotFound.clear();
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

    return (int) std::count_if (track->getSlots().begin(), track->getSlots().end(), [] (const PluginSlot& slot) { return slot.nodeId != 0; });
}

bool VSTIntegrationManager::processTrackAudio (int trackIndex, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto id = getTrackIdForIndex (trackIndex);
    return prepared.load() && id != 0 && engine->processTrackAudio (id, buffer, midi);
}

//==============================================================================
bool VSTIntegrationManager::decodePluginStateText (const juce::String& text, juce::MemoryBlock& destination)
{
    // JUCE's decoder allocates whatever the text announces before reading a character of it.
    static constexpr int maxCountDigits = 9;
    const auto dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > maxCountDigits)
        return false;

    const auto countText = text.substring (0, dot);

    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto count = countText.getLargeIntValue();

    if (count < 0 || count > maxStateBytes)
        return false;

    const auto characters = text.substring (dot + 1);

    if ((juce::int64) characters.length() != (count * 8 + 5) / 6 || ! characters.containsOnly (stateAlphabet))
        return false;

    juce::MemoryBlock decoded;

    if (! decoded.fromBase64Encoding (text) || (juce::int64) decoded.getSize() != count)
        return false;

    destination = std::move (decoded);
    return true;
}

juce::var VSTIntegrationManager::serializeVSTPluginsToJson() const
{
    auto* section = new juce::DynamicObject();

    for (const auto& [index, id] : indexToId)
    {
        auto* track = engine->getTrack (id);

        if (track == nullptr)
            continue;

        track->saveStates();
        juce::Array<juce::var> slots;
        const auto& trackSlots = track->getSlots();

        for (size_t slotIndex = 0; slotIndex < trackSlots.size(); ++slotIndex)
        {
            const auto& slot = trackSlots[slotIndex];

            if (slot.nodeId == 0 && ! slot.unavailable)
                continue;

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("slotIndex", (int) slotIndex);
            entry->setProperty ("pluginTypeId", slot.pluginTypeId);
            entry->setProperty ("bypassed", slot.bypassed);

            if (slot.state.getSize() > 0)
                entry->setProperty ("stateBase64", slot.state.toBase64Encoding());

            slots.add (juce::var (entry));
        }

        if (! slots.isEmpty())
            section->setProperty (juce::String (index), slots);
    }

    return juce::var (section);
}

bool VSTIntegrationManager::findOrScanFor (const juce::String& identifier, std::set<juce::String>& alreadyScanned)
{
    if (pluginHost.findDescriptionById (identifier).has_value())
        return true;

    // One scan finds every installed plug-in: a second one for the same read would find nothing new.
    if (alreadyScanned.empty())
    {
        log ("VST3: deserializeVSTPluginsFromJson - plugin not found, triggering scan: " + identifier);
        pluginHost.scanAllPaths();
    }

    alreadyScanned.insert (identifier);
    return pluginHost.findDescriptionById (identifier).has_value();
}

void VSTIntegrationManager::keepUnavailable (SessionTrack& track, size_t slotIndex, const juce::String& identifier, bool bypassed, const juce::var& stateText)
{
    if (! track.ensureSlot (slotIndex))
        return;

    juce::MemoryBlock state;

    if (stateText.isString() && stateText.toString().isNotEmpty() && ! decodePluginStateText (stateText.toString(), state))
        log ("VST3: deserializeVSTPluginsFromJson - state text of " + identifier + " is not decodable, keeping the default state");

    const juce::ScopedLock sl (engine->getEngineLock());
    auto* slot = track.getSlot (slotIndex);

    if (slot == nullptr || slot->nodeId != 0)
        return;

    slot->pluginTypeId = identifier;
    slot->bypassed = bypassed;
    slot->state = std::move (state);
    slot->unavailable = true;
}

void VSTIntegrationManager::deserializeVSTPluginsFromJson (const juce::var& section)
{
    if (! section.isObject() || section.isArray())
    {
        log ("VST3: deserializeVSTPluginsFromJson - invalid data (not an object)");
        return;
    }

    auto* object = section.getDynamicObject();

    if (object == nullptr)
    {
        log ("VST3: deserializeVSTPluginsFromJson - invalid data (null object)");
        return;
    }

    if (sampleRate <= 0.0 || blockSize <= 0)
    {
        log ("VST3: deserializeVSTPluginsFromJson - engine not prepared, using defaults");
        prepareToPlay (48000.0, 512);
    }

    std::set<juce::String> scannedFor;

    for (const auto& property : object->getProperties())
    {
        const auto index = property.name.toString().getIntValue();

        if (index < 0 || ! property.value.isArray())
            continue;

        auto* track = createTrack (index);

        if (track == nullptr)
        {
            log ("VST3: deserializeVSTPluginsFromJson - failed to create/get track " + juce::String (index));
            continue;
        }

        const auto trackId = getTrackIdForIndex (index);
        size_t elements = 0;

        for (const auto& element : *property.value.getArray())
        {
            if (! element.isObject())
                continue;

            if (++elements > SessionTrack::maxSlots)
            {
                log ("VST3: deserializeVSTPluginsFromJson - track " + juce::String (index) + " names more than "
                     + juce::String ((int) SessionTrack::maxSlots) + " plugins, ignoring the rest");
                break;
            }

            juce::int64 slotNumber = 0;

            if (element.hasProperty ("slotIndex") && ! readInteger (element["slotIndex"], slotNumber))
                continue;

            const auto identifier = element["pluginTypeId"].toString();
            const auto bypassed = (bool) element["bypassed"];

            if (identifier.isEmpty() || slotNumber < 0)
                continue;

            if (slotNumber >= (juce::int64) SessionTrack::maxSlots)
            {
                log ("VST3: deserializeVSTPluginsFromJson - failed to add plugin to track (slot index " + juce::String (slotNumber) + " out of range)");
                continue;
            }

            const auto slotIndex = (size_t) slotNumber;

            if (! findOrScanFor (identifier, scannedFor))
            {
                log ("VST3: deserializeVSTPluginsFromJson - plugin still not found after scan: " + identifier);
                keepUnavailable (*track, slotIndex, identifier, bypassed, element["stateBase64"]);
                continue;
            }

            juce::String error;
            auto instance = pluginHost.createPluginInstance (identifier, sampleRate, blockSize, error);

            if (instance == nullptr)
            {
                log ("VST3: deserializeVSTPluginsFromJson - failed to create plugin: " + identifier + " - " + error);
                keepUnavailable (*track, slotIndex, identifier, bypassed, element["stateBase64"]);
                continue;
            }

            if (! track->addPluginAt (identifier, slotIndex, std::move (instance)))
            {
                log ("VST3: deserializeVSTPluginsFromJson - failed to add plugin to track");
                continue;
            }

            engine->setPluginBypass (trackId, slotIndex, bypassed);

            if (const auto stateText = element["stateBase64"]; stateText.isString() && stateText.toString().isNotEmpty() && track->getSlot (slotIndex) != nullptr)
            {
                juce::MemoryBlock state;

                if (decodePluginStateText (stateText.toString(), state))
                {
                    track->getSlot (slotIndex)->state = std::move (state);
                    track->restoreStates();
                }
                else
                {
                    log ("VST3: deserializeVSTPluginsFromJson - state text of " + identifier + " is not decodable, keeping the default state");
                }
            }

            log ("VST3: deserializeVSTPluginsFromJson - restored plugin " + identifier + " to track " + juce::String (index) + " slot "
                 + juce::String (slotNumber) + (bypassed ? " (bypassed)" : ""));
        }
    }

    log ("VST3: deserializeVSTPluginsFromJson completed");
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

    if (data.hasProperty ("trackIndex") && readInteger (data["trackIndex"], number))
        trackIndex = number;
    else if (data.hasProperty ("trackId") && readInteger (data["trackId"], number) && number > 0)
        trackIndex = getTrackIndexForId ((juce::uint64) number);

    if (trackIndex < 0 || trackIndex >= maxTracks)
    {
        log ("PLUGIN SYNC: ignoring " + type + " message for a track out of range");
        return {};
    }

    if (! prepared.load())
        prepareToPlay (sampleRate > 0.0 ? sampleRate : 48000.0, blockSize > 0 ? blockSize : 512);

    auto* track = createTrack ((int) trackIndex);

    if (track == nullptr)
        return {};

    const auto trackId = getTrackIdForIndex ((int) trackIndex);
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

        if (! pluginHost.findDescriptionById (message.pluginTypeId).has_value())
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (peerIdentifiersNotFound.count (message.pluginTypeId) == 0 && (! peerScanned || now - lastPeerScanTime >= minPeerScanIntervalMs))
            {
                pluginHost.scanAllPaths();
                peerScanned = true;
                lastPeerScanTime = now;
            }

            if (! pluginHost.findDescriptionById (message.pluginTypeId).has_value())
            {
                log ("PLUGIN SYNC ERROR: Plugin still not found after scan: " + message.pluginTypeId);

                if (peerIdentifiersNotFound.size() < maxRememberedMissingIdentifiers)
                    peerIdentifiersNotFound.insert (message.pluginTypeId);
            }
        }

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

        if (! readSlot ("fromSlotIndex", slotCount, message.fromSlot) || ! readSlot ("toSlotIndex", slotCount, message.toSlot))
            return {};

        session->handleMessage (message);
        return type;
    }

    if (type == "bypass")
    {
        net::MsgBypass message;
        message.trackId = trackId;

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

        if (! readSlot ("slotIndex", slotCount, message.slotIndex) || ! readInteger (data["paramIndex"], parameter)
            || parameter < 0 || parameter > std::numeric_limits<juce::int32>::max()
            || ! (value.isDouble() || value.isInt() || value.isInt64()) || ! std::isfinite ((double) value))
            return {};

        message.paramIndex = (juce::int32) parameter;
        message.value = (float) juce::jlimit (0.0, 1.0, (double) value);
        session->handleMessage (message);
        return type;
    }

    log ("PLUGIN SYNC: ignoring plugin message of unknown type: " + type);
    return {};
}
} // namespace lumivard
