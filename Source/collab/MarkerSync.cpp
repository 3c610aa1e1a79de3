/*
 * Carries marker edits between the local marker manager and the other members. Outgoing, each
 * broadcast method checks the context, builds a payload and passes it to send. Incoming,
 * onMarkerEvent drops the member's own events and hands the rest by name to one of three handlers,
 * which find the local marker, change it through TrackMarkerManager and then refresh the strips.
 * The handlers call no broadcast method, so a received change is not sent back from here. No
 * marker state is kept between events: the manager is fetched anew each time.
 */
#include "MarkerSync.h"

#include "MarkerMessage.h"
#include "core/JsonReader.h"
#include "core/ObjectId.h"
#include "model/TrackMarkerManager.h"

namespace
{
// Compared with a strict less-than: 4.00005 matches 4.0, while 4.0002 does not.
constexpr double positionTolerance = 0.0001;

void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

MarkerSync::MarkerSync (CollabContext& c)
    : context (c)
{
}

bool MarkerSync::sameMarker (const TrackMarker& a, const TrackMarker& b)
{
    // Ids take no part in the comparison. End positions count only for regions, because
    // markerFromJson gives a point the end 0 whatever the local marker holds there.
    return a.name == b.name && a.isRegion == b.isRegion && a.colour == b.colour && std::abs (a.position - b.position) < positionTolerance
           && (! a.isRegion || std::abs (a.endPosition - b.endPosition) < positionTolerance);
}

// Tries the id, then the index, then a search by value. Suppose an event without ids means index
// 2, but a marker was inserted before it on this side: slot 2 now holds a different marker, the
// comparison there fails, and the scan finds the wanted one at 3.
int MarkerSync::resolve (const TrackMarkerManager& markers, int index, const TrackMarker& expected)
{
    // A marker named by its id is that marker or none: its value may have changed meanwhile.
    if (expected.id.isNotEmpty())
        return markers.indexOfId (expected.id);

    if (const auto* atIndex = markers.getMarker (index); atIndex != nullptr && sameMarker (*atIndex, expected))
        return index;

    for (int i = 0; i < markers.getNumMarkers(); ++i)
        if (sameMarker (*markers.getMarker (i), expected))
            return i;

    return -1;
}

TrackMarker MarkerSync::markerFromJson (const juce::var& marker)
{
    TrackMarker result;
    result.name = JsonReader::get (marker, "name").toString();
    result.position = MarkerMessage::finiteOrZero (JsonReader::get (marker, "position"));
    result.isRegion = (bool) JsonReader::get (marker, "isRegion");
    // A point gets the end 0 even when the peer sent an "endPosition" with it.
    result.endPosition = result.isRegion ? MarkerMessage::finiteOrZero (JsonReader::get (marker, "endPosition")) : 0.0;
    result.colour = MarkerMessage::markerColourFrom (marker);
    result.id = ObjectId::read (JsonReader::get (marker, "id"));
    return result;
}

//==============================================================================================
// Outgoing

void MarkerSync::send (const juce::String& event, const juce::var& data)
{
    context.send (event, data);
}

// The index goes only into the log, not into the payload: a receiver gets its own from addMarker
// or addRegion.
void MarkerSync::broadcastMarkerAdded (int markerIndex, const TrackMarker& marker)
{
    // Without a project id or user id, or when the context cannot send, the event is dropped here
    // and not kept for later. The other two broadcasts begin with the same guard.
    if (context.projectId().isEmpty() || context.userId().isEmpty() || ! context.canSend())
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("userId", context.userId());
    data->setProperty ("marker", MarkerMessage::markerToJson (marker));
    // The var holds a reference to the counted object, which is freed along with the last var that
    // refers to it.
    send ("markerAdded", juce::var (data));
    writeLog ("MARKER: Broadcasting marker added - index:" + juce::String (markerIndex) + " name:" + marker.name + " project:" + context.projectId());
}

// previous must be the marker as it was before the edit. A receiver with no id to go by compares
// it with its own markers, which do not have the new value yet.
void MarkerSync::broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker, const TrackMarker& previous)
{
    if (context.projectId().isEmpty() || context.userId().isEmpty() || ! context.canSend())
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("userId", context.userId());
    data->setProperty ("markerIndex", markerIndex);
    data->setProperty ("marker", MarkerMessage::markerToJson (marker));
    data->setProperty ("previousMarker", MarkerMessage::markerToJson (previous));
    send ("markerUpdated", juce::var (data));
    writeLog ("MARKER: Broadcasting marker updated - index:" + juce::String (markerIndex) + " name:" + marker.name + " project:" + context.projectId());
}

void MarkerSync::broadcastMarkerDeleted (int markerIndex, const TrackMarker& previous)
{
    if (context.projectId().isEmpty() || context.userId().isEmpty() || ! context.canSend())
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("userId", context.userId());
    data->setProperty ("markerIndex", markerIndex);
    // A delete has no "marker" object, so the id travels inside this one, where
    // updateRemoteMarkerDeleted looks for it.
    data->setProperty ("previousMarker", MarkerMessage::markerToJson (previous));
    send ("markerDeleted", juce::var (data));
    writeLog ("MARKER: Broadcasting marker deleted - index:" + juce::String (markerIndex) + " project:" + context.projectId());
}

//==============================================================================================
// Incoming

void MarkerSync::onMarkerEvent (const SyncEventRouter::Event& e)
{
    writeLog ("MARKER: Received " + e.name + " event");

    if (! e.dIsObject || e.ownId)
        return;

    const auto& index = e.d.getProperty ("markerIndex", {});
    // Only an integer counts as an index: a missing value, a string or 2.5 gives -1. The handlers
    // can still find the marker by its id or previous value then.
    const auto markerIndex = (index.isInt() || index.isInt64()) ? (int) index : -1;
    const auto marker = e.d.getProperty ("marker", {});
    const auto previous = e.d.getProperty ("previousMarker", {});

    if (e.name == "markerAdded")
        updateRemoteMarkerAdded (e.sender, marker);
    else if (e.name == "markerUpdated")
        updateRemoteMarkerUpdated (e.sender, markerIndex, marker, previous);
    else if (e.name == "markerDeleted")
        updateRemoteMarkerDeleted (e.sender, markerIndex, previous);
}

void MarkerSync::refresh()
{
    // The callback may be unset; the model change stands, but no strip is refreshed.
    if (context.refreshMarkerStrips)
        context.refreshMarkerStrips();
}

void MarkerSync::updateRemoteMarkerAdded (const juce::String& senderId, const juce::var& marker)
{
    auto* markers = CollabContext::get (context.getMarkers);

    if (markers == nullptr || ! JsonReader::isObject (marker))
        return;

    const auto value = markerFromJson (marker);

    // The same marker again (a resend, or the state already holding it): it takes the values.
    if (const auto existing = markers->indexOfId (value.id); existing >= 0)
    {
        // The whole received value is passed on here, kind and end included, whereas
        // updateRemoteMarkerUpdated keeps the local kind.
        markers->updateMarker (existing, value);
        refresh();
        return;
    }

    const auto index = value.isRegion ? markers->addRegion (value.name, value.position, value.endPosition, value.colour, value.id)
                                      : markers->addMarker (value.name, value.position, value.colour, value.id);

    // A negative index means the manager added nothing, so the strips need no refresh.
    if (index < 0)
    {
        writeLog ("MARKER: Refused remote marker from user " + senderId + " - the project holds " + juce::String (markers->getNumMarkers()) + " markers, the most it may hold");
        return;
    }

    refresh();
    writeLog ("MARKER: Added remote marker from user " + senderId + " at index " + juce::String (index));
}

void MarkerSync::updateRemoteMarkerUpdated (const juce::String& senderId, int markerIndex, const juce::var& marker, const juce::var& previous)
{
    auto* markers = CollabContext::get (context.getMarkers);

    if (markers == nullptr || ! JsonReader::isObject (marker))
        return;

    const auto value = markerFromJson (marker);

    // By id when the event names one; an older peer sends no previous value: its index is taken as it is.
    const auto index = value.id.isNotEmpty()             ? markers->indexOfId (value.id)
                       : JsonReader::isObject (previous) ? resolve (*markers, markerIndex, markerFromJson (previous))
                                                         : markerIndex;

    // Covers an id that no local marker has as well as a failed resolve. An unknown id is not
    // tried again by index or previous value, so an update for a marker already deleted here
    // cannot land on another one.
    if (markers->getMarker (index) == nullptr)
    {
        writeLog ("MARKER: Skipped remote marker update from user " + senderId + " - no marker matches index " + juce::String (markerIndex));
        return;
    }

    // Working on a copy of the local marker keeps its id and kind. A local region from 4 to 8 that
    // receives a point at 6 becomes 6 to 8; a local point at 4 that receives a region from 6 to 9
    // stays at 4 and takes only the name and colour.
    auto changed = *markers->getMarker (index);

    // A region's span moves only a region; a point value moves the start of either kind.
    if (! value.isRegion)
    {
        changed.position = value.position;
    }
    else if (changed.isRegion)
    {
        changed.position = value.position;
        changed.endPosition = value.endPosition;
    }

    changed.name = value.name;
    changed.colour = value.colour;

    // One change, so the marker takes its place in the order once, as on the sender's side.
    const auto now = markers->updateMarker (index, changed);

    refresh();
    writeLog ("MARKER: Updated remote marker from user " + senderId + " at index " + juce::String (index) + " (now " + juce::String (now) + ")");
}

void MarkerSync::updateRemoteMarkerDeleted (const juce::String& senderId, int markerIndex, const juce::var& previous)
{
    auto* markers = CollabContext::get (context.getMarkers);

    if (markers == nullptr)
        return;

    // The previous value is the only marker object a delete carries, so the id is read from there.
    // An event without that object leaves the id empty and falls through to the received index.
    const auto id = JsonReader::isObject (previous) ? markerFromJson (previous).id : juce::String();
    const auto index = id.isNotEmpty()                   ? markers->indexOfId (id)
                       : JsonReader::isObject (previous) ? resolve (*markers, markerIndex, markerFromJson (previous))
                                                         : markerIndex;

    // The index is -1 after a failed lookup, or when the event had neither a previous value nor an
    // integer index. A removal that the manager turns down ends here too, without a refresh.
    if (index < 0 || ! markers->removeMarker (index))
    {
        writeLog ("MARKER: Skipped remote marker delete from user " + senderId + " - no marker matches index " + juce::String (markerIndex));
        return;
    }

    refresh();
    writeLog ("MARKER: Deleted remote marker from user " + senderId + " at index " + juce::String (index));
}
