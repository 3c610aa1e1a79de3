#include "ClipFaceCache.h"

bool ClipFaceCache::Key::operator== (const Key& other) const
{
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

juce::Image ClipFaceCache::find (const void* owner, const Key& key)
{
    const auto found = byOwner.find (owner);

    if (found == byOwner.end() || found->second->key != key)
        return {};

    entries.splice (entries.begin(), entries, found->second);
    return found->second->face;
}

void ClipFaceCache::store (const void* owner, const Key& key, const juce::Image& face)
{
    forget (owner);

    const auto size = bytesOf (face);

    if (size > maxFaceBytes || size > budget)
        return;

    entries.push_front ({ owner, key, face, size });
    byOwner[owner] = entries.begin();
    bytes += size;
    evictBeyondBudget();
}

void ClipFaceCache::forget (const void* owner)
{
    const auto found = byOwner.find (owner);

    if (found == byOwner.end())
        return;

    bytes -= found->second->bytes;
    entries.erase (found->second);
    byOwner.erase (found);
}

void ClipFaceCache::evictBeyondBudget()
{
    while (bytes > budget && ! entries.empty())
    {
        bytes -= entries.back().bytes;
        byOwner.erase (entries.back().owner);
        entries.pop_back();
    }
}
