#pragma once

#include "AutomationPoint.h"
#include "model/ProjectBounds.h"

#include <memory>
#include <vector>

class JsonCursor;

namespace lumivard::automation
{
class AutomationManager;

/** The automation section of a project file, {"lanes": {<lane id>: <lane>, ...}}, written straight
    from the lanes and read straight from the text, without a var per point: a project may hold
    512 lanes of 20 000 points.

    The text written is byte for byte what `lumivard::json::toCompactText` makes of
    AutomationNetworkSync::getLanesSection(). Reading keeps each lane's settings and its points,
    checked as AutomationNetworkSync::replaceLanes checks a parsed lane's; a list of more points
    than a lane holds is counted and refused without a point of it decoded. Past the most points a
    project holds in all, further lanes' points are left in the text (which the section then keeps)
    and decoded only when replaceLanes takes the lane, one at a time. replaceLanes makes of the
    section what it makes of the parsed one.
*/
struct AutomationLanesJson
{
    /** Writes the section of the manager's lanes, in their order, handing its text to the stream
        lane by lane; false when the stream failed. */
    static bool write (const AutomationManager& lanes, juce::OutputStream& out);

    /** A lane as read from the section. */
    struct Lane
    {
        bool inList = false;                 // from a list of lanes rather than lanes by id
        juce::var key;                       // its name in "lanes" (lanes by id)
        juce::var settings;                  // its members but "points" (void when the lane is not an object)
        juce::String problem;                // why it is refused (then it holds no points)
        std::vector<AutomationPoint> points; // in lane order, as AutomationLane::fromJson sorts them
        const char* pointsText = nullptr;    // its "points" list, when left in the text
        size_t pointsLength = 0, pointCount = 0;
        int pointsDepth = 0; // the arrays and objects around that list
    };

    /** As many points as a project holds in all: those decoded while a section is read, at most. */
    static constexpr size_t pointsDecodedAtOnce = (size_t) ProjectBounds::maxAutomationLanes * (size_t) ProjectBounds::maxAutomationPoints;

    /** Reads the section that starts at the cursor into a value that stands for it in the
        parsed document (see lanesIn); void (the cursor failed) when the text is malformed. Points
        past decodedAtOnce are left in the text, which the section then keeps alive (text holds
        the cursor's text). */
    static juce::var read (JsonCursor& cursor, std::shared_ptr<const void> text, size_t decodedAtOnce = pointsDecodedAtOnce);

    /** The lanes of a value that read made, in the section's order (the last of two lanes of one
        name in the place of the first); null for any other value. */
    static const std::vector<Lane>* lanesIn (const juce::var& section);

    /** The lane's points (decoded now when they were left in the text); or, leaving points empty,
        why the lane is refused. */
    static juce::String pointsOf (const Lane& lane, std::vector<AutomationPoint>& points);
};
} // namespace lumivard::automation
