/*
 * Takes each log line through a claim flag and then either the ring or a direct write. The note
 * methods claim and push, and flush later drains the ring; the "Now" methods use the same flags
 * but skip the ring, so whichever path claims first produces the line.
 */
#include "AutomationEvaluationLog.h"

namespace lumivard::automation
{
AutomationEvaluationLog& AutomationEvaluationLog::getInstance()
{
    static AutomationEvaluationLog instance;
    return instance;
}

AutomationEvaluationLog::Subject& AutomationEvaluationLog::subjectFor (const std::string& parameterId)
{
    const std::lock_guard<std::mutex> guard (subjectsLock);
    // A new id gets a null entry, filled below. The map holds pointers, so a Subject keeps its
    // address while queued records point to it.
    auto& subject = subjects[parameterId];

    if (subject == nullptr)
        subject = std::make_unique<Subject> (parameterId);

    return *subject;
}

bool AutomationEvaluationLog::push (const Record& record) noexcept
{
    // AbstractFifo allows one writer at a time; a second producer gives up here instead of
    // waiting.
    if (pushing.exchange (true, std::memory_order_acquire))
        return false;

    bool pushed = false;

    {
        // The slot is published when scope is destroyed, so the record must be copied inside this
        // block, and the block must end before pushing is released.
        const auto scope = fifo.write (1);

        if (scope.blockSize1 == 1)
        {
            ring[(size_t) scope.startIndex1] = record;
            pushed = true;
        }
    }

    pushing.store (false, std::memory_order_release);
    return pushed;
}

void AutomationEvaluationLog::noteFirstEvaluation (Subject& subject, int pointCount, juce::int64 ticks, float value) noexcept
{
    // The plain load keeps repeat calls cheap; the exchange picks one winner among threads.
    if (subject.logged.load (std::memory_order_relaxed) || subject.logged.exchange (true))
        return;

    if (! push ({ &subject, pointCount, ticks, value }))
        subject.logged.store (false);
}

void AutomationEvaluationLog::noteGlobalReadDisabled() noexcept
{
    if (globalReadLineClaimed.load (std::memory_order_relaxed) || globalReadLineClaimed.exchange (true))
        return;

    // An empty record has a null subject, which write takes as the global-read line.
    if (! push ({}))
        globalReadLineClaimed.store (false);
}

void AutomationEvaluationLog::logFirstEvaluationNow (Subject& subject, int pointCount, juce::int64 ticks, float value)
{
    if (! subject.logged.exchange (true))
        write ({ &subject, pointCount, ticks, value });
}

void AutomationEvaluationLog::logGlobalReadDisabledNow()
{
    if (! globalReadLineClaimed.exchange (true))
        write ({});
}

void AutomationEvaluationLog::flush()
{
    for (;;)
    {
        Record record;

        {
            // The inner block frees the slot before the slow write.
            const auto scope = fifo.read (1);

            if (scope.blockSize1 != 1)
                return;

            record = ring[(size_t) scope.startIndex1];
        }

        write (record);
    }
}

void AutomationEvaluationLog::write (const Record& record)
{
    if (record.subject == nullptr)
    {
        juce::Logger::writeToLog ("AUTOMATION: Global read is disabled - no automation will be evaluated");
        return;
    }

    juce::Logger::writeToLog ("AUTOMATION: First evaluation of lane " + juce::String (record.subject->parameterId)
                              + " with " + juce::String (record.pointCount) + " points at " + juce::String (record.ticks)
                              + " ticks, value = " + juce::String (record.value, 3));
}
} // namespace lumivard::automation
