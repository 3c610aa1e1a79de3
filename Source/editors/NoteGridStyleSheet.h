#pragma once

#include <functional>

/** The display and lock flags that the piano-roll editor shares with its note grid and every
    note. The editor owns the one instance; the grid and the notes hold references to it. */
struct NoteGridStyleSheet
{
    bool editingDisabled = false;
    bool drawMIDINum = true;
    bool drawMIDINoteStr = true;
    bool drawVelocity = true;

    /** A gesture that would edit was tried while editing is disabled (the owner says why). */
    std::function<void()> onLockedGesture;

    void lockedGestureTried() const
    {
        if (onLockedGesture)
            onLockedGesture();
    }

    bool getDrawMIDINum() const { return drawMIDINum; }
    bool getDrawMIDINoteStr() const { return drawMIDINoteStr; }
    bool getDrawVelocity() const { return drawVelocity; }
};
