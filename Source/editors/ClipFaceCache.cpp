/*
 * Keeps painted clip images in a list ordered by last use, with a map from owner and tile to the
 * list entry. find moves a hit to the front, store adds at the front, and eviction takes from the
 * back. The list, the map and the byte count must change together, or eviction would free the
 * wrong amount or leave dangling iterators.
 */
#include "ClipFaceCache.h"

#include <limits>

bool ClipFaceCache::Key::operator== (const Key& other) const
{
    // owner_before compares control blocks, which a weak_ptr keeps alive after the buffer is
    // freed. A new buffer at the same address therefore still differs.
    const auto sameAudio = ! audio.owner_before (other.audio) && ! other.audio.owner_before (audio);

    return width == other.width && height == other.height && scale == other.scale && lit == other.lit && name == other.name
           && hasAudio == other.hasAudio && sameAudio && piano == other.piano && notes == other.notes && pixelsPerBar == other.pixelsPerBar;
}

ClipFaceCache& ClipFaceCache::getInstance()
{
    static ClipFaceCache cache;
    return cache;
}

size_t ClipFaceCache::bytesOf (const juce::Image& image)
{
    return (size_t) image.getWidth() * (size_t) image.getHeight() * 4;
}

juce::Image ClipFaceCache::find (const void* owner, const Key& key, int tile)
{
    const auto found = byPlace.find ({ owner, tile });

    if (found == byPlace.end() || found->second->key != key)
        return {};

    // splice relinks the node without invalidating iterators, so byPlace needs no update.
    entries.splice (entries.begin(), entries, found->second);
    return found->second->face;
}

void ClipFaceCache::erase (std::map<Place, std::list<Entry>::iterator>::iterator found)
{
    bytes -= found->second->bytes;
    entries.erase (found->second);
    byPlace.erase (found);
}

void ClipFaceCache::store (const void* owner, const Key& key, const juce::Image& face, int tile)
{
    // The owner's tiles under another key show what it no longer looks like.
    for (auto it = byPlace.lower_bound ({ owner, std::numeric_limits<int>::min() }); it != byPlace.end() && it->first.first == owner;)
    {
        if (it->first.second == tile || it->second->key != key)
            erase (it++);
        else
            ++it;
    }

    const auto size = bytesOf (face);

    // The old tile is already gone by now, so refusing a large face cannot leave an outdated one
    // behind.
    if (size > maxFaceBytes || size > budget)
        return;

    entries.push_front ({ owner, tile, key, face, size });
    byPlace[{ owner, tile }] = entries.begin();
    bytes += size;
    evictBeyondBudget();
}

void ClipFaceCache::forget (const void* owner)
{
    for (auto it = byPlace.lower_bound ({ owner, std::numeric_limits<int>::min() }); it != byPlace.end() && it->first.first == owner;)
        erase (it++);
}

void ClipFaceCache::evictBeyondBudget()
{
    while (bytes > budget && ! entries.empty())
    {
        bytes -= entries.back().bytes;
        byPlace.erase ({ entries.back().owner, entries.back().tile });
        entries.pop_back();
    }
}
