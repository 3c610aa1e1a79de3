#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <list>
#include <map>
#include <memory>
#include <utility>

/** The faces of the arrangement's clips, kept as images so that a repaint draws each clip with
    one image instead of its gradients, name, waveform and notes.

    A face is kept for its owner under a key of everything it shows; a different key is a miss,
    and the owner paints its face anew. A face may be kept in tiles (vertical strips, numbered from
    0): an owner paints only the tiles that come into view, so a long clip scrolled into view costs
    the strip that appears, not the whole clip. The images of all owners share one memory budget:
    when a new face does not fit, the faces painted longest ago are let go, so a song of thousands
    of clips keeps only what was recently on screen. Message thread only.
*/
class ClipFaceCache
{
public:
    /** Everything a clip's face shows besides its fixed colours. */
    struct Key
    {
        int width = 0, height = 0;
        float scale = 1.0f; // physical pixels per logical pixel
        bool lit = false;
        juce::String name;
        std::weak_ptr<const juce::AudioBuffer<float>> audio; // kept weakly: a freed buffer never matches a new one
        bool hasAudio = false;
        const void* piano = nullptr;
        juce::uint64 notes = 0; // the fingerprint of the previewed notes' summary
        float pixelsPerBar = 0.0f;

        bool operator== (const Key& other) const;
        bool operator!= (const Key& other) const { return ! operator== (other); }
    };

    static constexpr size_t defaultBudgetBytes = 64 * 1024 * 1024;

    /** A face larger than this is never kept: its owner paints it directly. */
    static constexpr size_t maxFaceBytes = 8 * 1024 * 1024;

    explicit ClipFaceCache (size_t budgetBytes = defaultBudgetBytes) : budget (budgetBytes) {}

    static ClipFaceCache& getInstance();

    /** The face (or tile of it) kept for the owner under this key (and now the most recently
        used), or a null image. */
    juce::Image find (const void* owner, const Key& key, int tile = 0);

    /** Keeps the owner's face (or tile of it), replacing what it had there; tiles kept under
        another key go. Then lets go of the faces used longest ago until the budget holds again. */
    void store (const void* owner, const Key& key, const juce::Image& face, int tile = 0);

    /** Lets go of the owner's face, every tile of it (an owner being deleted). */
    void forget (const void* owner);

    size_t getBytesKept() const { return bytes; }

    /** A number for the arrangement's paint under way: the grid starts a new one before its
        clips paint, so what the clips look up once per frame (their patterns' note summaries)
        is looked up once per frame whatever the number of clips. */
    void startFrame() { ++frame; }
    juce::uint64 getFrame() const { return frame; }
    int getNumFacesKept() const { return (int) entries.size(); }

private:
    struct Entry
    {
        const void* owner;
        int tile;
        Key key;
        juce::Image face;
        size_t bytes;
    };

    using Place = std::pair<const void*, int>; // owner and tile

    static size_t bytesOf (const juce::Image& image);
    void evictBeyondBudget();
    void erase (std::map<Place, std::list<Entry>::iterator>::iterator found);

    std::list<Entry> entries; // most recently used first
    std::map<Place, std::list<Entry>::iterator> byPlace;
    size_t bytes = 0;
    const size_t budget;
    juce::uint64 frame = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipFaceCache)
};
