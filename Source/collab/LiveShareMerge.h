#pragma once

#include "sync/LiveShareHistory.h"

/** The three-way merge of two live-share project documents that both grew from one base: what
    either member changed against the base is kept. Pure: documents in, a document out.

    - Playlist clips ("playlist"/"notes"), patterns ("patterns"/"patterns", with their notes by
      uuid) and markers ("markers"/"markers") are matched by their id ("clipId", "id"). An item
      survives unless a side deleted it; an item added on either side is in; an item both sides
      changed is merged member by member (both moved a clip: the newer place; one moved it and the
      other lengthened it: both; one renamed a pattern and the other edited its notes: both, note
      by note). A changed pattern outlives the other side's delete.
    - Items without an id (older peers) are keyed by their place: clips by track, pattern name,
      start bar and length (each within 0.01 bar), markers by their whole value, patterns by name;
      a move is then a delete and an add.
    - Every other member, at any level of objects (the tempo map's members, each track's settings,
      each track's plug-ins, and members this merge does not know): the side that changed it
      against the base wins; both changed it: the newer stamp's version.

    The result is the same whichever side is called local: the sides are ordered by their stamps
    (the counter, then the author's id), and lists keep the newer side's order followed by what
    only the older side holds. */
class LiveShareMerge
{
public:
    using Stamp = LiveShareHistory::Stamp;

    /** The merged document; void when a list holds more than maxItemsPerList entries (a hostile
        or broken document), which the caller then treats as it treated updates before merging. */
    static juce::var merge (const juce::var& base, const juce::var& local, const Stamp& localStamp, const juce::var& remote, const Stamp& remoteStamp);

    static constexpr int maxItemsPerList = 20000;
    /** Objects deeper than this below the document are compared whole. */
    static constexpr int maxMergedDepth = 4;
    static constexpr double placeTolerance = 0.01;
};
