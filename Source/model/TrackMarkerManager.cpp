/*
 * Keeps point markers and regions in one sorted list and edits them by taking a marker out and
 * putting it back where it now belongs. Adds and updates end in insertInOrder, which bounds the
 * places, settles the id and finds the spot by a binary search that relies on the list being
 * sorted by comesBefore. An index is therefore only a position for the moment: an edit can shift
 * it, and add and updateMarker return the new one, while the id stays. Loading bypasses that path
 * and sorts everything once.
 */
#include "TrackMarkerManager.h"

#include "ProjectBounds.h"
#include "core/JsonReader.h"
#include "core/ObjectId.h"
#include "core/Palette.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace
{
namespace keys
{
    const juce::Identifier markers ("markers");
    const juce::Identifier name ("name");
    const juce::Identifier position ("position");
    const juce::Identifier isRegion ("isRegion");
    const juce::Identifier endPosition ("endPosition");
    const juce::Identifier colorR ("colorR");
    const juce::Identifier colorG ("colorG");
    const juce::Identifier colorB ("colorB");
    const juce::Identifier colorA ("colorA");
    const juce::Identifier id ("id");
} // namespace keys

constexpr double sameMarkerTolerance = 0.01; // bars

// Positions are ordered in millionths of a bar: a position that went through a peer's JSON text
// (15 decimal places) sorts where the sender's own value does.
constexpr double orderSteps = 1.0e6;
// Keeps orderKey within 64 bits: 1e12 bars times 1e6 steps is 1e18, below the int64 limit of about
// 9.2e18.
constexpr double largestOrderedPosition = 1.0e12;

juce::uint8 lowByte (const juce::var& value)
{
    // Keeps the low eight bits and does not clamp: 255 stays 255, 256 reads as 0 and -1 as 255.
    return (juce::uint8) (JsonReader::toInt (value) & 0xff);
}

double finiteOrZero (double value)
{
    return std::isfinite (value) ? value : 0.0;
}

juce::int64 orderKey (double position)
{
    // 1.5 bars gives 1500000. Positions 0.1 and 0.1000000001 both give 100000 and count as equal,
    // which leaves the order to the name.
    return (juce::int64) std::llround (juce::jlimit (-largestOrderedPosition, largestOrderedPosition, finiteOrZero (position)) * orderSteps);
}

/** Places from files, peers and typed text within the arrangement, a region from its start to its end. */
void boundPlaces (TrackMarker& marker)
{
    // A point marker's endPosition is left as it is.
    if (marker.isRegion)
        std::tie (marker.position, marker.endPosition) = ProjectBounds::region (marker.position, marker.endPosition);
    else
        marker.position = ProjectBounds::place (marker.position);
}
} // namespace

// Goes from field to field until one differs. Sorting and the binary search both need this to be a
// consistent order; comparing whole-number keys gives that, while "equal within a tolerance" would
// not, as a could equal b and b equal c with a still before c.
bool TrackMarkerManager::comesBefore (const TrackMarker& a, const TrackMarker& b)
{
    if (const auto pa = orderKey (a.position), pb = orderKey (b.position); pa != pb)
        return pa < pb;

    if (const auto byName = a.name.compare (b.name); byName != 0)
        return byName < 0;

    if (a.colour.getARGB() != b.colour.getARGB())
        return a.colour.getARGB() < b.colour.getARGB();

    // At the same position, name and colour a point marker comes before a region.
    if (a.isRegion != b.isRegion)
        return ! a.isRegion;

    if (const auto pa = orderKey (a.endPosition), pb = orderKey (b.endPosition); pa != pb)
        return pa < pb;

    // Two markers of one value still sit in one order on every member.
    return a.id < b.id;
}

int TrackMarkerManager::insertInOrder (TrackMarker marker)
{
    // Places and id are settled before the search because both take part in the order.
    boundPlaces (marker);
    marker.id = ObjectId::readOrMake (marker.id);

    // After every marker it does not come before: markers are in order, so the first one it comes
    // before is found by halving.
    auto* begin = markers.begin();
    auto* at = std::upper_bound (begin, markers.end(), marker, comesBefore);
    // Taken before the insert, which may move the storage and leave both pointers dangling. In a
    // list at bars 1, 4 and 8 a marker at bar 5 gets index 2.
    const auto index = (int) (at - begin);
    markers.insert (index, marker);
    return index;
}

int TrackMarkerManager::addMarker (const juce::String& name, double position, const juce::Colour& colour, const juce::String& id)
{
    return add ({ name, position, colour, false, 0.0, id });
}

int TrackMarkerManager::addRegion (const juce::String& name, double start, double end, const juce::Colour& colour, const juce::String& id)
{
    return add ({ name, start, colour, true, end, id });
}

int TrackMarkerManager::add (const TrackMarker& marker)
{
    // The same marker again (its add applied twice): it takes the values, it is not listed twice.
    if (const auto existing = indexOfId (marker.id); existing >= 0)
        return updateMarker (existing, marker);

    // The limit is tested only for a marker that is new, so a full list still takes updates; -1
    // tells that nothing was added.
    return isFull() ? -1 : insertInOrder (marker);
}

bool TrackMarkerManager::isFull() const noexcept
{
    return markers.size() >= ProjectBounds::maxMarkers;
}

int TrackMarkerManager::indexOfId (const juce::String& id) const
{
    // A marker without an id matches none, so add treats it as new.
    if (id.isEmpty())
        return -1;

    for (int i = 0; i < markers.size(); ++i)
        if (markers.getReference (i).id == id)
            return i;

    return -1;
}

int TrackMarkerManager::addPredefinedRegion (RegionType type, double start, double end)
{
    const auto base = getNameForRegionType (type);
    int existing = 0;

    // Counts regions whose name begins with the base, renamed ones included; point markers are not
    // counted.
    for (const auto& marker : markers)
        if (marker.isRegion && marker.name.startsWith (base))
            ++existing;

    // The first region is "Verse", the next "Verse 2", then "Verse 3".
    const auto name = existing == 0 ? base : base + " " + juce::String (existing + 1);
    return addRegion (name, start, end, getColorForRegionType (type));
}

juce::String TrackMarkerManager::getNameForRegionType (RegionType type)
{
    switch (type)
    {
        case Intro:
            return "Intro";
        case Verse:
            return "Verse";
        case Chorus:
            return "Chorus";
        case Bridge:
            return "Bridge";
        case Outro:
            return "Outro";
        default:
            return "Region";
    }
}

juce::Colour TrackMarkerManager::getColorForRegionType (RegionType type)
{
    switch (type)
    {
        case Intro:
            return Palette::markerIntro;
        case Verse:
            return Palette::markerVerse;
        case Chorus:
            return Palette::markerChorus;
        case Bridge:
            return Palette::markerBridge;
        case Outro:
            return Palette::markerOutro;
        default:
            return Palette::markerOther;
    }
}

bool TrackMarkerManager::removeMarker (int index)
{
    if (! juce::isPositiveAndBelow (index, markers.size()))
        return false;

    // Removing leaves the rest in order; later markers move down by one index.
    markers.remove (index);
    return true;
}

int TrackMarkerManager::updateMarker (int index, const TrackMarker& value)
{
    if (! juce::isPositiveAndBelow (index, markers.size()))
        return -1;

    // Copied before the removal, since value may refer to an element of this very list.
    auto changed = value;
    // The marker keeps its own id, whatever id the new values carry.
    changed.id = markers.getReference (index).id;
    markers.remove (index);
    // Moving the first of markers at bars 1, 4 and 8 to bar 9 returns index 2.
    return insertInOrder (changed);
}

bool TrackMarkerManager::updateMarkerPosition (int index, double position)
{
    const auto* marker = getMarker (index);

    if (marker == nullptr)
        return false;

    auto changed = *marker;
    // Only the start of a region changes here. If it passes the end the two are swapped on
    // insertion: a region from 2 to 6 given position 9 becomes 6 to 9.
    changed.position = position;
    // The new index is dropped, so a caller that needs it afterwards has to look the marker up by
    // its id.
    updateMarker (index, changed);
    return true;
}

bool TrackMarkerManager::updateRegionPositions (int index, double start, double end)
{
    const auto* marker = getMarker (index);

    // A point marker has no end to set and is refused.
    if (marker == nullptr || ! marker->isRegion)
        return false;

    auto changed = *marker;
    changed.position = start;
    changed.endPosition = end;
    updateMarker (index, changed);
    return true;
}

bool TrackMarkerManager::updateMarkerName (int index, const juce::String& name)
{
    const auto* marker = getMarker (index);

    if (marker == nullptr)
        return false;

    auto changed = *marker;
    // The name is part of the order, so a rename can move the marker among others at its position
    // and has to go through updateMarker.
    changed.name = name;
    updateMarker (index, changed);
    return true;
}

const TrackMarker* TrackMarkerManager::getMarker (int index) const
{
    // Points into the array, so it is good only until the list next changes.
    return juce::isPositiveAndBelow (index, markers.size()) ? &markers.getReference (index) : nullptr;
}

juce::Array<int> TrackMarkerManager::getMarkersAtPosition (double position) const
{
    juce::Array<int> result;

    // Asked for bar 4, a marker at 4.005 is found and one at 4.02 is not.
    for (int i = 0; i < markers.size(); ++i)
        if (! markers.getReference (i).isRegion && std::abs (markers.getReference (i).position - position) < sameMarkerTolerance)
            result.add (i);

    return result;
}

juce::Array<int> TrackMarkerManager::getRegionsContainingPosition (double position) const
{
    juce::Array<int> result;

    for (int i = 0; i < markers.size(); ++i)
    {
        const auto& marker = markers.getReference (i);

        // Both ends belong to the region: at bar 8, regions from 4 to 8 and from 8 to 12 are both
        // listed.
        if (marker.isRegion && marker.position <= position && position <= marker.endPosition)
            result.add (i);
    }

    return result;
}

juce::var TrackMarkerManager::serializeToJson() const
{
    juce::Array<juce::var> list;

    for (const auto& marker : markers)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty (keys::id, marker.id);
        object->setProperty (keys::name, marker.name);
        object->setProperty (keys::position, marker.position);
        object->setProperty (keys::isRegion, marker.isRegion);

        // Left out for point markers, which are read back with an end of 0.
        if (marker.isRegion)
            object->setProperty (keys::endPosition, marker.endPosition);

        object->setProperty (keys::colorR, (int) marker.colour.getRed());
        object->setProperty (keys::colorG, (int) marker.colour.getGreen());
        object->setProperty (keys::colorB, (int) marker.colour.getBlue());
        object->setProperty (keys::colorA, (int) marker.colour.getAlpha());
        list.add (juce::var (object.release()));
    }

    auto section = std::make_unique<juce::DynamicObject>();
    section->setProperty (keys::markers, list);
    return juce::var (section.release());
}

void TrackMarkerManager::deserializeFromJson (const juce::var& json)
{
    // Emptied before the input is looked at, so a section without a marker list leaves no markers.
    markers.clear();

    const auto* list = JsonReader::get (json, keys::markers).getArray();

    if (list == nullptr)
        return;

    std::vector<TrackMarker> read;
    read.reserve ((size_t) list->size());
    // The ids met so far: the first marker in the file with an id keeps it.
    std::unordered_set<juce::String> ids;

    for (const auto& element : *list)
    {
        if (! JsonReader::isObject (element))
            continue;

        TrackMarker marker;
        marker.name = ProjectBounds::usableName (JsonReader::get (element, keys::name).toString());
        marker.position = JsonReader::toDouble (JsonReader::get (element, keys::position));
        marker.isRegion = (bool) JsonReader::get (element, keys::isRegion);
        marker.endPosition = marker.isRegion ? JsonReader::toDouble (JsonReader::get (element, keys::endPosition)) : 0.0;
        marker.colour = juce::Colour (lowByte (JsonReader::get (element, keys::colorR)),
                                      lowByte (JsonReader::get (element, keys::colorG)),
                                      lowByte (JsonReader::get (element, keys::colorB)),
                                      lowByte (JsonReader::get (element, keys::colorA)));
        // Bounded before sorting, as clamping or swapping a region's ends can change where a
        // marker belongs.
        boundPlaces (marker);

        // A second marker of the same id is another marker: it gets one of its own.
        marker.id = ObjectId::read (JsonReader::get (element, keys::id));

        // insert reports false for an id already in the set; a missing id is caught first and
        // never enters it.
        if (marker.id.isEmpty() || ! ids.insert (marker.id).second)
            marker.id = ObjectId::make();

        read.push_back (std::move (marker));
    }

    // Sorted once (not inserted one by one); of more markers than a project holds, the first in
    // that order are kept, the same ones on every member.
    std::sort (read.begin(), read.end(), comesBefore);

    if (read.size() > (size_t) ProjectBounds::maxMarkers)
    {
        juce::Logger::writeToLog ("MARKERS: Kept the first " + juce::String (ProjectBounds::maxMarkers) + " of " + juce::String ((juce::int64) read.size())
                                  + " markers; a project holds no more");
        read.resize ((size_t) ProjectBounds::maxMarkers);
    }

    markers.ensureStorageAllocated ((int) read.size());

    // Already bounded, given ids and sorted, so they are appended as they are without a search for
    // each.
    for (auto& marker : read)
        markers.add (std::move (marker));
}
