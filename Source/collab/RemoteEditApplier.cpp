/*
 * Applies collaborators' playlist, tempo and automation events to the local project. A playlist
 * event passes the sender check, which a replay skips, and reaches applyPlaylistAction. That
 * silences the grid's action callback and hands over to add, delete or update, which find existing
 * clips through ClipLocator and replace missing values by defaults. Tempo events set a flag for as
 * long as the map and the display are being changed. Automation events go on to the automation
 * sync object as already parsed data.
 */
#include "RemoteEditApplier.h"

#include "ClipLocator.h"
#include "core/Json.h"
#include "core/JsonReader.h"
#include "core/ObjectId.h"
#include "editors/PlaylistDocument.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/AudioClipCache.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const juce::String ruler = juce::String::repeatedString ("=", 64);

// Text and booleans give the fallback even when they could be converted: the string "2" is not
// read as 2.
float numberOr (const juce::var& value, float fallback)
{
    return (value.isDouble() || value.isInt() || value.isInt64()) ? JsonReader::toFloat (value) : fallback;
}

// A double is refused too, even a whole one such as 3.0, so a fraction is never silently cut off.
int intOr (const juce::var& value, int fallback)
{
    return (value.isInt() || value.isInt64()) ? (int) value : fallback;
}

bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

/** Two values of an edit as equal as the relay leaves them: numbers by value (a whole double
    arrives as an integer), everything else by its text. */
bool sameValue (const juce::var& a, const juce::var& b)
{
    // An integer 4 and a double 4.0 count as equal, and so do values that differ only by rounding
    // below a millionth.
    if (isNumber (a) && isNumber (b))
        return std::abs ((double) a - (double) b) < 1.0e-6;

    // A void value and an empty string have the same text, so the first test keeps "not there"
    // apart from "there but empty".
    return a.isVoid() == b.isVoid() && a.toString() == b.toString();
}
} // namespace

ScopedClipReportingOff::ScopedClipReportingOff (PlaylistPianoRollComponent& a)
    : arrangement (a), saved (std::move (a.grid.onActionPerformed))
{
    // Moving from a std::function leaves it in an unspecified state, so it is emptied explicitly;
    // otherwise the grid might still find something to call.
    arrangement.grid.onActionPerformed = nullptr;
}

ScopedClipReportingOff::~ScopedClipReportingOff()
{
    // This runs on every way out of the scope, early returns included. Scopes may be nested: the
    // inner one saves and restores the outer one's empty callback. A callback assigned to the grid
    // during the scope is overwritten here.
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

    // This member's own edit applied again on top of a loaded state comes through here too.
    if (e.replay)
        applyPlaylistAction (e.d.getProperty ("action", {}).toString(), e.d.getProperty ("items", {}));
    else
        handleRemotePlaylistAction (e.sender, e.d.getProperty ("action", {}).toString(), e.d.getProperty ("items", {}));
}

void RemoteEditApplier::onTempoAutomation (const SyncEventRouter::Event& e)
{
    // Reading a property of a var that is not an object gives the default, so this may come before
    // the dIsObject test.
    const auto map = e.d.getProperty ("tempoMap", {});

    if (e.dIsObject && JsonReader::isObject (map))
        handleTempoAutomationSync (map);
}

void RemoteEditApplier::onTempoChange (const SyncEventRouter::Event& e)
{
    if (! e.dIsObject)
        return;

    // Read by way of text, so 120, 120.7 and "120" all give 120. A missing tempo gives 0, which
    // then has to pass the range test like any other value.
    const auto tempo = e.d.getProperty ("tempo", {}).toString().getIntValue();

    if (tempo < minimumTempo || tempo > maximumTempo)
        return;

    writeLog ("TEMPO RECV: project=" + e.d.getProperty ("projectId", {}).toString() + " user=" + e.sender + " bpm=" + juce::String (tempo));
    handleRemoteTempoChange (tempo);
}

void RemoteEditApplier::handleRemoteTempoChange (int bpm)
{
    // The flag spans both calls below, so whatever they trigger directly can tell a peer's tempo
    // from a local one. A return added in between would leave it set.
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

    // This member's own automation events end here; only those of others reach the sync object.
    if (! e.dIsObject || e.ownId)
        return;

    // The parsed event as it is: a lane of many points is not written out and parsed again.
    if (auto* automation = CollabContext::get (context.getAutomationSync))
    {
        automation->handleNetworkEvent (e.name, e.d);
        writeLog ("AUTOMATION: Processed " + e.name + " from remote user");
    }
    else
    {
        // Without a sync object this call only logs: it looks the object up again, finds none and
        // returns before the empty text is used.
        handleAutomationNetworkMessage (e.name, {});
    }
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

    // An audio pattern is not bound as notes. A name unknown here still gives a clip, only one
    // without notes to show.
    if (auto* piano = arrangement.findPattern (patternName); piano != nullptr && ! piano->isAudioPattern)
    {
        clip->setPianoPattern (piano);
        clip->previewPixelsPerBar = (float) arrangement.grid.getPixelsPerBar();
    }

    return clip;
}

void RemoteEditApplier::placeClip (PlaylistPianoRollComponent& arrangement, PlaylistNoteComponent& clip, int track, float startBar, float lengthBars,
                                   int noteNumber, int velocity, const juce::String& patternName)
{
    // The bounds are worked out from the clip itself, so its values have to be set first; the
    // other way round it would be laid out at its former place.
    clip.setValues (track, startBar, lengthBars, noteNumber, velocity, patternName);
    clip.setBounds (arrangement.grid.getClipBounds (clip));
}

void RemoteEditApplier::handleRemotePlaylistAction (const juce::String& senderId, const juce::String& action, const juce::var& items)
{
    // An edit of this member's own is already in the arrangement and must not be applied twice. A
    // replay has to get past this test, which is why onPlaylistSync sends it straight to
    // applyPlaylistAction.
    if (senderId == context.userId())
        return;

    writeLog ("PLAYLIST: Received remote " + action + " action from user:" + senderId);
    applyPlaylistAction (action, items);
}

void RemoteEditApplier::applyPlaylistAction (const juce::String& action, const juce::var& items)
{
    auto* arrangement = CollabContext::get (context.getArrangement);

    if (arrangement == nullptr)
        return;

    {
        // Whatever the grid reports while a peer's edit goes in would otherwise pass for an edit
        // of this member. The block ends before the repaint, so the callback is back in place by
        // then.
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

juce::String RemoteEditApplier::boundPatternName (const PlaylistPianoRollComponent& arrangement, const juce::var& clipObject, const juce::String& fallback)
{
    // A clip names its pattern by id too: it takes the name that pattern has here, so a rename
    // that crossed the clip's edit binds it all the same.
    if (const auto* pattern = arrangement.findPatternById (ObjectId::read (JsonReader::get (clipObject, PlaylistDocument::patternIdKey))))
        return pattern->name;

    // No pattern here has that id, or the message carries none, so the name stays as it was given.
    return fallback;
}

bool RemoteEditApplier::addToClipHere (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    const auto id = ClipLocator::idOf (items);
    const auto existing = id.isNotEmpty() ? ClipLocator::findById (arrangement.grid.clips, id) : -1;

    // False tells applyAdd to go on and create the clip; true means the add is dealt with and a
    // second clip would be a duplicate.
    if (existing < 0)
        return false;

    auto place = ClipLocator::placeOf (items);
    place.patternName = boundPatternName (arrangement, items, place.patternName);
    const auto length = numberOr (JsonReader::get (items, "lengthBars"), 1.0f);
    const auto noteNumber = juce::jlimit (PlaylistNoteComponent::minNoteNumber, PlaylistNoteComponent::maxNoteNumber, intOr (JsonReader::get (items, "noteNumber"), 60));
    const auto velocity = juce::jlimit (minimumVelocity, maximumVelocity, intOr (JsonReader::get (items, "velocity"), 100));
    auto& clip = *arrangement.grid.clips[existing];
    // An audio clip keeps the name it has here, while a piano clip takes the one resolved from the
    // message. A length below the shortest allowed becomes a whole bar, just as it does for a
    // newly added clip.
    placeClip (arrangement, clip, place.track, place.startBar, length < shortestAddedLength ? 1.0f : length, noteNumber, velocity,
               clip.isAudioClip() ? clip.patternName : place.patternName);
    return true;
}

void RemoteEditApplier::applyAdd (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    auto place = ClipLocator::placeOf (items);
    place.patternName = boundPatternName (arrangement, items, place.patternName);
    auto length = numberOr (JsonReader::get (items, "lengthBars"), 1.0f);
    const auto& audioFlag = JsonReader::get (items, "isAudioPattern");
    // Only a real boolean true makes an audio clip; the number 1 or the text "true" leads to the
    // piano branch.
    const auto isAudio = audioFlag.isBool() && (bool) audioFlag;
    const auto id = ClipLocator::idOf (items);
    // Missing values become note 60 and velocity 100, and values out of range are pulled to the
    // nearest limit, so an add is not refused for them.
    const auto noteNumber = juce::jlimit (PlaylistNoteComponent::minNoteNumber, PlaylistNoteComponent::maxNoteNumber, intOr (JsonReader::get (items, "noteNumber"), 60));
    const auto velocity = juce::jlimit (minimumVelocity, maximumVelocity, intOr (JsonReader::get (items, "velocity"), 100));

    if (length < shortestAddedLength)
        length = 1.0f;

    // With an id, identity alone decides, so two adds with different ids at the same place both
    // stay. Without one, place and length are all there is to recognise a repeat by.
    if (id.isNotEmpty())
    {
        // The same clip again: it takes the values of the add.
        if (addToClipHere (arrangement, items))
        {
            writeLog ("PLAYLIST: Remote add of a clip already here took its values - id:" + id);
            return;
        }
    }
    // The same add can arrive twice (its event, and inside a whole-project update).
    else if (ClipLocator::hasDuplicate (arrangement.grid.clips, place, PlaylistNoteComponent::sanitiseBars (length)))
    {
        writeLog ("PLAYLIST: Skipped duplicate remote add at track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar) + " pattern:" + place.patternName);
        return;
    }

    writeLog ("DEZODI RECV: isAudioPattern=" + juce::String (isAudio ? "true" : "false") + ", patternName=" + place.patternName);
    // The audio branch takes a bare clip from the grid, because createClip would bind a piano
    // pattern that happens to have the same name.
    auto* clip = isAudio ? arrangement.grid.createClip (true) : createClip (arrangement, place.patternName);

    // The clip takes the sender's id, so a repeat of this add finds it in addToClipHere instead of
    // creating another.
    if (id.isNotEmpty())
        clip->clipId = id;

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
            // The rate is held between 1000 and 768000, so a peer's 0 or negative rate becomes
            // 1000 and cannot end up as a divisor of zero. A missing one becomes 44100, and a
            // negative length becomes 0.
            pattern->sampleRate = juce::jlimit (1000.0, 768000.0, (double) numberOr (JsonReader::get (items, "sampleRate"), 44100.0f));
            pattern->audioLength = juce::jmax (0.0, (double) numberOr (JsonReader::get (items, "audioLength"), 0.0f));
        }

        // Audio this machine already holds under the hash (an undo of a delete, a copy) is taken at once.
        if (pattern->getAudioBuffer() == nullptr && isContentHash (hash) && loadCachedAudio (*pattern, hash))
            writeLog ("PLAYLIST: Took the remote clip's audio from the shared cache - hash:" + hash);

        clip->setAudioPattern (pattern);
        clip->pendingAudioHash = hash;

        // Neither the pattern data nor the cache has supplied a buffer, so the clip is marked as
        // waiting. The callback runs before the clip has its place and before the grid holds it,
        // so a handler must not look for it there; the hash it gets may be empty.
        if (pattern->getAudioBuffer() == nullptr)
        {
            clip->setAudioPending (true);

            if (onRemoteAudioClipAdded)
                onRemoteAudioClipAdded (*clip, hash);
        }
    }

    // The place is set before the grid takes the clip, so the grid never holds it with default
    // values.
    clip->setValues (place.track, place.startBar, length, noteNumber, velocity, place.patternName);
    arrangement.grid.addClip (clip);
    writeLog ("PLAYLIST: Created remote note at track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar) + " length:"
              + juce::String (length) + " pattern:" + place.patternName + " (pixelsPerBar=" + juce::String (arrangement.grid.getPixelsPerBar()) + ")");
}

bool RemoteEditApplier::isContentHash (const juce::String& text)
{
    // Capital letters are refused as well. Because applyAdd asks this before it looks in the
    // cache, text containing slashes or dots never gets as far as a cache lookup from there.
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

bool RemoteEditApplier::loadCachedAudio (Pattern& pattern, const juce::String& hash)
{
    auto& cache = AudioClipCache::get();

    if (! cache.hasAudioFile (hash))
        return false;

    auto loaded = cache.loadAudioBuffer (hash);

    // Up to here the pattern is untouched, so a caller that gets false can go on treating it as
    // still without audio.
    if (loaded == nullptr)
        return false;

    // A rate the pattern already has is kept; only a missing or negative one is filled in before
    // the buffer is attached.
    if (pattern.sampleRate <= 0.0)
        pattern.sampleRate = 44100.0;

    pattern.setAudioBuffer (std::move (loaded));
    pattern.audioFileId = hash;

    // Whatever name the audio was loaded under becomes the file id, but only one in the form of a
    // content hash is recorded as the cloud hash too.
    if (isContentHash (hash))
        pattern.cloudAudioHash = hash;

    return true;
}

void RemoteEditApplier::applyDelete (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    const auto place = ClipLocator::placeOf (items, -1, -1.0f);
    writeLog ("PLAYLIST: Looking for clip to delete - track:" + juce::String (place.track) + " startBar:" + juce::String (place.startBar) + " name:" + place.patternName);
    const auto index = ClipLocator::locate (arrangement.grid.clips, items, -1, place);

    // The clip may have gone already, for instance when the same delete arrives twice, so not
    // finding it is logged and changes nothing.
    if (index < 0)
    {
        writeLog ("PLAYLIST: Could not find clip to delete - track:" + juce::String (place.track) + " startBar:" + juce::String (place.startBar) + " name:" + place.patternName);
        return;
    }

    arrangement.grid.removeClip (arrangement.grid.clips[index]);
    writeLog ("PLAYLIST: Deleted remote note - found at index:" + juce::String (index) + " track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar));
}

// Compares an edit with the values before it, so that only what its sender changed is applied. If
// startBar goes from 4 to 6 while track and lengthBars are the same on both sides, only the
// position is marked, and a length changed here in the meantime survives.
RemoteEditApplier::ClipChange RemoteEditApplier::changeOf (const juce::var& items)
{
    ClipChange change;
    const auto& reverse = JsonReader::get (items, "reverseData");

    // Without the values before the edit (an older peer) the clip takes all of it, but its
    // velocity only from an edit that says it changed.
    if (! JsonReader::isObject (reverse))
    {
        change.velocity = false;
        return change;
    }

    const auto differs = [&] (const char* key) { return ! sameValue (JsonReader::get (items, key), JsonReader::get (reverse, key)); };
    // Track and bar count as one property: when either differs, applyUpdate takes both from the
    // message.
    change.position = differs ("track") || differs ("startBar");
    change.length = differs ("lengthBars");
    // A velocity that is missing from the earlier values would differ from any number, which
    // proves no change, so it has to be present there as well.
    change.velocity = differs ("velocity") && JsonReader::has (reverse, "velocity");
    change.pattern = differs ("patternName") || differs ("patternId");
    return change;
}

void RemoteEditApplier::applyUpdate (PlaylistPianoRollComponent& arrangement, const juce::var& items)
{
    const auto target = ClipLocator::placeOf (items);
    const auto length = numberOr (JsonReader::get (items, "lengthBars"), 1.0f);
    // The clip here still lies where it was before the edit, so the search uses the earlier values
    // and the result is placed by the new ones: for a move from bar 4 to bar 6 it looks at 4 and
    // places at 6. Earlier values that are missing fall back to the new ones.
    auto search = target;
    const auto& reverse = JsonReader::get (items, "reverseData");

    if (JsonReader::isObject (reverse))
    {
        search.track = intOr (JsonReader::get (reverse, "track"), search.track);
        search.startBar = numberOr (JsonReader::get (reverse, "startBar"), search.startBar);

        if (const auto name = JsonReader::get (reverse, "patternName").toString(); name.isNotEmpty())
            search.patternName = name;
    }

    writeLog ("PLAYLIST: Looking for clip to update - search at track:" + juce::String (search.track) + " startBar:" + juce::String (search.startBar)
              + " name:" + search.patternName + " -> moving to track:" + juce::String (target.track) + " startBar:" + juce::String (target.startBar));
    const auto index = ClipLocator::locate (arrangement.grid.clips, items, -1, search);

    if (index < 0)
    {
        writeLog ("PLAYLIST: Could not find clip to update - track:" + juce::String (search.track) + " startBar:" + juce::String (search.startBar) + " name:" + search.patternName);
        return;
    }

    auto& clip = *arrangement.grid.clips[index];
    // Copied now because placeClip overwrites the clip, and the log line at the end still needs
    // the old place.
    const auto oldTrack = clip.track;
    const auto oldStart = clip.startBar;
    auto change = changeOf (items);

    // The filter runs before any of the flags is used and while the clip still has its old values,
    // so it can compare the two.
    if (propertyFilter)
        propertyFilter (clip, change);

    // Everything starts from the clip's present values, so a property whose flag is off is written
    // back as it was by the single placeClip call below.
    auto track = clip.track;
    auto startBar = clip.startBar;
    auto lengthBars = clip.lengthBars;
    auto velocity = clip.velocity;
    auto patternName = clip.patternName;

    if (change.position)
    {
        track = target.track;
        startBar = target.startBar;
    }

    if (change.length)
        lengthBars = length;

    // A move or resize leaves the clip's own velocity; a velocity edit sets it.
    if (change.velocity)
        velocity = juce::jlimit (minimumVelocity, maximumVelocity, intOr (JsonReader::get (items, "velocity"), velocity));

    // An update naming another pattern than its previous place is a renamed pattern's clip.
    if (change.pattern && ! clip.isAudioClip())
    {
        const auto named = boundPatternName (arrangement, items, target.patternName);

        // An empty name would unbind the clip, and an equal one needs no new binding, for example
        // when the rename has already been applied here.
        if (named.isNotEmpty() && named != clip.patternName)
            patternName = renamedPattern (arrangement, clip, named);
    }

    placeClip (arrangement, clip, track, startBar, lengthBars, clip.noteNumber, velocity, patternName);
    writeLog ("PLAYLIST: Updated remote note - moved from track:" + juce::String (oldTrack) + " bar:" + juce::String (oldStart) + " to track:"
              + juce::String (track) + " bar:" + juce::String (startBar));
}

// Returns the name the clip is to carry and binds it to the matching pattern on the way. It does
// not set the name itself: the caller passes the result to placeClip.
juce::String RemoteEditApplier::renamedPattern (PlaylistPianoRollComponent& arrangement, PlaylistNoteComponent& clip, const juce::String& newName)
{
    // An audio clip plays its own audio whatever its name.
    if (clip.isAudioClip())
        return newName;

    // A null result has two outcomes: the clip keeps its name and binding if its present pattern
    // exists here, and otherwise takes the new name with no pattern bound.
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
    clip.setPianoPattern (pattern != nullptr && ! pattern->isAudioPattern ? pattern : nullptr);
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
        // Only the number shown is rounded, so 119.6 appears as 120 while the map keeps the exact
        // tempo.
        const auto bpm = (int) std::round (tempoMap->getDefaultTempo());
        context.showRemoteTempo (bpm);
        writeLog ("  ACTION: Updated TopBar tempo to " + juce::String (bpm) + " BPM");
    }
    else
    {
        writeLog ("  WARNING: topBar is null, cannot update tempo display");
    }

    // Both callbacks are optional, and a hidden lane is not repainted.
    if (context.isTempoLaneVisible && context.isTempoLaneVisible() && context.repaintTempoLane)
        context.repaintTempoLane();

    // Lowered only after the display and the lane have been updated, so callbacks run by them
    // still see the change as a peer's.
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

    // This is the route for an event that is still text; onAutomation hands over its parsed data
    // through handleNetworkEvent instead.
    automation->handleNetworkMessage (type, json);
    writeLog ("AUTOMATION: Processed " + type + " from remote user");
}
