#pragma once

#include "AutomationEvaluationLog.h"
#include "AutomationLane.h"
#include "AutomationTarget.h"
#include "AutomationValues.h"

#include <memory>
#include <string>
#include <vector>

namespace lumivard::automation
{
/** What playback reads of the automation: the readable, not bypassed lanes of the project, one per
    parameter id (of two lanes with one id the later created wins), each with its points and its
    parsed target. Immutable; the `AutomationManager` publishes a new one after every lane or point
    change and shares unchanged lanes between successive snapshots.

    The audio thread reads it once per block, without locks or allocation, either through the
    manager:
    @code
    automationManager.evaluateAllAt (ticks, values);   // AutomationValues made at prepare time
    for (const auto& v : values) apply (v.target, v.value);
    @endcode
    or, to walk the lanes itself:
    @code
    auto automation = automationManager.getSnapshot(); // RealtimeSnapshot<AutomationSnapshot>::Reader
    automation->forEachValueAt (ticks, [&] (const AutomationSnapshot::Lane& lane, float value) { ... });
    @endcode                                           // release the Reader before the block ends
*/
class AutomationSnapshot
{
public:
    /** A point as playback needs it (no id). */
    struct CurvePoint
    {
        juce::int64 timeTicks = 0;
        float value = 0.0f;
        CurveShape shape = CurveShape::Linear;
        float tension = 0.0f;
    };

    struct Lane
    {
        std::string parameterId;
        AutomationTarget target;
        std::vector<CurvePoint> points; // ascending timeTicks
        AutomationEvaluationLog::Subject* logSubject = nullptr;

        float evaluate (juce::int64 ticks) const noexcept { return AutomationLane::evaluatePoints (points, ticks); }

        /** Built on the message thread from a lane. */
        static std::shared_ptr<const Lane> from (const AutomationLane& lane);
    };

    AutomationSnapshot() = default;
    AutomationSnapshot (bool readEnabled, std::vector<std::shared_ptr<const Lane>> lanesToPlay);

    bool isGlobalReadEnabled() const noexcept { return globalReadEnabled; }
    const std::vector<std::shared_ptr<const Lane>>& getLanes() const noexcept { return lanes; }

    /** Calls visit (lane, value) for every lane at the tick; nothing while global read is off. */
    template <typename Visitor>
    void forEachValueAt (juce::int64 ticks, Visitor&& visit) const
    {
        auto& log = AutomationEvaluationLog::getInstance();

        if (! globalReadEnabled)
        {
            log.noteGlobalReadDisabled();
            return;
        }

        for (const auto& lane : lanes)
        {
            const auto value = lane->evaluate (ticks);

            if (lane->logSubject != nullptr)
                log.noteFirstEvaluation (*lane->logSubject, (int) lane->points.size(), ticks, value);

            visit (*lane, value);
        }
    }

    /** Fills the preallocated values; false when they overflowed. */
    bool evaluateAllAt (juce::int64 ticks, AutomationValues& result) const noexcept;

private:
    bool globalReadEnabled = true;
    std::vector<std::shared_ptr<const Lane>> lanes;
};
} // namespace lumivard::automation
