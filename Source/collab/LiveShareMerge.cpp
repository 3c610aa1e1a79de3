#include "LiveShareMerge.h"

#include "core/JsonReader.h"
#include "core/ObjectId.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace
{
using Member = std::optional<juce::var>; // nullopt: the member is absent

/** Where an object sits in the document: the lists it holds are merged item by item. */
enum class Container
{
    document,
    playlist,
    patternList,
    markerList,
    pattern,
    other
};

enum class ListKind
{
    none,
    clips,
    patterns,
    markers,
    notes
};

// Items and members are compared by this text: the partner's copy came through the relay, which
// writes whole floating numbers as integers, and must still read as the same value.
juce::String textOf (const juce::var& value) { return LiveShareHistory::canonicalText (value); }

bool sameMember (const Member& a, const Member& b)
{
    if (! a.has_value() || ! b.has_value())
        return a.has_value() == b.has_value();

    return textOf (*a) == textOf (*b);
}

Container containerFor (Container parent, const juce::String& key)
{
    if (parent != Container::document)
        return Container::other;

    if (key == "playlist")
        return Container::playlist;

    if (key == "patterns")
        return Container::patternList;

    if (key == "markers")
        return Container::markerList;

    return Container::other;
}

ListKind listFor (Container container, const juce::String& key)
{
    if (container == Container::playlist && key == "notes")
        return ListKind::clips;

    if (container == Container::patternList && key == "patterns")
        return ListKind::patterns;

    if (container == Container::markerList && key == "markers")
        return ListKind::markers;

    if (container == Container::pattern && key == "notes")
        return ListKind::notes;

    return ListKind::none;
}

/** One entry of a list with what matching needs of it, worked out once. */
struct Item
{
    juce::var value;
    juce::String text, pattern;
    juce::String id; // the item's own id ("clipId", a pattern's or a marker's "id", a note's "uuid"), when it has one
    bool isObject = false;
    int track = 0;
    double start = 0.0, length = 0.0;
    juce::int64 cell = 0; // start bar in steps of the tolerance, for the index
};

Item makeItem (const juce::var& value, ListKind kind)
{
    Item item;
    item.value = value;
    item.text = textOf (value);
    item.isObject = JsonReader::isObject (value);

    if (item.isObject)
        item.id = ObjectId::read (JsonReader::get (value, kind == ListKind::clips ? "clipId" : (kind == ListKind::notes ? "uuid" : "id")));

    if (item.isObject && kind == ListKind::clips)
    {
        item.track = JsonReader::toInt (JsonReader::get (value, "track"));
        item.pattern = JsonReader::get (value, "patternName").toString();
        // Non-finite numbers read as 0; the cell stays within 64 bits whatever a peer wrote.
        item.start = juce::jlimit (-1.0e12, 1.0e12, JsonReader::toDouble (JsonReader::get (value, "startBar")));
        item.length = JsonReader::toDouble (JsonReader::get (value, "lengthBars"));
        item.cell = (juce::int64) std::floor (item.start / LiveShareMerge::placeTolerance);
    }
    else if (item.isObject && kind == ListKind::patterns)
    {
        item.pattern = JsonReader::get (value, "name").toString();
    }

    return item;
}

std::vector<Item> itemsOf (const juce::var& list, ListKind kind)
{
    std::vector<Item> items;

    if (const auto* array = list.getArray())
    {
        items.reserve ((size_t) array->size());

        for (const auto& value : *array)
            items.push_back (makeItem (value, kind));
    }

    return items;
}

/** Items of one id, or (for items without one, from older peers) clips at one place, patterns of
    one name, markers of one value: the same item on two sides. */
bool samePlace (const Item& a, const Item& b, ListKind kind)
{
    if (a.id.isNotEmpty() || b.id.isNotEmpty())
        return a.id == b.id;

    if (! a.isObject || ! b.isObject || kind == ListKind::markers || kind == ListKind::notes)
        return a.text == b.text;

    if (kind == ListKind::patterns)
        return a.pattern == b.pattern;

    return a.track == b.track && a.pattern == b.pattern && std::abs (a.start - b.start) < LiveShareMerge::placeTolerance
           && std::abs (a.length - b.length) < LiveShareMerge::placeTolerance;
}

juce::String indexKey (const Item& item, ListKind kind, juce::int64 cell)
{
    if (item.id.isNotEmpty())
        return "i" + item.id;

    if (! item.isObject || kind == ListKind::markers || kind == ListKind::notes)
        return "v" + item.text;

    if (kind == ListKind::patterns)
        return "p" + item.pattern;

    return "c" + juce::String (item.track) + "|" + juce::String (cell) + "|" + item.pattern;
}

/** For each item of from, the index of the item of to that is the same item, or -1; each item of
    to is used once. Identical items pair first, then items at the same place. */
std::vector<int> match (const std::vector<Item>& from, const std::vector<Item>& to, ListKind kind)
{
    std::map<juce::String, std::vector<int>> index;

    for (size_t i = 0; i < to.size(); ++i)
        index[indexKey (to[i], kind, to[i].cell)].push_back ((int) i);

    std::vector<int> result (from.size(), -1);
    std::vector<bool> used (to.size(), false);

    for (const bool identicalOnly : { true, false })
    {
        for (size_t i = 0; i < from.size(); ++i)
        {
            if (result[i] >= 0)
                continue;

            const auto& item = from[i];
            const bool isClip = item.isObject && kind == ListKind::clips && item.id.isEmpty();

            // A clip's neighbours within the tolerance may sit in the next cell on either side.
            for (auto cell = isClip ? item.cell - 1 : item.cell; cell <= (isClip ? item.cell + 1 : item.cell) && result[i] < 0; ++cell)
            {
                const auto found = index.find (indexKey (item, kind, cell));

                if (found == index.end())
                    continue;

                for (auto candidate : found->second)
                {
                    if (used[(size_t) candidate] || ! samePlace (item, to[(size_t) candidate], kind))
                        continue;

                    if (identicalOnly && item.text != to[(size_t) candidate].text)
                        continue;

                    result[i] = candidate;
                    used[(size_t) candidate] = true;
                    break;
                }
            }
        }
    }

    return result;
}

Container containerOf (ListKind kind)
{
    return kind == ListKind::patterns ? Container::pattern : Container::other;
}

struct Merger
{
    bool refused = false;
    int depthOfItems = 0; // the depth of the list being merged, for its items' own members

    /** Both sides changed one object that has an id (a clip, a pattern, a marker, a note): it is
        merged member by member, so that each side's change of another member survives. */
    static bool bothChangedOneObject (size_t b, const std::vector<Item>& base, const Item& newerItem, const std::vector<int>& baseToOlder, const std::vector<Item>& older)
    {
        const auto o = baseToOlder[b];

        if (o < 0 || newerItem.id.isEmpty() || ! newerItem.isObject || ! base[b].isObject || ! older[(size_t) o].isObject)
            return false;

        return newerItem.text != base[b].text && older[(size_t) o].text != base[b].text;
    }

    juce::var mergeList (const juce::var& baseList, const juce::var& newerList, const juce::var& olderList, ListKind kind)
    {
        for (const auto* list : { &baseList, &newerList, &olderList })
        {
            if (list->isArray() && list->getArray()->size() > LiveShareMerge::maxItemsPerList)
            {
                refused = true;
                return newerList;
            }
        }

        const auto base = itemsOf (baseList, kind);
        const auto newer = itemsOf (newerList, kind);
        const auto older = itemsOf (olderList, kind);
        const auto newerToBase = match (newer, base, kind);
        const auto olderToBase = match (older, base, kind);

        std::vector<int> baseToNewer (base.size(), -1), baseToOlder (base.size(), -1);

        for (size_t i = 0; i < newer.size(); ++i)
            if (newerToBase[i] >= 0)
                baseToNewer[(size_t) newerToBase[i]] = (int) i;

        for (size_t i = 0; i < older.size(); ++i)
            if (olderToBase[i] >= 0)
                baseToOlder[(size_t) olderToBase[i]] = (int) i;

        // A changed pattern outlives the other side's delete: its notes are someone's edit.
        const bool changeBeatsDelete = kind == ListKind::patterns;

        enum class Fate
        {
            removed,
            newerVersion,
            olderVersion
        };

        std::vector<Fate> fate (base.size(), Fate::removed);

        for (size_t b = 0; b < base.size(); ++b)
        {
            const auto n = baseToNewer[b], o = baseToOlder[b];
            const bool newerChanged = n >= 0 && newer[(size_t) n].text != base[b].text;
            const bool olderChanged = o >= 0 && older[(size_t) o].text != base[b].text;

            if (n >= 0 && o >= 0)
                fate[b] = newerChanged || ! olderChanged ? Fate::newerVersion : Fate::olderVersion;
            else if (n >= 0 && newerChanged && changeBeatsDelete)
                fate[b] = Fate::newerVersion;
            else if (o >= 0 && olderChanged && changeBeatsDelete)
                fate[b] = Fate::olderVersion;
        }

        // An item both sides added is one item, in the newer side's version.
        std::vector<Item> newerAdded;
        std::vector<size_t> newerAddedAt;

        for (size_t i = 0; i < newer.size(); ++i)
        {
            if (newerToBase[i] < 0)
            {
                newerAdded.push_back (newer[i]);
                newerAddedAt.push_back (i);
            }
        }

        std::vector<Item> olderAdded;
        std::vector<size_t> olderAddedAt;

        for (size_t i = 0; i < older.size(); ++i)
        {
            if (olderToBase[i] < 0)
            {
                olderAdded.push_back (older[i]);
                olderAddedAt.push_back (i);
            }
        }

        const auto olderAddedToNewerAdded = match (olderAdded, newerAdded, kind);
        std::vector<bool> olderDuplicate (older.size(), false);

        for (size_t i = 0; i < olderAdded.size(); ++i)
            if (olderAddedToNewerAdded[i] >= 0)
                olderDuplicate[olderAddedAt[i]] = true;

        juce::Array<juce::var> result;

        for (size_t i = 0; i < newer.size(); ++i)
        {
            const auto b = newerToBase[i];

            if (b < 0)
                result.add (newer[i].value);
            else if (fate[(size_t) b] == Fate::newerVersion && bothChangedOneObject ((size_t) b, base, newer[i], baseToOlder, older))
                result.add (mergeObject (base[(size_t) b].value, newer[i].value, older[(size_t) baseToOlder[(size_t) b]].value, containerOf (kind), depthOfItems));
            else if (fate[(size_t) b] == Fate::newerVersion)
                result.add (newer[i].value);
            else if (fate[(size_t) b] == Fate::olderVersion)
                result.add (older[(size_t) baseToOlder[(size_t) b]].value);
        }

        for (size_t i = 0; i < older.size(); ++i)
        {
            const auto b = olderToBase[i];

            if (b < 0 && ! olderDuplicate[i])
                result.add (older[i].value);
            else if (b >= 0 && baseToNewer[(size_t) b] < 0 && fate[(size_t) b] == Fate::olderVersion)
                result.add (older[i].value);
        }

        return result;
    }

    Member mergeMember (const Member& base, const Member& newer, const Member& older, Container container, const juce::String& key, int depth)
    {
        if (sameMember (newer, older) || sameMember (older, base))
            return newer;

        if (sameMember (newer, base))
            return older;

        // Both changed it.
        const auto baseValue = base.value_or (juce::var());

        if (const auto kind = listFor (container, key); kind != ListKind::none && newer.has_value() && older.has_value() && newer->isArray()
                                                        && older->isArray() && (baseValue.isArray() || baseValue.isVoid()))
        {
            const auto saved = std::exchange (depthOfItems, depth + 1);
            auto merged = mergeList (baseValue, *newer, *older, kind);
            depthOfItems = saved;
            return merged;
        }

        if (newer.has_value() && older.has_value() && JsonReader::isObject (*newer) && JsonReader::isObject (*older)
            && (JsonReader::isObject (baseValue) || baseValue.isVoid()) && depth < LiveShareMerge::maxMergedDepth)
            return mergeObject (baseValue, *newer, *older, containerFor (container, key), depth + 1);

        return newer;
    }

    juce::var mergeObject (const juce::var& base, const juce::var& newer, const juce::var& older, Container container, int depth)
    {
        const auto* baseObject = base.getDynamicObject();
        auto* newerObject = newer.getDynamicObject();
        auto* olderObject = older.getDynamicObject();

        const auto memberOf = [] (const juce::DynamicObject* object, const juce::Identifier& name) -> Member {
            if (object != nullptr && object->hasProperty (name))
                return object->getProperty (name);

            return std::nullopt;
        };

        auto result = std::make_unique<juce::DynamicObject>();

        const auto mergeKey = [&] (const juce::Identifier& name) {
            const auto merged = mergeMember (memberOf (baseObject, name), memberOf (newerObject, name), memberOf (olderObject, name), container, name.toString(), depth);

            if (merged.has_value())
                result->setProperty (name, *merged);
        };

        for (const auto& member : newerObject->getProperties())
            mergeKey (member.name);

        for (const auto& member : olderObject->getProperties())
            if (! newerObject->hasProperty (member.name))
                mergeKey (member.name);

        return juce::var (result.release());
    }
};
} // namespace

juce::var LiveShareMerge::merge (const juce::var& base, const juce::var& local, const Stamp& localStamp, const juce::var& remote, const Stamp& remoteStamp)
{
    // The newer side by the stamps, whichever machine this is; equal stamps by the text.
    bool remoteIsNewer = remoteStamp.isNewerThan (localStamp);

    if (remoteStamp == localStamp)
        remoteIsNewer = textOf (remote).compare (textOf (local)) > 0;

    const auto& newer = remoteIsNewer ? remote : local;
    const auto& older = remoteIsNewer ? local : remote;

    if (! JsonReader::isObject (newer) || ! JsonReader::isObject (older))
        return newer;

    Merger merger;
    auto merged = merger.mergeObject (JsonReader::isObject (base) ? base : juce::var(), newer, older, Container::document, 0);
    return merger.refused ? juce::var() : merged;
}
