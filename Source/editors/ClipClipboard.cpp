/*
 * Holds arrangement clips as plain values, taken by ClipboardNote::of for both the copied list and
 * the stamp. An entry has no pointer back to its clip, so it stays usable after the clip is
 * deleted.
 */
#include "ClipClipboard.h"

#include "PlaylistNoteComponent.h"

ClipClipboard& ClipClipboard::getInstance()
{
    static ClipClipboard instance;
    return instance;
}

ClipClipboard::ClipboardNote ClipClipboard::ClipboardNote::of (const PlaylistNoteComponent& clip)
{
    ClipboardNote entry;
    entry.track = clip.track;
    entry.startBar = clip.startBar;
    entry.lengthBars = clip.lengthBars;
    entry.noteNumber = clip.noteNumber;
    entry.velocity = clip.velocity;
    entry.patternName = clip.patternName;
    entry.isAudioPattern = clip.isAudioClip();

    if (entry.isAudioPattern)
        entry.audioPattern = clip.audioPattern;

    return entry;
}

void ClipClipboard::copySelected (const juce::Array<PlaylistNoteComponent*>& clips)
{
    // Clearing comes first, so a copy with nothing selected leaves the list empty. The stamp is
    // untouched.
    copied.clear();

    for (auto* clip : clips)
    {
        if (clip->state == PlaylistNoteComponent::eSelected)
            copied.push_back (ClipboardNote::of (*clip));
    }
}

void ClipClipboard::setStamp (const PlaylistNoteComponent& clip)
{
    stamp = ClipboardNote::of (clip);
    stampSet = true;
}

void ClipClipboard::clear()
{
    copied.clear();
    stamp = {};
    stampSet = false;
}
