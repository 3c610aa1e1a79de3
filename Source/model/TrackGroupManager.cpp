/*
 * Keeps the track groups with their mix settings and hands readers an immutable copy of them.
 * Edits change the maps and then call publish, which builds a new snapshot; the value queries read
 * that snapshot, while getGroup, getTracksInGroup and serializeToJson read the maps themselves.
 * Membership is held twice, in each group's track list and in trackToGroup, so an edit has to
 * change both before it publishes. Mix settings live in maps of their own, keyed by group id.
 */
#include "TrackGroupManager.h"

#include "core/JsonReader.h"

#include <limits>

namespace
{
namespace keys
{
    // These texts are the stored form, shared by saving and loading: a changed one no longer
    // matches sections saved before.
    const juce::Identifier groups ("groups");
    const juce::Identifier nextGroupId ("nextGroupId");
    const juce::Identifier id ("id");
    const juce::Identifier name ("name");
    const juce::Identifier color ("color");
    const juce::Identifier tracks ("tracks");
    const juce::Identifier volume ("volume");
    const juce::Identifier pan ("pan");
    const juce::Identifier solo ("solo");
    const juce::Identifier mute ("mute");
} // namespace keys

// Uses find because operator[] would insert the missing key, which a const map does not allow.
template <typename Value>
Value valueOr (const std::unordered_map<int, Value>& map, int key, Value fallback)
{
    const auto found = map.find (key);
    return found != map.end() ? found->second : fallback;
}
} // namespace

// Begins with an empty snapshot, so queries made before the first change have something to read.
TrackGroupManager::TrackGroupManager()
    : published (std::make_shared<const TrackGroupSnapshot>())
{
}

void TrackGroupManager::publish()
{
    // The first mention of an id creates a Mix with the defaults: a group with only its volume set
    // to 0.5 still gets pan 0 and neither solo nor mute.
    std::unordered_map<int, TrackGroupSnapshot::Mix> mix;
    const auto addMix = [&] (int id) -> TrackGroupSnapshot::Mix& { return mix[id]; };

    for (const auto& [id, v] : groupVolumes)
        addMix (id).volume = v;

    for (const auto& [id, p] : groupPans)
        addMix (id).pan = p;

    for (const auto& [id, s] : groupSolo)
        addMix (id).solo = s;

    for (const auto& [id, m] : groupMute)
        addMix (id).mute = m;

    // groups is a std::map, so the ids come out ascending as the snapshot promises.
    std::vector<int> ids;

    for (const auto& entry : groups)
        ids.push_back (entry.first);

    // trackToGroup is copied because the manager goes on editing its own; the two local containers
    // can be moved.
    published.publish (std::make_shared<const TrackGroupSnapshot> (trackToGroup, std::move (mix), std::move (ids)));
}

TrackGroup* TrackGroupManager::findGroup (int groupId)
{
    const auto found = groups.find (groupId);
    return found != groups.end() ? found->second.get() : nullptr;
}

int TrackGroupManager::createGroup (const juce::String& name)
{
    // Ids come from nextGroupId; one already taken is skipped, so no group is ever replaced.
    while (groups.count (nextGroupId) != 0 && nextGroupId < std::numeric_limits<int>::max())
        ++nextGroupId;

    // With nextGroupId at 3 and groups 3 and 4 present, the new group gets 5 and the counter goes
    // on to 6.
    const auto id = nextGroupId;

    // At the largest int the counter stays where it is, since adding one would overflow.
    if (nextGroupId < std::numeric_limits<int>::max())
        ++nextGroupId;

    groups[id] = std::make_unique<TrackGroup> (name, id);
    publish();
    return id;
}

void TrackGroupManager::deleteGroup (int groupId)
{
    const auto found = groups.find (groupId);

    if (found == groups.end())
        return;

    // Runs before the group is erased, because erasing destroys the list walked here. An entry
    // left behind would go on naming a group that is gone.
    for (const auto track : found->second->tracks)
        trackToGroup.erase (track);

    // The id's mix settings stay in their maps.
    groups.erase (found);
    publish();
}

const TrackGroup* TrackGroupManager::getGroup (int groupId) const
{
    const auto found = groups.find (groupId);
    return found != groups.end() ? found->second.get() : nullptr;
}

void TrackGroupManager::setGroupName (int groupId, const juce::String& name)
{
    // Nothing is published, as the snapshot holds no names. An unknown id is ignored.
    if (auto* group = findGroup (groupId))
        group->name = name;
}

void TrackGroupManager::addTrackToGroup (int track, int groupId)
{
    // Leaving the old group first keeps a track in one group at most. This call publishes by
    // itself when the track had a group, so a reader may briefly see the track in none.
    removeTrackFromGroup (track, -1);

    if (auto* group = findGroup (groupId))
    {
        group->addTrack (track);
        trackToGroup[track] = groupId;
    }

    // Reached for an unknown group as well: the track has then left its old group and joined none.
    publish();
}

void TrackGroupManager::removeTrackFromGroup (int track, int groupId)
{
    if (groupId == -1)
    {
        // The track's own entry tells which group to take it from; a track without one changes
        // nothing, and no snapshot is made.
        const auto found = trackToGroup.find (track);

        if (found == trackToGroup.end())
            return;

        if (auto* group = findGroup (found->second))
            group->removeTrack (track);

        trackToGroup.erase (found);
        publish();
        return;
    }

    auto* group = findGroup (groupId);

    if (group == nullptr)
        return;

    group->removeTrack (track);

    // The entry goes only if it names this group: asking group 1 to drop a track that belongs to
    // group 2 must not detach it from group 2.
    if (const auto found = trackToGroup.find (track); found != trackToGroup.end() && found->second == groupId)
        trackToGroup.erase (found);

    publish();
}

juce::Array<int> TrackGroupManager::getTracksInGroup (int groupId) const
{
    const auto* group = getGroup (groupId);
    return group != nullptr ? group->tracks : juce::Array<int>();
}

void TrackGroupManager::setGroupVolume (int groupId, float volume)
{
    // NaN is replaced before clamping, as it fails every comparison jlimit makes. Both infinities
    // read as 1 too. The id is not checked, so a value can be stored before its group exists.
    groupVolumes[groupId] = juce::jlimit (0.0f, 1.0f, std::isfinite (volume) ? volume : 1.0f);
    publish();
}

void TrackGroupManager::setGroupPan (int groupId, float pan)
{
    // A non-finite pan becomes the centre, so infinity gives 0 and not 1.
    groupPans[groupId] = juce::jlimit (-1.0f, 1.0f, std::isfinite (pan) ? pan : 0.0f);
    publish();
}

void TrackGroupManager::setGroupSolo (int groupId, bool soloed)
{
    groupSolo[groupId] = soloed;
    publish();
}

void TrackGroupManager::setGroupMute (int groupId, bool muted)
{
    groupMute[groupId] = muted;
    publish();
}

// Each of these queries takes the newest snapshot for itself, so two calls in a row may answer
// from different states. Code that needs answers that belong together holds one getSnapshot
// instead.
int TrackGroupManager::getGroupForTrack (int track) const { return published.read()->getGroupForTrack (track); }
float TrackGroupManager::getGroupVolume (int groupId) const { return published.read()->getGroupVolume (groupId); }
float TrackGroupManager::getGroupPan (int groupId) const { return published.read()->getGroupPan (groupId); }
bool TrackGroupManager::isGroupSoloed (int groupId) const { return published.read()->isGroupSoloed (groupId); }
bool TrackGroupManager::isGroupMuted (int groupId) const { return published.read()->isGroupMuted (groupId); }
bool TrackGroupManager::isAnyGroupSoloed() const { return published.read()->isAnyGroupSoloed(); }

juce::Array<int> TrackGroupManager::getAllGroupIds() const
{
    // Held in a variable because getGroupIds returns a reference into the snapshot, which has to
    // last through the loop.
    const auto snapshot = published.read();
    juce::Array<int> ids;

    for (const auto id : snapshot->getGroupIds())
        ids.add (id);

    return ids;
}

juce::var TrackGroupManager::serializeToJson() const
{
    juce::Array<juce::var> list;

    for (const auto& [id, group] : groups)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty (keys::id, id);
        object->setProperty (keys::name, group->name);
        // Written as hexadecimal ARGB text, "ff6496c8" for the default colour, which loading reads
        // back with getHexValue32.
        object->setProperty (keys::color, juce::String::toHexString ((juce::int64) group->color.getARGB()));

        juce::Array<juce::var> tracks;

        for (const auto track : group->tracks)
            tracks.add (track);

        object->setProperty (keys::tracks, tracks);
        // The fallbacks repeat the defaults of TrackGroupSnapshot::Mix, so an untouched group is
        // saved with the values playback uses. Change them together.
        object->setProperty (keys::volume, (double) valueOr (groupVolumes, id, 1.0f));
        object->setProperty (keys::pan, (double) valueOr (groupPans, id, 0.0f));
        object->setProperty (keys::solo, valueOr (groupSolo, id, false));
        object->setProperty (keys::mute, valueOr (groupMute, id, false));
        list.add (juce::var (object.release()));
    }

    auto section = std::make_unique<juce::DynamicObject>();
    section->setProperty (keys::groups, list);
    section->setProperty (keys::nextGroupId, nextGroupId);
    return juce::var (section.release());
}

void TrackGroupManager::clear()
{
    groups.clear();
    trackToGroup.clear();
    // Ids start at 1 again below, so settings left here would pass to the next group that gets the
    // same id.
    groupVolumes.clear();
    groupPans.clear();
    groupSolo.clear();
    groupMute.clear();
    nextGroupId = 1;
    publish();
}

void TrackGroupManager::deserializeFromJson (const juce::var& json)
{
    // The attribute maps are kept: an id without stored values reads as the defaults anyway.
    groups.clear();
    trackToGroup.clear();

    // Anything but an object leaves no groups and the id counter as it was; the empty state is
    // still published.
    if (JsonReader::isObject (json))
    {
        // Negative ids would read as "no group" (-1) in every query.
        nextGroupId = juce::jmax (0, JsonReader::toInt (JsonReader::get (json, keys::nextGroupId)));

        if (const auto* list = JsonReader::get (json, keys::groups).getArray())
        {
            for (const auto& element : *list)
            {
                if (! JsonReader::isObject (element))
                    continue;

                const auto id = JsonReader::toInt (JsonReader::get (element, keys::id));
                auto group = std::make_unique<TrackGroup> (JsonReader::get (element, keys::name).toString(), id);

                // Without a colour text the group keeps the default colour from its constructor.
                if (const auto colourText = JsonReader::get (element, keys::color).toString(); colourText.isNotEmpty())
                    group->color = juce::Colour ((juce::uint32) colourText.getHexValue32());

                if (const auto* tracks = JsonReader::get (element, keys::tracks).getArray())
                {
                    for (const auto& value : *tracks)
                    {
                        const auto track = JsonReader::toInt (value);
                        group->addTrack (track);
                        trackToGroup[track] = id; // a track listed twice belongs to the later group
                    }
                }

                groups[id] = std::move (group);

                // Written straight to the maps in the setters' ranges, since each setter call
                // would publish a snapshot of a half-loaded project.
                if (JsonReader::has (element, keys::volume))
                    groupVolumes[id] = juce::jlimit (0.0f, 1.0f, JsonReader::toFloat (JsonReader::get (element, keys::volume)));

                if (JsonReader::has (element, keys::pan))
                    groupPans[id] = juce::jlimit (-1.0f, 1.0f, JsonReader::toFloat (JsonReader::get (element, keys::pan)));

                if (JsonReader::has (element, keys::solo))
                    groupSolo[id] = (bool) JsonReader::get (element, keys::solo);

                if (JsonReader::has (element, keys::mute))
                    groupMute[id] = (bool) JsonReader::get (element, keys::mute);
            }
        }

        // A missing or low "nextGroupId" would make the next new group replace a loaded one.
        if (! groups.empty() && groups.rbegin()->first >= nextGroupId && groups.rbegin()->first < std::numeric_limits<int>::max())
            nextGroupId = groups.rbegin()->first + 1;
    }

    // One snapshot for the whole load: readers go from the old groups to the complete new ones.
    publish();
}
