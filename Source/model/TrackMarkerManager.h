#pragma once

#include "TrackMarker.h"

/** The project's markers and regions, addressed by index everywhere (the marker strip, the dialogs
    and the collaboration events), and their "markers" section of the project document.

    The list is kept in one canonical order, by position, then name, then colour (then kind and
    end), whatever order the markers were added, loaded or received in: members who add markers at
    the same moment hold the same list and save the same file, and an index names the same marker
    on every machine. Every change puts the changed marker back in its place, so an index is valid
    only until the next change. Message thread only. */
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

    /** A new marker or region; the id given is kept when it is valid, else a new one is made.
        Places are taken within the arrangement (0 to ProjectBounds::maxBars), a region from the
        earlier of its two ends. Returns its index, or -1 (nothing added) when the project holds
        ProjectBounds::maxMarkers markers already. An id already listed is that marker's add applied
        again: the marker takes the values (as updateMarker) and its index is returned. */
    int addMarker (const juce::String& name, double position, const juce::Colour& colour, const juce::String& id = {});
    int addRegion (const juce::String& name, double start, double end, const juce::Colour& colour, const juce::String& id = {});

    /** A region named after its type, numbered when regions of that name exist ("Chorus 2"). */
    int addPredefinedRegion (RegionType type, double start, double end);

    /** The project holds as many markers as it may (ProjectBounds::maxMarkers). */
    bool isFull() const noexcept;

    static juce::String getNameForRegionType (RegionType type);
    static juce::Colour getColorForRegionType (RegionType type);

    bool removeMarker (int index);
    bool updateMarkerPosition (int index, double position);
    bool updateRegionPositions (int index, double start, double end);
    bool updateMarkerName (int index, const juce::String& name);

    /** Replaces the marker at the index with the value (keeping the marker's id); returns where it
        now sits, or -1 for an index outside the list. */
    int updateMarker (int index, const TrackMarker& value);

    /** Valid until the next change; null for an index outside the list. Markers change only
        through the methods above, which keep the order. */
    const TrackMarker* getMarker (int index) const;

    /** Whether a sorts before b in the canonical order. */
    static bool comesBefore (const TrackMarker& a, const TrackMarker& b);

    const juce::Array<TrackMarker>& getMarkers() const noexcept { return markers; }
    int getNumMarkers() const noexcept { return markers.size(); }

    /** The index of the marker with that id, or -1. */
    int indexOfId (const juce::String& id) const;

    /** Point markers within 0.01 bar of the position. */
    juce::Array<int> getMarkersAtPosition (double position) const;

    /** Regions with start <= position <= end. */
    juce::Array<int> getRegionsContainingPosition (double position) const;

    void clear() { markers.clear(); }

    juce::var serializeToJson() const;

    /** Replaces every marker with those of a "markers" section (none when it is not one): names
        and places read by the project's rule (ProjectBounds::usableName, place, region), at most
        ProjectBounds::maxMarkers of them, in time linear in the section (but for one sort). */
    void deserializeFromJson (const juce::var& json);

private:
    /** Inserts the marker at its place in the order; returns its index. */
    int add (const TrackMarker& marker);
    int insertInOrder (TrackMarker marker);

    juce::Array<TrackMarker> markers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackMarkerManager)
};
