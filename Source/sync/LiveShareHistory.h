#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <optional>

/** What a live share has exchanged with its partner, to find the common ancestor of an arriving
    update and the open project.

    Every state carries a stamp (a counter and the user who made it). An update names, besides its
    own stamp, the stamp of the last of the receiver's states that its sender had taken in (the
    members "baseRevision" and "baseAuthor"; older peers ignore them). Both that state of the
    receiver's and the last update the receiver took from the sender are ancestors of the update and
    of the open project: the one the receiver met later is the nearer, and is the base of a merge.

    A stamp names one content: a state sent with other content than its stamp named gets a new one.
    Message thread only. */
class LiveShareHistory
{
public:
    struct Stamp
    {
        juce::int64 revision = 0;
        juce::String author;

        /** Ordered by the counter, then by the author's id: the same order on every machine. */
        bool isNewerThan (const Stamp& other) const { return revision != other.revision ? revision > other.revision : author.compare (other.author) > 0; }
        bool operator== (const Stamp& other) const { return revision == other.revision && author == other.author; }
        bool operator!= (const Stamp& other) const { return ! operator== (other); }
    };

    static bool hasStamp (const juce::var& payload);
    static Stamp stampOf (const juce::var& payload);
    static bool hasBase (const juce::var& payload);
    static Stamp baseOf (const juce::var& payload);

    /** Two project documents hold the same project: equal apart from the members that every
        writing renews ("created", "modified"). */
    static bool sameProject (const juce::var& a, const juce::var& b);

    /** A value's JSON text with each number written one way: a whole number held as a floating
        number (8.0 here) reads as the same number held as an integer (8, as it arrives after the
        relay wrote it again), so a value compares equal on both machines. */
    static juce::String canonicalText (const juce::var& value);

    /** The stamp of this user's state, fresh when the state changed since it was last tied to a
        content; ties the stamp to the document about to be sent. */
    Stamp stampForSending (const juce::var& document, const juce::String& userId);
    /** A local change: the state gets a new stamp, tied to a content when it is next sent. */
    void localChange (const juce::String& userId);
    /** The document sent to peerId under stamp (a share or an update). */
    void recordSent (const juce::String& peerId, const Stamp& stamp, const juce::var& document);
    /** The sender's state was taken in: loaded (contentTaken), or found to bring nothing new. */
    void recordTaken (const juce::String& peerId, const juce::var& payload, bool contentTaken, const juce::String& userId);
    /** The sender's state was merged with this user's, and the result differs from both: it gets a
        stamp newer than either. */
    void recordMerged (const juce::String& peerId, const juce::var& payload, const juce::var& mergedDocument, const juce::String& userId);

    /** The nearest common ancestor of the update and the open project, void when none is known. */
    juce::var findBase (const juce::var& payload) const;
    /** True when the update is older than one already taken from its sender (a late duplicate). */
    bool isSuperseded (const juce::var& payload) const;

    const Stamp& getStamp() const { return stamp; }
    bool hasTaken() const { return taken.has_value(); }
    const Stamp& getTakenStamp() const { return taken->stamp; }

    /** Older sent documents than these are forgotten; an update that names one merges against the
        last taken document instead. */
    static constexpr size_t maxSentKept = 8;

private:
    struct Entry
    {
        Stamp stamp;
        juce::var document;
        juce::int64 sequence = 0;
    };

    void changePeer (const juce::String& peerId);

    Stamp stamp;
    juce::var stampedDocument; // what the stamp names; void while a fresh stamp names nothing yet
    juce::String peer;
    std::deque<Entry> sent;
    std::optional<Entry> taken;
    juce::int64 nextSequence = 0;
};
