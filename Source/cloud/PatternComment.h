#pragma once

#include <juce_core/juce_core.h>

/** A comment pinned to one placement of a pattern on the playlist: the pattern's name with a
    track and a start bar, both -1 for a comment on the pattern as a whole. */
struct PatternComment
{
    juce::String id;
    juce::String patternName;
    juce::String userId;
    juce::String username;
    juce::String text;
    juce::Time createdAt;
    int track = -1;
    float startBar = -1.0f;

    /** True when the comment belongs to the placement (track, startBar): a comment on the whole
        pattern belongs to every placement, any other to its track within 0.001 bar. */
    bool appliesTo (int placementTrack, float placementStartBar) const
    {
        if (track < 0 && startBar < 0.0f)
            return true;

        return track == placementTrack && std::abs (startBar - placementStartBar) < 0.001f;
    }

    /** A comment as the backend sends it (camelCase or snake_case keys); false when it is not an object. */
    static bool fromJson (const juce::var& json, PatternComment& comment);
};
