#pragma once

#include "CollabContext.h"
#include "model/TrackMarker.h"
#include "sync/SyncEventRouter.h"

class TrackMarkerManager;

/** Markers and regions between collaborators: "markerAdded", "markerUpdated" and "markerDeleted"
    out and in. Markers travel with their id ("id" in the marker objects) and are found by it; for
    peers that send none they travel by index, updates and deletes also carrying the marker's
    previous value ("previousMarker"), and an index is used only when the marker there still has
    that value, else the marker is searched by value, else the event is skipped. Message thread
    only. */
class MarkerSync
{
public:
    explicit MarkerSync (CollabContext& context);

    void broadcastMarkerAdded (int markerIndex, const TrackMarker& marker);
    void broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker, const TrackMarker& previous);
    void broadcastMarkerDeleted (int markerIndex, const TrackMarker& previous);

    void onMarkerEvent (const SyncEventRouter::Event&);
    void updateRemoteMarkerAdded (const juce::String& senderId, const juce::var& marker);
    void updateRemoteMarkerUpdated (const juce::String& senderId, int markerIndex, const juce::var& marker, const juce::var& previous);
    void updateRemoteMarkerDeleted (const juce::String& senderId, int markerIndex, const juce::var& previous);

    /** The marker a dialog or an event means: the one at the index when it equals the expected
        value, else the first marker equal to it, else -1. */
    static int resolve (const TrackMarkerManager& markers, int index, const TrackMarker& expected);

    /** Same name, kind, colour and positions (within 0.0001 bar). */
    static bool sameMarker (const TrackMarker& a, const TrackMarker& b);

    static TrackMarker markerFromJson (const juce::var& marker);

private:
    void send (const juce::String& event, const juce::var& data);
    void refresh();

    CollabContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerSync)
};
