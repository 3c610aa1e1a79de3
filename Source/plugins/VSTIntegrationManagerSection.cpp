/*
 * Converts each track's plug-in chain to an object keyed by track index, and such an object back
 * into chains. Reading has two steps: readSection checks the raw values and yields plain entries,
 * then placeEntry or updateEntry acts on them slot by slot. An entry whose plug-in cannot be
 * created is kept in its slot as unavailable, so that the next write still names it. Two digests
 * per slot, of the state text last read and last written, let a live update leave a plug-in alone
 * when the text brings nothing new.
 */
#include "VSTIntegrationManager.h"

#include <array>
#include <string_view>

// VSTIntegrationManager's project section "vstPlugins": writing it, reading it into fresh chains and
// bringing live chains in line with it.

namespace lumivard
{
namespace
{
    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    // The 64 characters of JUCE's own base64 form, which is not the standard one: the dot is a
    // digit here as well as the separator after the byte count.
    constexpr const char* stateAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    // Takes an unsigned char because the value indexes the table; a plain char may be negative for
    // bytes above 127.
    bool isStateCharacter (unsigned char c)
    {
        // Built once, on the first call, so that checking a long state costs one array read per
        // character.
        static const auto table = [] {
            std::array<bool, 256> t {};

            for (const auto* p = stateAlphabet; *p != 0; ++p)
                t[(size_t) (unsigned char) *p] = true;

            return t;
        }();

        return table[c];
    }

    /** A digest of a state text as a document carries it (an absent one counts as empty). */
    size_t digestOf (const juce::String& text)
    {
        // std::hash promises equal results only within one run of the program, so a digest may be
        // compared in memory but not stored in a project or sent to a peer.
        return std::hash<std::string_view> {}(std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // A value that is not a string gives the digest of an empty text. The writer records the same
    // digest for a slot without state, so the two compare equal.
    size_t digestOf (const juce::var& stateText)
    {
        return digestOf (stateText.isString() ? stateText.toString() : juce::String());
    }

    // Rounded to one decimal for messages: 1572864 bytes become "1.5 MiB".
    juce::String mebibytes (juce::int64 bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MiB";
    }
} // namespace

// Expects a decimal byte count, a dot and then the packed characters. destination is written only
// on success, so a caller keeps what it had when false comes back. The text "0." passes and gives
// an empty block.
bool VSTIntegrationManager::decodePluginStateText (const juce::String& text, juce::MemoryBlock& destination)
{
    // JUCE's decoder allocates whatever the text announces before reading a character of it.
    static constexpr size_t maxCountDigits = 9;
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto dot = bytes.find ('.');

    // Nine digits at most keep the count below 1000000000, so the sum built below cannot overflow.
    // A dot in first place leaves no count to read.
    if (dot == std::string_view::npos || dot == 0 || dot > maxCountDigits)
        return false;

    juce::int64 count = 0;

    for (size_t i = 0; i < dot; ++i)
    {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;

        count = count * 10 + (bytes[i] - '0');
    }

    if (count > maxStateBytes)
        return false;

    const auto characters = bytes.substr (dot + 1);

    // Each character carries 6 bits, rounded up: 3 bytes are 24 bits and (24 + 5) / 6 gives 4
    // characters, 4 bytes are 32 bits and give 6. A count that does not match its text is refused
    // before decoding.
    if ((juce::int64) characters.size() != (count * 8 + 5) / 6)
        return false;

    for (const auto c : characters)
        if (! isStateCharacter ((unsigned char) c))
            return false;

    juce::MemoryBlock decoded;

    if (! decoded.fromBase64Encoding (text) || (juce::int64) decoded.getSize() != count)
        return false;

    destination = std::move (decoded);
    return true;
}

//==============================================================================
juce::var VSTIntegrationManager::serializeVSTPluginsToJson() const
{
    // For callers that do not need the reason: an oversized state is still left out and logged.
    juce::String refusal;
    return serializeVSTPluginsToJson (refusal);
}

// refusal comes back empty when every state fits. Otherwise it describes the first oversized one,
// while the log names each. A section is returned in both cases, so a caller that must not lose
// settings has to look at refusal.
juce::var VSTIntegrationManager::serializeVSTPluginsToJson (juce::String& refusal) const
{
    refusal.clear();
    auto* section = new juce::DynamicObject();

    for (const auto& [index, id] : indexToId)
    {
        auto* track = engine->getTrack (id);

        if (track == nullptr)
            continue;

        // Has to come before the slots are read: the loop below takes slot.state as it stands and
        // does not ask the plug-in.
        track->saveStates();
        juce::Array<juce::var> slots;
        auto& trackSlots = track->getSlots();

        for (size_t slotIndex = 0; slotIndex < trackSlots.size(); ++slotIndex)
        {
            auto& slot = trackSlots[slotIndex];

            // An empty position is not written. Each entry carries its own slotIndex, so gaps
            // survive: plug-ins in slots 0 and 2 are read back into 0 and 2.
            if (slot.nodeId == 0 && ! slot.unavailable)
                continue;

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("slotIndex", (int) slotIndex);
            entry->setProperty ("pluginTypeId", slot.pluginTypeId);
            entry->setProperty ("bypassed", track->isBypassed (slotIndex));
            const auto size = (juce::int64) slot.state.getSize();

            if (size > maxStateBytes)
            {
                // Written, the reader would refuse it and the plug-in would lose its settings unseen.
                auto* plugin = track->getPluginInstance (slotIndex);
                // An unavailable slot has no instance to ask for a name, so its identifier stands
                // in.
                const auto name = plugin != nullptr ? plugin->getName() : slot.pluginTypeId;
                log ("VST3: The state of " + name + " on track " + juce::String (index) + ", slot " + juce::String ((juce::uint64) slotIndex) + " is "
                     + juce::String (size) + " bytes, more than a project holds; it is not written");

                if (refusal.isEmpty())
                    refusal = "The plug-in \"" + name + "\" on track " + juce::String (index) + " holds a state of " + mebibytes (size)
                              + ", more than the " + mebibytes (maxStateBytes) + " a project can hold for one plug-in.";
            }
            else
            {
                const auto text = size > 0 ? slot.state.toBase64Encoding() : juce::String();

                if (text.isNotEmpty())
                    entry->setProperty ("stateBase64", text);

                // Lets updateEntry recognise this text when a peer sends it back, instead of
                // setting the plug-in to its own earlier settings. An oversized state leaves the
                // digest as it was, since no text was written.
                slot.stateDigestWritten = digestOf (text);
            }

            slots.add (juce::var (entry));
        }

        if (! slots.isEmpty())
            section->setProperty (juce::String (index), slots);
    }

    return juce::var (section);
}

//==============================================================================
VSTIntegrationManager::Section VSTIntegrationManager::readSection (const juce::var& section)
{
    // The callers have made sure that section holds an object; its pointer is used unchecked. The
    // result keeps the order of the document and may name a slot twice, which is left to the
    // callers to settle.
    Section tracks;

    for (const auto& property : section.getDynamicObject()->getProperties())
    {
        const auto index = property.name.toString().getIntValue();

        if (index < 0 || ! property.value.isArray())
            continue;

        std::vector<SectionEntry> entries;
        size_t elements = 0;

        for (const auto& element : *property.value.getArray())
        {
            if (! element.isObject())
                continue;

            // Counts objects, not accepted entries, so rejected ones use up the allowance too.
            if (++elements > SessionTrack::maxSlots)
            {
                log ("VST3: deserializeVSTPluginsFromJson - track " + juce::String (index) + " names more than "
                     + juce::String ((int) SessionTrack::maxSlots) + " plugins, ignoring the rest");
                break;
            }

            // A missing slotIndex means slot 0, while one that readInteger refuses drops the
            // entry. The 64-bit value is range checked before it is narrowed to size_t.
            juce::int64 slotNumber = 0;

            if (element.hasProperty ("slotIndex") && ! readInteger (element["slotIndex"], slotNumber))
                continue;

            SectionEntry entry;
            entry.identifier = element["pluginTypeId"].toString();
            entry.bypassed = (bool) element["bypassed"];
            entry.stateText = element["stateBase64"];

            if (entry.identifier.isEmpty() || slotNumber < 0)
                continue;

            if (slotNumber >= (juce::int64) SessionTrack::maxSlots)
            {
                log ("VST3: deserializeVSTPluginsFromJson - failed to add plugin to track (slot index " + juce::String (slotNumber) + " out of range)");
                continue;
            }

            entry.slotIndex = (size_t) slotNumber;
            entries.push_back (std::move (entry));
        }

        tracks.emplace_back (index, std::move (entries));
    }

    return tracks;
}

// Returns false only for text that is present but unreadable. An absent state counts as success
// and leaves state as it was passed in, so callers also test its size.
bool VSTIntegrationManager::decodeEntryState (const SectionEntry& entry, juce::MemoryBlock& state) const
{
    if (! entry.stateText.isString() || entry.stateText.toString().isEmpty())
        return true;

    if (decodePluginStateText (entry.stateText.toString(), state))
        return true;

    log ("VST3: deserializeVSTPluginsFromJson - state text of " + entry.identifier + " is not decodable, keeping the default state");
    return false;
}

// Fills one slot in a fixed order: find the plug-in, create it, hand it its state, add it, set its
// bypass. If it cannot be found or created, keepUnavailable takes the entry, and replacing tells
// it whether a plug-in already there must make way.
void VSTIntegrationManager::placeEntry (SessionTrack& track, int trackIndex, const SectionEntry& entry, bool replacing)
{
    if (! findOrScanFor (entry.identifier, true))
    {
        log ("VST3: deserializeVSTPluginsFromJson - plugin still not found after scan: " + entry.identifier);
        keepUnavailable (track, entry.slotIndex, entry.identifier, entry.bypassed, entry.stateText, replacing);
        return;
    }

    juce::String error;
    auto instance = pluginHost.createPluginInstance (entry.identifier, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        log ("VST3: deserializeVSTPluginsFromJson - failed to create plugin: " + entry.identifier + " - " + error);
        keepUnavailable (track, entry.slotIndex, entry.identifier, entry.bypassed, entry.stateText, replacing);
        return;
    }

    // The state goes into the new instance before it joins the engine: however long the plug-in
    // takes over it, the audio thread plays on. One that throws over it keeps its defaults, and the
    // rest of the document loads.
    juce::MemoryBlock state;
    auto stateRead = true;

    if (decodeEntryState (entry, state) && state.getSize() > 0)
        stateRead = callPlugin ([&] { instance->setStateInformation (state.getData(), (int) state.getSize()); });

    if (! track.addPluginAt (entry.identifier, entry.slotIndex, std::move (instance)))
    {
        log ("VST3: deserializeVSTPluginsFromJson - failed to add plugin to track");
        return;
    }

    engine->setPluginBypass (getTrackIdForIndex (trackIndex), entry.slotIndex, entry.bypassed);

    if (auto* slot = track.getSlot (entry.slotIndex))
    {
        // The decoded bytes are kept even when the plug-in threw over them; stateUnread marks that
        // case.
        slot->state = std::move (state);
        slot->stateDigestRead = digestOf (entry.stateText);
        slot->stateUnread = ! stateRead;

        // The call above ran before the instance had a slot, so a throw is entered in the slot's
        // health record afterwards.
        if (! stateRead && slot->health != nullptr)
            slot->health->noteThrow (PluginCall::stateRead);
    }

    log ("VST3: deserializeVSTPluginsFromJson - restored plugin " + entry.identifier + " to track " + juce::String (trackIndex) + " slot "
         + juce::String ((juce::uint64) entry.slotIndex) + (entry.bypassed ? " (bypassed)" : ""));
}

// Stores an entry without a running plug-in, so that it is listed and written again with the
// project. Without replacing, a plug-in already in the slot stays and the entry is dropped.
void VSTIntegrationManager::keepUnavailable (SessionTrack& track, size_t slotIndex, const juce::String& identifier, bool bypassed, const juce::var& stateText, bool replacing)
{
    if (! track.ensureSlot (slotIndex))
        return;

    juce::MemoryBlock state;

    if (stateText.isString() && stateText.toString().isNotEmpty() && ! decodePluginStateText (stateText.toString(), state))
        log ("VST3: deserializeVSTPluginsFromJson - state text of " + identifier + " is not decodable, keeping the default state");

    // In a live update the slot becomes what the sender has, whatever was there.
    if (auto* slot = track.getSlot (slotIndex); replacing && slot != nullptr && slot->nodeId != 0)
        track.emptySlot (slotIndex);

    // The slot is changed under the engine lock, and looked up again because emptySlot may have
    // run since.
    const juce::ScopedLock sl (engine->getEngineLock());
    auto* slot = track.getSlot (slotIndex);

    if (slot == nullptr || slot->nodeId != 0)
        return;

    slot->pluginTypeId = identifier;
    slot->bypassed = bypassed;
    slot->state = std::move (state);
    slot->unavailable = true;
    slot->stateDigestRead = digestOf (stateText);
}

// Only adds to the chains: tracks and slots the section does not name stay as they are, unlike in
// updateFromProjectSection.
void VSTIntegrationManager::deserializeVSTPluginsFromJson (const juce::var& section)
{
    if (! section.isObject() || section.isArray())
    {
        log ("VST3: deserializeVSTPluginsFromJson - invalid data (not an object)");
        return;
    }

    if (section.getDynamicObject() == nullptr)
    {
        log ("VST3: deserializeVSTPluginsFromJson - invalid data (null object)");
        return;
    }

    // placeEntry creates plug-ins with these two values, so both must be positive before the first
    // entry is placed.
    if (sampleRate <= 0.0 || blockSize <= 0)
    {
        log ("VST3: deserializeVSTPluginsFromJson - engine not prepared, using defaults");
        prepareToPlay (48000.0, 512);
    }

    for (const auto& [index, entries] : readSection (section))
    {
        auto* track = createTrack (index);

        if (track == nullptr)
        {
            log ("VST3: deserializeVSTPluginsFromJson - failed to create/get track " + juce::String (index));
            continue;
        }

        for (const auto& entry : entries)
            placeEntry (*track, index, entry, false);
    }

    log ("VST3: deserializeVSTPluginsFromJson completed");
}

//==============================================================================
void VSTIntegrationManager::updateFromProjectSection (const juce::var& section)
{
    if (section.getDynamicObject() == nullptr || section.isArray())
    {
        log ("VST3: deserializeVSTPluginsFromJson - invalid data (not an object)");
        return;
    }

    // Known values are kept and only missing ones filled in: a rate of 44100 with no block size
    // gives 44100 and 512.
    if (! prepared.load())
        prepareToPlay (sampleRate > 0.0 ? sampleRate : 48000.0, blockSize > 0 ? blockSize : 512);

    // Per track the wanted slots; of two entries for one slot the later counts, as on reading.
    std::map<int, std::map<size_t, SectionEntry>> wanted;

    for (auto& [index, entries] : readSection (section))
    {
        auto& slots = wanted[index];

        for (auto& entry : entries)
            slots[entry.slotIndex] = std::move (entry);
    }

    for (const auto& [index, id] : indexToId)
        if (wanted.count (index) == 0)
            if (auto* track = engine->getTrack (id))
                track->truncate (0);

    for (const auto& [index, slots] : wanted)
    {
        auto* track = createTrack (index);

        if (track == nullptr)
        {
            log ("VST3: deserializeVSTPluginsFromJson - failed to create/get track " + juce::String (index));
            continue;
        }

        // The map is sorted, so its last key is the highest wanted slot: slots 0 and 3 give a
        // length of 4. The loop below then empties 1 and 2, which must keep their places for slot
        // 3 to stay slot 3.
        track->truncate (slots.empty() ? 0 : slots.rbegin()->first + 1);

        for (size_t slotIndex = 0; slotIndex < track->getSlots().size(); ++slotIndex)
            if (slots.count (slotIndex) == 0 && (track->getSlots()[slotIndex].nodeId != 0 || track->getSlots()[slotIndex].pluginTypeId.isNotEmpty()))
                track->emptySlot (slotIndex);

        for (const auto& [slotIndex, entry] : slots)
            updateEntry (*track, index, entry);
    }

    log ("VST3: Chains brought in line with the project update");
}

// Picks the least disturbing way to match an entry: a running plug-in of the same type stays and
// only its bypass or state changes, anything else is placed anew or kept as unavailable.
void VSTIntegrationManager::updateEntry (SessionTrack& track, int trackIndex, const SectionEntry& entry)
{
    auto* slot = track.getSlot (entry.slotIndex);
    const auto kept = slot != nullptr && slot->pluginTypeId == entry.identifier && (slot->nodeId != 0 || slot->unavailable);

    // Not there yet, another plug-in, or one this machine lacked and has now.
    if (! kept || (slot->unavailable && pluginHost.findInstalled (entry.identifier).has_value()))
        return placeEntry (track, trackIndex, entry, true);

    if (slot->unavailable)
        return keepUnavailable (track, entry.slotIndex, entry.identifier, entry.bypassed, entry.stateText, true);

    if (track.isBypassed (entry.slotIndex) != entry.bypassed)
        engine->setPluginBypass (getTrackIdForIndex (trackIndex), entry.slotIndex, entry.bypassed);

    const auto digest = digestOf (entry.stateText);

    // Matching the text last read means that nothing changed at the sender; matching the text last
    // written means that the sender is repeating ours.
    if (digest == slot->stateDigestRead || digest == slot->stateDigestWritten)
        return;

    // Stored before decoding, so that an unreadable text is tried and logged once and not again
    // with each update that repeats it.
    slot->stateDigestRead = digest;
    juce::MemoryBlock state;

    // An absent or unreadable state leaves the running plug-in with its present settings.
    if (! decodeEntryState (entry, state) || state.getSize() == 0)
        return;

    auto stateRead = true;

    if (auto* plugin = track.getPluginInstance (entry.slotIndex))
    {
        // Outside the engine lock (a plug-in's state is safe against its own processing), and not
        // reported back: these are the sender's values.
        const PluginParameterListener::ScopedQueuedChange fromPeer;
        stateRead = callPlugin (slot->health.get(), PluginCall::stateRead, [&] { plugin->setStateInformation (state.getData(), (int) state.getSize()); });
        log ("VST3: " + juce::String (stateRead ? "Applied" : "Could not apply") + " the changed state of " + entry.identifier + " on track "
             + juce::String (trackIndex) + " slot " + juce::String ((juce::uint64) entry.slotIndex));
    }

    // Looked up again because the plug-in's own code has run since the first lookup.
    if (auto* updated = track.getSlot (entry.slotIndex))
    {
        updated->state = std::move (state);
        updated->stateUnread = ! stateRead;
    }
}
} // namespace lumivard
