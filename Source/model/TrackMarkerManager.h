#pragma once

#include "TrackMarker.h"

/** The project's markers and regions in the order they were added (never sorted), addressed by
    index everywhere (the marker strip, the dialogs and the collaboration events), and their
    "markers" section of the project document. Message thread only. */
class TrackMarkerManager
{
public:
    enum RegionType
    {
        Intro = 0,
        Verse = 1,
        Chorus = 2,
        Bridge = 3,
        Outro = 4
    };

    TrackMarkerManager() = default;

    int addMarker (const juce::String& name, double position, const juce::Colour& colour);
    int addRegion (const juce::String& name, double start, double end, const juce::Colour& colour);

    /** A region named after its type, numbered when regions of that name exist ("Chorus 2"). */
    int addPredefinedRegion (RegionType type, double start, double end);

    static juce::String getNameForRegionType (RegionType type);
    static juce::Colour getColorForRegionType (RegionType type);

    bool removeMarker (int index);
    bool updateMarkerPosition (int index, double position);
    bool updateRegionPositions (int index, double start, double end);
    bool updateMarkerName (int index, const juce::String& name);

    /** Valid until the next add or removal; null for an index outside the list. */
    TrackMarker* getMarker (int index);
    const TrackMarker* getMarker (int index) const;

    const juce::Array<TrackMarker>& getMarkers() const noexcept { return markers; }
    int getNumMarkers() const noexcept { return markers.size(); }

    /** Point markers within 0.01 bar of the position. */
    juce::Array<int> getMarkersAtPosition (double position) const;

    /** Regions with start <= position <= end. */
    juce::Array<int> getRegionsContainingPosition (double position) const;

    void clear() { markers.clear(); }

    juce::var serializeToJson() const;

    /** Replaces every marker with those of a "markers" section (none when it is not one). */
    void deserializeFromJson (const juce::var& json);

private:
    juce::Array<TrackMarker> markers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackMarkerManager)
};
