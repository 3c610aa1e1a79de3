/*
 * Stands in as JUCE's current logger and stores each message in an array behind a mutex, so
 * threads may log while a test reads. The counting methods work on a copy from lines().
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace lumivard::test
{
/** Collects the log lines written while it exists (it becomes the current logger and puts the
    previous one back when it goes). */
class LogCapture : public juce::Logger
{
public:
    // Captures that overlap must end in reverse order, or a destructor puts back a logger that is
    // already gone.
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return captured;
    }

    int count (const juce::String& line) const
    {
        // Takes no lock here: lines() does, and the mutex is not recursive.
        const auto all = lines();
        return (int) std::count (all.begin(), all.end(), line);
    }

    int countStartingWith (const juce::String& prefix) const
    {
        int n = 0;

        for (const auto& line : lines())
            if (line.startsWith (prefix))
                ++n;

        return n;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        captured.clear();
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        captured.add (message);
    }

private:
    juce::Logger* previous;
    mutable std::mutex lock;
    juce::StringArray captured;
};
} // namespace lumivard::test
