#pragma once

#include <juce_core/juce_core.h>

/** A comment on a pattern, pinned to one placement of it on the playlist (a track and a start bar),
    or to none when both are negative. */
struct PatternComment
{
    juce::String id;
    juce::String projectId;
    juce::String patternName;
    juce::String userId;
    juce::String username;
    juce::String commentText;
    juce::Time createdAt; // zero when absent
    int track = -1;
    float startBar = -1.0f;

    bool isPinned() const { return track >= 0 && startBar >= 0.0f; }

    /** True when the comment belongs to the placement (track, startBar) of its pattern: an unpinned
        comment belongs to every placement, a pinned one to its track within 0.001 bar. */
    bool appliesTo (int placementTrack, float placementStartBar) const
    {
        if (track < 0 && startBar < 0.0f)
            return true;

        return track == placementTrack && std::abs (startBar - placementStartBar) < 0.001f;
    }

    /** Fills the comment from a JSON object (the backend's replies, the comment events and the
        project document); "track" and "startBar" only when present. Anything but an object changes
        nothing. */
    void fromJson (const juce::var& json);

    /** The nine members in order; "track" and "startBar" only when pinned. */
    juce::var toJson() const;
};
