#include "AutomationLanesJson.h"

#include "AutomationManager.h"
#include "core/JsonCursor.h"
#include "core/JsonTextWriter.h"
#include "model/ProjectBounds.h"

#include <algorithm>
#include <unordered_map>

namespace lumivard::automation
{
namespace
{
    // The writer hands its text on in pieces of about this size, so that a save holds little of it.
    constexpr size_t writtenPiece = 1 << 20;

    /** A section as read: its lanes, and the text that points left in it are read from later. */
    struct ReadSection : juce::ReferenceCountedObject
    {
        std::vector<AutomationLanesJson::Lane> lanes;
        std::shared_ptr<const void> text;
    };

    juce::String overTheBound()
    {
        return "\"points\" holds more than " + juce::String (ProjectBounds::maxAutomationPoints) + " points";
    }

    /** One point's members, read as they come (the last of one name wins). */
    juce::String readPoint (JsonCursor& cursor, AutomationPoint& point)
    {
        if (cursor.peek() != JsonCursor::Kind::object)
        {
            cursor.skipValue();
            return "is not an object";
        }

        juce::var id, timeTicks, value, shape, tension;
        AutomationPoint::Members members;
        std::string name;
        cursor.enterObject();

        while (cursor.nextMember (name))
        {
            const auto take = [&cursor] (juce::var& slot, const juce::var*& present) {
                slot = cursor.readValue();
                present = &slot;
            };

            if (name == "id")
                take (id, members.id);
            else if (name == "timeTicks")
                take (timeTicks, members.timeTicks);
            else if (name == "value")
                take (value, members.value);
            else if (name == "shape")
                take (shape, members.shape);
            else if (name == "tension")
                take (tension, members.tension);
            else
                cursor.skipValue();
        }

        if (const auto problem = AutomationPoint::problemIn (members); problem.isNotEmpty())
            return problem;

        point = AutomationPoint::fromMembers (members);
        return {};
    }

    /** The points of the list [text, text + length) (nested in depth arrays and objects), checked
        and in lane order; or, leaving points empty, why they are refused. */
    juce::String decodePoints (const char* text, size_t length, int depth, size_t count, std::vector<AutomationPoint>& points)
    {
        JsonCursor cursor (text, length, depth);
        points.reserve (count);
        cursor.enterArray();

        while (cursor.nextElement())
        {
            AutomationPoint point;

            if (const auto problem = readPoint (cursor, point); problem.isNotEmpty())
            {
                points.clear();
                return "a point " + problem;
            }

            points.push_back (std::move (point));
        }

        // In lane order, as a lane read from its object sorts them.
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; });
        return {};
    }

    class SectionReader
    {
    public:
        SectionReader (JsonCursor& c, size_t decodedAtOnceIn) : cursor (c), decodedAtOnce (decodedAtOnceIn) {}

        /** The lanes of the section at the cursor; false when the text is malformed. */
        bool read (std::vector<AutomationLanesJson::Lane>& result)
        {
            // Anything but an object holds no lanes.
            if (cursor.peek() != JsonCursor::Kind::object)
                return cursor.skipValue();

            cursor.enterObject();
            std::string name;

            while (cursor.nextMember (name))
            {
                // The last "lanes" wins; the section's other members are nobody's.
                if (name == "lanes")
                {
                    lanes.clear();
                    places.clear();

                    if (! readLanes())
                        return false;
                }
                else if (! cursor.skipValue())
                {
                    return false;
                }
            }

            if (cursor.hasFailed())
                return false;

            result = std::move (lanes);
            return true;
        }

    private:
        bool readLanes()
        {
            switch (cursor.peek())
            {
                case JsonCursor::Kind::object:
                {
                    cursor.enterObject();
                    std::string key;

                    while (cursor.nextMember (key))
                    {
                        AutomationLanesJson::Lane lane;
                        lane.key = juce::String::fromUTF8 (key.data(), (int) key.size());

                        if (! readLane (lane))
                            return false;

                        // The last lane of one name, in the place of the first.
                        if (const auto [place, isNew] = places.try_emplace (key, lanes.size()); ! isNew)
                            lanes[place->second] = std::move (lane);
                        else
                            lanes.push_back (std::move (lane));
                    }

                    return ! cursor.hasFailed();
                }

                case JsonCursor::Kind::array:
                {
                    cursor.enterArray();

                    while (cursor.nextElement())
                    {
                        // Elements that are no objects name no lane.
                        if (cursor.peek() != JsonCursor::Kind::object)
                        {
                            if (! cursor.skipValue())
                                return false;

                            continue;
                        }

                        AutomationLanesJson::Lane lane;
                        lane.inList = true;

                        if (! readLane (lane))
                            return false;

                        lanes.push_back (std::move (lane));
                    }

                    return ! cursor.hasFailed();
                }

                case JsonCursor::Kind::string:
                case JsonCursor::Kind::number:
                case JsonCursor::Kind::literal:
                case JsonCursor::Kind::none:
                default: return cursor.skipValue();
            }
        }

        bool readLane (AutomationLanesJson::Lane& lane)
        {
            if (cursor.peek() != JsonCursor::Kind::object)
            {
                lane.problem = "it is not an object";
                return cursor.skipValue();
            }

            lane.settings = cursor.readObject ([this, &lane] (const std::string& name, juce::var&) {
                if (name != "points")
                    return false;

                readPoints (lane);
                return true;
            });

            return ! cursor.hasFailed();
        }

        /** Counts the list, then decodes it, or leaves it in the text past the most points read at
            once; the last "points" of a lane wins. */
        void readPoints (AutomationLanesJson::Lane& lane)
        {
            lane.problem.clear();
            lane.points.clear();
            lane.pointsText = nullptr;

            if (cursor.peek() != JsonCursor::Kind::array)
            {
                // null is no list and no problem: the lane has no points.
                if (! cursor.readValue().isVoid())
                    lane.problem = "\"points\" is not a list";

                return;
            }

            const auto depth = cursor.getDepth();
            const auto* start = cursor.getPosition();
            size_t count = 0;
            cursor.enterArray();

            while (cursor.nextElement())
            {
                if (! cursor.skipValue())
                    return;

                ++count;
            }

            const auto length = (size_t) (cursor.getPosition() - start);

            if (count > (size_t) ProjectBounds::maxAutomationPoints)
            {
                lane.problem = overTheBound();
            }
            else if (decoded + count <= decodedAtOnce)
            {
                decoded += count;
                lane.problem = decodePoints (start, length, depth, count, lane.points);
            }
            else
            {
                lane.pointsText = start;
                lane.pointsLength = length;
                lane.pointsDepth = depth;
                lane.pointCount = count;
                leftInText = true;
            }
        }

        JsonCursor& cursor;
        std::vector<AutomationLanesJson::Lane> lanes;
        std::unordered_map<std::string, size_t> places;
        const size_t decodedAtOnce;
        size_t decoded = 0;

    public:
        bool leftInText = false; // the points of some lane are left in the text
    };

} // namespace

bool AutomationLanesJson::write (const AutomationManager& manager, juce::OutputStream& out)
{
    JsonTextWriter text (writtenPiece + writtenPiece / 4);
    text.raw ("{");
    text.key ("lanes");
    text.raw ('{');
    auto first = true;

    for (const auto& laneId : manager.getAllLaneIds())
    {
        const auto* lane = manager.getLane (laneId);

        if (lane == nullptr)
            continue;

        if (! first)
            text.raw (", ");

        first = false;
        text.string (laneId);
        text.raw (": ");
        lane->writeJson (text);

        if (text.size() >= writtenPiece && ! text.writeTo (out))
            return false;
    }

    text.raw ("}}");
    return text.writeTo (out);
}

juce::var AutomationLanesJson::read (JsonCursor& cursor, std::shared_ptr<const void> text, size_t decodedAtOnce)
{
    auto* section = new ReadSection();
    juce::var result (section);
    SectionReader reader (cursor, decodedAtOnce);

    if (! reader.read (section->lanes))
        return {};

    if (reader.leftInText)
        section->text = std::move (text);

    return result;
}

const std::vector<AutomationLanesJson::Lane>* AutomationLanesJson::lanesIn (const juce::var& section)
{
    const auto* read = dynamic_cast<const ReadSection*> (section.getObject());
    return read != nullptr ? &read->lanes : nullptr;
}

juce::String AutomationLanesJson::pointsOf (const Lane& lane, std::vector<AutomationPoint>& points)
{
    points.clear();

    if (lane.problem.isNotEmpty())
        return lane.problem;

    if (lane.pointsText == nullptr)
    {
        points = lane.points;
        return {};
    }

    return decodePoints (lane.pointsText, lane.pointsLength, lane.pointsDepth, lane.pointCount, points);
}
} // namespace lumivard::automation
