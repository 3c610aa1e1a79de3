#pragma once

#include "CollabContext.h"
#include "sync/SyncEventRouter.h"

#include <map>

/** Collaborators' pointers: sends the local pointer over the playlist grid or the piano roll's
    note grid as "cursorPosition" (in bars and tracks or notes, at most once per 50 ms; a piano-roll
    pointer with its pattern's "patternId"), and maps a received position into pixels of the local
    grid, through its zoom and scroll, onto the overlay of that editor's window: the main window's
    for the playlist, the piano roll's own for a piano roll showing the same pattern.
    A shown pointer follows this member's own scrolling and zooming: it keeps its position in bars
    and is mapped again whenever the view under it changes.
    Message thread only. */
class RemoteCursors : private juce::Timer
{
public:
    explicit RemoteCursors (CollabContext& context);

    void broadcastCursorPosition (juce::Point<float> position, const juce::String& context);

    void onCursorEvent (const SyncEventRouter::Event&);
    void removeRemoteCursor (const juce::String& userId);
    /** Every pointer shown goes: their users are in a project this member has left. */
    void removeAll();
    /** patternId: the pattern whose piano roll a "pianoRoll" position is in (empty from older peers). */
    void updateRemoteCursorPosition (const juce::String& userId, const juce::String& username, juce::Point<float> position, const juce::String& context,
                                     const juce::String& patternId = {});

    /** Maps every shown pointer again through the current zoom and scroll. */
    void refreshPositions();

    /** A playlist position (bars, tracks) in pixels of the grid viewport's parent: the viewport's
        position plus the grid pixel minus the scroll offset. */
    static juce::Point<float> mapPlaylistPoint (juce::Point<float> gridUnits, int pixelsPerBar, int trackHeight, juce::Point<int> viewportPosition,
                                                juce::Point<int> viewPosition);

    /** A piano-roll position (bars, note number) in pixels of the note grid's viewport. */
    static juce::Point<float> mapPianoRollPoint (juce::Point<float> gridUnits, float pixelsPerBar, float rowHeight, juce::Point<int> viewPosition);

    /** A received name that looks like an id (a hyphen, 21 characters or more) is replaced. */
    static bool looksLikeId (const juce::String& name);

    /** The high-resolution clock in ms (tests replace it). */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    static constexpr int broadcastIntervalMs = 50;

    /** How often the views under shown pointers are looked at for a scroll or zoom. */
    static constexpr int viewCheckHz = 30;

private:
    struct Shown
    {
        juce::String username;
        juce::Point<float> units;
        juce::String context, patternId;
    };

    void timerCallback() override;
    /** A position in grid units in pixels of the overlay, through the editor's zoom and scroll;
        false when that editor is not there. */
    bool mapOnto (const MultiCursorComponent& overlay, juce::Point<float> units, const juce::String& cursorContext, juce::Point<float>& mapped) const;
    /** The zoom and scroll of both editors, to see whether they changed. */
    juce::String viewState() const;

    CollabContext& context;
    juce::int64 lastCursorBroadcastMs = 0;
    std::map<juce::String, Shown> shown; // by user id, in grid units
    juce::String lastViewState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteCursors)
};
