#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class Pattern;
class PlaylistNoteComponent;

/** The arrangement's clip clipboard, one per process like the system's: the clips copied with
    Command-C, and the stamp (the clip pressed last), which a press on the empty grid pastes.
    Message thread only. */
class ClipClipboard
{
public:
    /** One copied clip. Audio patterns are shared with the clip; piano patterns are found again
        by name at paste time, since the pattern list may have deleted or replaced them. */
    struct ClipboardNote
    {
        int track = 0;
        float startBar = 0.0f;
        float lengthBars = 0.0f;
        int noteNumber = 60;
        int velocity = 100;
        juce::String patternName;
        bool isAudioPattern = false;
        std::shared_ptr<Pattern> audioPattern;

        /** What a copy of the clip keeps: its place and values, and its audio shared. */
        static ClipboardNote of (const PlaylistNoteComponent& clip);
    };

    static ClipClipboard& getInstance();

    /** Replaces the copied clips with the selected ones among these, in their order. */
    void copySelected (const juce::Array<PlaylistNoteComponent*>& clips);
    const std::vector<ClipboardNote>& getCopied() const { return copied; }

    void setStamp (const PlaylistNoteComponent& clip);
    bool hasStamp() const { return stampSet; }
    const ClipboardNote& getStamp() const { return stamp; }

    /** Empties both the copied clips and the stamp. */
    void clear();

private:
    ClipClipboard() = default;

    std::vector<ClipboardNote> copied;
    ClipboardNote stamp;
    bool stampSet = false;

    JUCE_DECLARE_NON_COPYABLE (ClipClipboard)
};
