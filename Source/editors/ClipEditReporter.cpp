/*
 * Builds a juce::var object for each clip edit and hands it to a callback owned elsewhere. The
 * public clip methods make the payload from the clip as it stands after the edit. They pass it to
 * report, which calls the callback at once or, while groupDepth is above zero, appends it to held.
 * The outermost Group's destructor runs endGroup, which sends what was held through deliver.
 * membersOf does the reverse for a receiver, turning a report back into single edits.
 */
#include "ClipEditReporter.h"

#include "PlaylistDocument.h"
#include "PlaylistNoteComponent.h"

ClipEditReporter::ClipEditReporter (Callback& callback)
    : target (callback)
{
}

juce::var ClipEditReporter::makeClipObject (int index, int track, float startBar, float lengthBars, int noteNumber, int velocity, const juce::String& patternName)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (PlaylistDocument::indexKey, index);
    object->setProperty (PlaylistDocument::trackKey, track);
    object->setProperty (PlaylistDocument::startBarKey, (double) startBar);
    object->setProperty (PlaylistDocument::lengthBarsKey, (double) lengthBars);
    object->setProperty (PlaylistDocument::noteNumberKey, noteNumber);
    object->setProperty (PlaylistDocument::velocityKey, velocity);
    object->setProperty (PlaylistDocument::patternNameKey, patternName);
    // The var takes its own reference on the object, so the unique_ptr must give it up; otherwise
    // both would delete it.
    return juce::var (object.release());
}

namespace
{
// Accepts exactly 64 lowercase hex digits; an uppercase digit or any other length is refused. This
// lets audioHashOf tell a hash from another kind of id.
bool isContentHash (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}
} // namespace

juce::String ClipEditReporter::audioHashOf (const PlaylistNoteComponent& clip)
{
    const auto* pattern = clip.getAudioPattern();

    if (pattern == nullptr || ! pattern->isAudioPattern)
        return {};

    // cloudAudioHash wins when it is well formed. audioFileId stands in only if it has the shape
    // of a hash itself, so an ordinary id is never returned as one.
    if (isContentHash (pattern->cloudAudioHash))
        return pattern->cloudAudioHash;

    return isContentHash (pattern->audioFileId) ? pattern->audioFileId : juce::String();
}

juce::var ClipEditReporter::withClipIds (const juce::var& object, const PlaylistNoteComponent& clip)
{
    // Copies of a var share one DynamicObject, so the ids are written into the caller's object and
    // the returned var refers to that same object. A var holding no object comes back unchanged.
    if (auto* o = object.getDynamicObject())
    {
        o->setProperty (PlaylistDocument::clipIdKey, clip.clipId);

        if (const auto patternId = clip.getPatternId(); patternId.isNotEmpty())
            o->setProperty (PlaylistDocument::patternIdKey, patternId);
    }

    return object;
}

juce::var ClipEditReporter::makeClipObject (int index, const PlaylistNoteComponent& clip, bool withAudioFlag)
{
    auto object = withClipIds (makeClipObject (index, clip.track, clip.startBar, clip.lengthBars, clip.noteNumber, clip.velocity, clip.patternName), clip);

    if (withAudioFlag)
    {
        auto* o = object.getDynamicObject();
        o->setProperty (PlaylistDocument::isAudioPatternKey, clip.isAudioClip());

        // The audio is named by its content hash (and by this machine's cache id), so an undo or
        // a collaborator can take it from the shared cache again.
        if (const auto* audio = clip.getAudioPattern(); audio != nullptr && audio->isAudioPattern)
        {
            const auto hash = audioHashOf (clip);

            if (hash.isNotEmpty())
                o->setProperty ("audioHash", hash);

            // The id is left out when it equals the hash, since it would say the same thing twice.
            // With no cloudAudioHash and a hash-shaped audioFileId, only audioHash is written;
            // with an id such as "take-7", only the audioFileId key is.
            if (audio->audioFileId.isNotEmpty() && audio->audioFileId != hash)
                o->setProperty (PlaylistDocument::audioFileIdKey, audio->audioFileId);

            // Rate and length describe audio that a receiver can look up, so they go along only
            // when a hash or an id names it.
            if (hash.isNotEmpty() || audio->audioFileId.isNotEmpty())
            {
                o->setProperty (PlaylistDocument::sampleRateKey, audio->sampleRate);
                o->setProperty (PlaylistDocument::audioLengthKey, audio->audioLength);
            }
        }
    }

    return object;
}

void ClipEditReporter::report (const juce::String& type, const juce::var& payload)
{
    // Outside a group the callback runs with target still in place, so an edit made inside it is
    // reported as well. deliver is the path that prevents this.
    if (groupDepth == 0)
    {
        if (target)
            target (type, payload);

        return;
    }

    // A gesture's edits are of one kind; another kind sends what is held first.
    if (! held.isEmpty() && type != heldType)
    {
        jassertfalse;
        // groupDepth stays above zero here, so holding goes on after the send. A deletion followed
        // by an addition in one Group gives two reports: the deletion now, the addition when the
        // Group ends.
        endGroup();
    }

    heldType = type;
    held.add (payload);
}

void ClipEditReporter::deliver (const juce::String& type, const juce::var& payload)
{
    // The callback is taken away while it runs, so an edit it causes is not reported again.
    auto callback = std::move (target);
    // A moved-from std::function has an unspecified state, so target is emptied explicitly; report
    // and endGroup rely on it testing false during the call.
    target = nullptr;

    if (callback)
        callback (type, payload);

    target = std::move (callback);
}

void ClipEditReporter::endGroup()
{
    // Both fields are emptied before anything is sent, so edits held during the callback start
    // from a clean list. Held edits are dropped if there is no callback by now.
    auto edits = std::exchange (held, {});
    const auto type = std::exchange (heldType, {});

    if (edits.isEmpty() || ! target)
        return;

    if (edits.size() == 1)
    {
        deliver (type, edits.getReference (0));
        return;
    }

    auto group = std::make_unique<juce::DynamicObject>();
    group->setProperty (groupTypeKey, type);
    group->setProperty (groupClipsKey, std::move (edits));
    deliver (groupAction, juce::var (group.release()));
}

// Keeps a reference, so the reporter must outlive the Group. With two nested Groups the depth goes
// 1, 2, 1, 0, and only the last step sends.
ClipEditReporter::Group::Group (ClipEditReporter& owner)
    : reporter (owner)
{
    ++reporter.groupDepth;
}

ClipEditReporter::Group::~Group()
{
    if (--reporter.groupDepth == 0)
        reporter.endGroup();
}

std::vector<std::pair<juce::String, juce::var>> ClipEditReporter::membersOf (const juce::String& actionType, const juce::var& payload)
{
    std::vector<std::pair<juce::String, juce::var>> members;

    if (actionType != groupAction)
    {
        members.emplace_back (actionType, payload);
        return members;
    }

    // The type is stored once for the whole group, so each member is given it again. A group
    // payload without a clips array yields an empty list.
    const auto type = payload.getProperty (groupTypeKey, {}).toString();

    if (const auto* clips = payload.getProperty (groupClipsKey, {}).getArray())
    {
        members.reserve ((size_t) clips->size());

        for (const auto& clip : *clips)
            members.emplace_back (type, clip);
    }

    return members;
}

void ClipEditReporter::clipAdded (int index, const PlaylistNoteComponent& clip)
{
    report (addAction, makeClipObject (index, clip, true));
}

void ClipEditReporter::clipDeleted (int index, const PlaylistNoteComponent& clip)
{
    const auto payload = makeClipObject (index, clip, true);

    // Both branches end in deliver: a held deletion reaches it through endGroup, a single one
    // directly.
    if (groupDepth > 0)
        report (deleteAction, payload);
    else
        deliver (deleteAction, payload);
}

// Call it after the clip has moved, with the old place as arguments. For a move from track 2, bar
// 4 to track 3, bar 5, the payload says 3 and 5 and its reverseData says 2 and 4. Both carry the
// same ids, so either can be matched to the clip.
void ClipEditReporter::clipMoved (int index, const PlaylistNoteComponent& clip, int oldTrack, float oldStartBar)
{
    auto payload = makeClipObject (index, clip, false);
    payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey,
                                             withClipIds (makeClipObject (index, oldTrack, oldStartBar, clip.lengthBars, clip.noteNumber, clip.velocity, clip.patternName), clip));
    report (updateAction, payload);
}

// Expects the clip to have its new length already; lengthBars is the only value that differs
// between the payload and its reverseData.
void ClipEditReporter::clipResized (int index, const PlaylistNoteComponent& clip, float oldLengthBars)
{
    auto payload = makeClipObject (index, clip, false);
    payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey,
                                             withClipIds (makeClipObject (index, clip.track, clip.startBar, oldLengthBars, clip.noteNumber, clip.velocity, clip.patternName), clip));
    report (updateAction, payload);
}

// Works like clipResized, with the velocity as the one value that differs.
void ClipEditReporter::clipVelocityChanged (int index, const PlaylistNoteComponent& clip, int oldVelocity)
{
    auto payload = makeClipObject (index, clip, false);
    payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey,
                                             withClipIds (makeClipObject (index, clip.track, clip.startBar, clip.lengthBars, clip.noteNumber, oldVelocity, clip.patternName), clip));
    report (updateAction, payload);
}
