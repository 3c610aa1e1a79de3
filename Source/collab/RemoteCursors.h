#pragma once

#include "CollabContext.h"
#include "sync/SyncEventRouter.h"

/** Collaborators' pointers: sends the local pointer over the playlist grid or the piano roll's
    note grid as "cursorPosition" (in bars and tracks or notes, at most once per 50 ms; a piano-roll
    pointer with its pattern's "patternId"), and maps a received position into pixels of the local
    grid, through its zoom and scroll, onto the overlay of that editor's window: the main window's
    for the playlist, the piano roll's own for a piano roll showing the same pattern.
    Message thread only. */
class RemoteCursors
{
public:
    explicit RemoteCursors (CollabContext& context);

    void broadcastCursorPosition (juce::Point<float> position, const juce::String& context);

    void onCursorEvent (const SyncEventRouter::Event&);
    void removeRemoteCursor (const juce::String& userId);
    /** patternId: the pattern whose piano roll a "pianoRoll" position is in (empty from older peers). */
    void updateRemoteCursorPosition (const juce::String& userId, const juce::String& username, juce::Point<float> position, const juce::String& context,
                                     const juce::String& patternId = {});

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

private:
    CollabContext& context;
    juce::int64 lastCursorBroadcastMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteCursors)
};
