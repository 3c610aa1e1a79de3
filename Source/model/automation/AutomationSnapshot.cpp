/*
 * Turns a lane into the form playback reads and evaluates the published lanes at a tick. The text
 * work, parsing the target and finding the log subject, happens once in Lane::from, so evaluation
 * only follows ready values and pointers.
 */
#include "AutomationSnapshot.h"

namespace lumivard::automation
{
std::shared_ptr<const AutomationSnapshot::Lane> AutomationSnapshot::Lane::from (const AutomationLane& lane)
{
    auto result = std::make_shared<Lane>();
    const auto parameterId = lane.getFullParameterId();
    result->parameterId = parameterId.toStdString();
    result->target = AutomationTarget::parse (parameterId);
    // Points are copied in the lane's order, which must already ascend by timeTicks.
    result->points.reserve (lane.points.size());

    for (const auto& point : lane.points)
        result->points.push_back ({ point.timeTicks, point.value, point.shape, point.tension });

    result->logSubject = &AutomationEvaluationLog::getInstance().subjectFor (result->parameterId);
    return result;
}

AutomationSnapshot::AutomationSnapshot (bool readEnabled, std::vector<std::shared_ptr<const Lane>> lanesToPlay)
    : globalReadEnabled (readEnabled),
      lanes (std::move (lanesToPlay))
{
}

bool AutomationSnapshot::evaluateAllAt (juce::int64 ticks, AutomationValues& result) const noexcept
{
    // Cleared first, so with global read off the result is empty and the call still returns true.
    result.clear();
    forEachValueAt (ticks, [&result] (const Lane& lane, float value) { result.add (lane.target, value); });
    return ! result.hasOverflowed();
}
} // namespace lumivard::automation
