#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lumivard::automation
{
/** The two log lines of automation playback, each written once in the life of the process:
    "AUTOMATION: Global read is disabled - no automation will be evaluated" and, per parameter id,
    "AUTOMATION: First evaluation of lane <id> with <n> points at <ticks> ticks, value = <v>".

    The audio thread must not log, so it only claims the line (an atomic flag) and leaves a record
    in a fixed ring; the message thread writes the waiting lines in `flush` (the automation manager
    calls it from a timer). A record that finds the ring full or busy gives its claim back, so the
    line is written on a later evaluation instead of being lost.
*/
class AutomationEvaluationLog
{
public:
    /** One parameter id's "first evaluation" flag; lives as long as the process. */
    struct Subject
    {
        explicit Subject (std::string id) : parameterId (std::move (id)) {}
        const std::string parameterId;
        std::atomic<bool> logged { false };
    };

    static AutomationEvaluationLog& getInstance();

    /** Message thread: the subject of a parameter id (made on first use, never freed). */
    Subject& subjectFor (const std::string& parameterId);

    /** Any thread, wait-free: notes the first evaluation of a lane; the line is written by flush. */
    void noteFirstEvaluation (Subject& subject, int pointCount, juce::int64 ticks, float value) noexcept;

    /** Any thread, wait-free: notes an evaluation while global read is off. */
    void noteGlobalReadDisabled() noexcept;

    /** Message thread: the same notes, written at once. */
    void logFirstEvaluationNow (Subject& subject, int pointCount, juce::int64 ticks, float value);
    void logGlobalReadDisabledNow();

    /** Message thread: writes the lines the audio thread left. */
    void flush();

private:
    AutomationEvaluationLog() = default;

    struct Record
    {
        Subject* subject = nullptr; // null: the global-read line
        int pointCount = 0;
        juce::int64 ticks = 0;
        float value = 0.0f;
    };

    static constexpr int ringSize = 256;

    bool push (const Record& record) noexcept;
    static void write (const Record& record);

    std::mutex subjectsLock; // message-thread callers from several managers
    std::map<std::string, std::unique_ptr<Subject>> subjects;
    std::atomic<bool> globalReadLineClaimed { false };

    juce::AbstractFifo fifo { ringSize };
    std::array<Record, ringSize> ring;
    std::atomic<bool> pushing { false }; // producers take turns; a busy ring is not waited for
};
} // namespace lumivard::automation
