#include "RemoteEditApplier.h"

#include "ClipLocator.h"
#include "core/JsonReader.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const juce::String ruler = juce::String::repeatedString ("=", 64);

float numberOr (const juce::var& value, float fallback)
{
    return (value.isDouble() || value.isInt() || value.isInt64()) ? JsonReader::toFloat (value) : fallback;
}

int intOr (const juce::var& value, int fallback)
{
    return (value.isInt() || value.isInt64()) ? (int) value : fallback;
}
} // namespace

ScopedClipReportingOff::ScopedClipReportingOff (PlaylistPianoRollComponent& a)
    : arrangement (a), saved (std::move (a.grid.onActionPerformed))
{
    arrangement.grid.onActionPerformed = nullptr;
}

ScopedClipReportingOff::~ScopedClipReportingOff()
{
    arrangement.grid.onActionPerformed = std::move (saved);
}

RemoteEditApplier::RemoteEditApplier (CollabContext& c)
    : context (c)
{
}

//==============================================================================================
// Router entries

void RemoteEditApplier::onPlaylistSync (const SyncEventRouter::Event& e)
{
    if (! e.dIsObject)
        return;

    handleRemotePlaylistAction (e.sender, e.d.getProperty ("action", {}).toString(), e.d.getProperty ("items", {}));
}

void RemoteEditApplier::onTempoAutomation (const SyncEventRouter::Event& e)
{
    const auto map = e.d.getProperty ("tempoMap", {});

    if (e.dIsObject && JsonReader::isObject (map))
        handleTempoAutomationSync (map);
}

void RemoteEditApplier::onTempoChange (const SyncEventRouter::Event& e)
{
    if (! e.dIsObject)
        return;

    const auto tempo = e.d.getProperty ("tempo", {}).toString().getIntValue();

    if (tempo < minimumTempo || tempo > maximumTempo)
        return;

    writeLog ("TEMPO RECV: project=" + e.d.getProperty ("projectId", {}).toString() + " user=" + e.sender + " bpm=" + juce::String (tempo));
    handleRemoteTempoChange (tempo);
}

void RemoteEditApplier::handleRemoteTempoChange (int bpm)
{
    applyingRemoteTempo = true;

    if (auto* tempoMap = CollabContext::get (context.getTempoMap))
        tempoMap->setDefaultTempo ((double) bpm);

    if (context.showRemoteTempo)
        context.showRemoteTempo (bpm);

    applyingRemoteTempo = false;
}

void RemoteEditApplier::onAutomation (const SyncEventRouter::Event& e)
{
    writeLog ("AUTOMATION: Received " + e.name + " event");

    if (! e.dIsObject || e.ownId)
        return;

    handleAutomationNetworkMessage (e.name, juce::JSON::toString (e.d, false, 15));
}

//==============================================================================================
// Clips

PlaylistNoteComponent* RemoteEditApplier::createClip (PlaylistPianoRollComponent& arrangement, const juce::String& patternName)
{
    // With all five callbacks, like the document reader's clips: later resizes are reported too.
    auto* clip = arrangement.grid.createClip (true);

    // The comments already loaded are shown; a request per applied edit would block the message
    // thread on the network (the comment manager loads a pattern's comments synchronously).
    clip->commentManager = nullptr;
    clip->setPatternName (patternName);
    clip->setCommentManager (arrangement.commentManager);

    if (auto* piano = arrangement.findPattern (patternName); piano != nullptr && ! piano->isAudioPattern && ! piano->notes.empty())
    {
        clip->setPianoPattern (piano);
        clip->previewPixelsPerBar = (float) arrangement.grid.getPixelsPerBar();
    }

    return clip;
}

void RemoteEditApplier::placeClip (PlaylistPianoRollComponent& arrangement, PlaylistNoteComponent& clip, int track, float startBar, float lengthBars,
                                   int noteNumber, int velocity, const juce::String& patternName)
{
    clip.setValues (track, startBar, lengthBars, noteNumber, velocity, patternName);
    clip.setBounds (arrangement.grid.getClipBounds (clip));
}

void RemoteEditApplier::handleRemotePlaylistAction (const juce::String& senderId, const juce::String& action, const juce::var& items)
{
    if (senderId == context.userId())
        return;

    writeLog ("PLAYLIST: Received remote " + action + " action from user:" + senderId);
    auto* arrangement = CollabContext::get (context.getArrangement);

    if (arrangement == nullptr)
        return;

    {
        const ScopedClipReportingOff reportingOff (*arrangement);

        if (JsonReader::isObject (items))
        {
            if (action == "add")
                applyAdd (*arrangement, items);
            else if (action == "delete")
                applyDelete (*arrangement, items);
            else if (action == "update")
                applyUpdate (*arrangement, items);
        }
    }

    arrangement->grid.repaint();
}

void RemoteEditApplier::applyAdd (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    auto place = ClipLocator::placeOf (items);
    auto length = numberOr (JsonReader::get (items, "lengthBars"), 1.0f);
    const auto& audioFlag = JsonReader::get (items, "isAudioPattern");
    const auto isAudio = audioFlag.isBool() && (bool) audioFlag;

    if (length < shortestAddedLength)
        length = 1.0f;

    // The same add can arrive twice (its event, and inside a whole-project update).
    if (ClipLocator::hasDuplicate (arrangement.grid.clips, place, PlaylistNoteComponent::sanitiseBars (length)))
    {
        writeLog ("PLAYLIST: Skipped duplicate remote add at track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar) + " pattern:" + place.patternName);
        return;
    }

    writeLog ("DEZODI RECV: isAudioPattern=" + juce::String (isAudio ? "true" : "false") + ", patternName=" + place.patternName);
    auto* clip = isAudio ? arrangement.grid.createClip (true) : createClip (arrangement, place.patternName);

    if (isAudio)
    {
        clip->commentManager = nullptr;
        clip->setPatternName (place.patternName);
        const auto hash = JsonReader::get (items, "audioHash").toString();
        const auto& patternData = JsonReader::get (items, "patternData");
        writeLog ("DEZODI RECV: audioHash=" + (hash.isNotEmpty() ? hash : juce::String ("(empty - upload in progress)"))
                  + ", hasPatternData=" + (JsonReader::isObject (patternData) ? "true" : "false"));

        auto pattern = makeSharedPattern ("New Pattern");

        // A peer's pattern never opens a file of this machine: only the shared cache or its samples.
        if (JsonReader::isObject (patternData))
        {
            pattern->fromJson (patternData, false);
        }
        else
        {
            pattern->isAudioPattern = true;
            pattern->setName (place.patternName);
            pattern->sampleRate = 44100.0;
        }

        clip->setAudioPattern (pattern);
        clip->pendingAudioHash = hash;

        if (pattern->getAudioBuffer() == nullptr)
        {
            clip->setAudioPending (true);

            if (onRemoteAudioClipAdded)
                onRemoteAudioClipAdded (*clip, hash);
        }
    }

    clip->setValues (place.track, place.startBar, length, 60, 100, place.patternName);
    arrangement.grid.addClip (clip);
    writeLog ("PLAYLIST: Created remote note at track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar) + " length:"
              + juce::String (length) + " pattern:" + place.patternName + " (pixelsPerBar=" + juce::String (arrangement.grid.getPixelsPerBar()) + ")");
}

void RemoteEditApplier::applyDelete (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    const auto place = ClipLocator::placeOf (items, -1, -1.0f);
    writeLog ("PLAYLIST: Looking for clip to delete - track:" + juce::String (place.track) + " startBar:" + juce::String (place.startBar) + " name:" + place.patternName);
    const auto index = ClipLocator::find (arrangement.grid.clips, place);

    if (index < 0)
    {
        writeLog ("PLAYLIST: Could not find clip to delete - track:" + juce::String (place.track) + " startBar:" + juce::String (place.startBar) + " name:" + place.patternName);
        return;
    }

    arrangement.grid.removeClip (arrangement.grid.clips[index]);
    writeLog ("PLAYLIST: Deleted remote note - found at index:" + juce::String (index) + " track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar));
}

void RemoteEditApplier::applyUpdate (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    const auto target = ClipLocator::placeOf (items);
    const auto length = numberOr (JsonReader::get (items, "lengthBars"), 1.0f);
    auto search = target;
    auto newVelocity = -1;

    if (const auto& reverse = JsonReader::get (items, "reverseData"); JsonReader::isObject (reverse))
    {
        search.track = intOr (JsonReader::get (reverse, "track"), search.track);
        search.startBar = numberOr (JsonReader::get (reverse, "startBar"), search.startBar);

        if (const auto name = JsonReader::get (reverse, "patternName").toString(); name.isNotEmpty())
            search.patternName = name;

        // A move or resize leaves the clip's own velocity; an update whose velocity differs from
        // its previous one is a velocity edit, which the clip takes.
        const auto velocity = intOr (JsonReader::get (items, "velocity"), -1);
        const auto previous = intOr (JsonReader::get (reverse, "velocity"), -1);

        if (previous >= 0 && velocity >= 0 && velocity != previous)
            newVelocity = juce::jlimit (minimumVelocity, maximumVelocity, velocity);
    }

    writeLog ("PLAYLIST: Looking for clip to update - search at track:" + juce::String (search.track) + " startBar:" + juce::String (search.startBar)
              + " name:" + search.patternName + " -> moving to track:" + juce::String (target.track) + " startBar:" + juce::String (target.startBar));
    const auto index = ClipLocator::find (arrangement.grid.clips, search);

    if (index < 0)
    {
        writeLog ("PLAYLIST: Could not find clip to update - track:" + juce::String (search.track) + " startBar:" + juce::String (search.startBar) + " name:" + search.patternName);
        return;
    }

    auto& clip = *arrangement.grid.clips[index];
    const auto oldTrack = clip.track;
    const auto oldStart = clip.startBar;

    // An update naming another pattern than its previous place is a renamed pattern's clip.
    auto patternName = clip.patternName;

    if (target.patternName.isNotEmpty() && target.patternName != search.patternName)
        patternName = renamedPattern (arrangement, clip, target.patternName);

    placeClip (arrangement, clip, target.track, target.startBar, length, clip.noteNumber, newVelocity >= 0 ? newVelocity : clip.velocity, patternName);
    writeLog ("PLAYLIST: Updated remote note - moved from track:" + juce::String (oldTrack) + " bar:" + juce::String (oldStart) + " to track:"
              + juce::String (target.track) + " bar:" + juce::String (target.startBar));
}

juce::String RemoteEditApplier::renamedPattern (PlaylistPianoRollComponent& arrangement, PlaylistNoteComponent& clip, const juce::String& newName)
{
    // An audio clip plays its own audio whatever its name.
    if (clip.isAudioClip())
        return newName;

    const auto* pattern = arrangement.findPattern (newName);

    // A name this member has no pattern of would unbind the clip from the pattern it plays here
    // and silence it. A clip whose own pattern is unknown here too loses nothing by the new name.
    if (pattern == nullptr && arrangement.findPattern (clip.patternName) != nullptr)
    {
        writeLog ("PLAYLIST: Kept pattern " + clip.patternName + " of the clip at track:" + juce::String (clip.track) + " bar:" + juce::String (clip.startBar)
                  + " - there is no pattern named " + newName + " here");
        return clip.patternName;
    }

    // It shows this member's pattern of the new name, if any, no longer the old one's notes.
    clip.setPianoPattern (pattern != nullptr && ! pattern->isAudioPattern && ! pattern->notes.empty() ? pattern : nullptr);
    return newName;
}

//==============================================================================================
// Tempo map and automation

void RemoteEditApplier::handleTempoAutomationSync (const juce::var& data)
{
    auto* tempoMap = CollabContext::get (context.getTempoMap);
    writeLog (ruler);
    writeLog ("TEMPO AUTOMATION: handleTempoAutomationSync CALLED");
    writeLog (ruler);
    writeLog ("  tempoMap exists: " + juce::String (tempoMap != nullptr ? "yes" : "no"));
    writeLog ("  tempoMapData isObject: " + juce::String (JsonReader::isObject (data) ? "yes" : "no"));

    if (tempoMap == nullptr || ! JsonReader::isObject (data))
    {
        writeLog ("  ERROR: Cannot apply sync - missing tempoMap or invalid tempoMapData");
        writeLog (ruler);
        return;
    }

    applyingRemoteTempo = true;
    tempoMap->fromJson (data);
    writeLog ("  ACTION: Applied tempoMap->fromJson()");
    writeLog ("  Updated tempo events count: " + juce::String ((int) tempoMap->getTempoEvents().size()));

    if (context.showRemoteTempo)
    {
        const auto bpm = (int) std::round (tempoMap->getDefaultTempo());
        context.showRemoteTempo (bpm);
        writeLog ("  ACTION: Updated TopBar tempo to " + juce::String (bpm) + " BPM");
    }
    else
    {
        writeLog ("  WARNING: topBar is null, cannot update tempo display");
    }

    if (context.isTempoLaneVisible && context.isTempoLaneVisible() && context.repaintTempoLane)
        context.repaintTempoLane();

    applyingRemoteTempo = false;
    writeLog ("  STATUS: Successfully applied remote tempo automation sync");
    writeLog (ruler);
}

void RemoteEditApplier::updateRemotePlaybackState()
{
    writeLog ("PLAYBACK: Playback sync is disabled in settings");
}

void RemoteEditApplier::handleAutomationNetworkMessage (const juce::String& type, const juce::String& json)
{
    auto* automation = CollabContext::get (context.getAutomationSync);

    if (automation == nullptr)
    {
        writeLog ("AUTOMATION: Cannot handle network message - sync not initialized");
        return;
    }

    automation->handleNetworkMessage (type, json);
    writeLog ("AUTOMATION: Processed " + type + " from remote user");
}
