#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace lumivard::test
{
/** What `scripts/bench` set up for a benchmark (the backend, its users and projects): the JSON file
    named by LUMIVARD_BENCH_SETUP, or void when run by hand without one. */
inline juce::var readBenchSetup()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_BENCH_SETUP", {});
    return path.isNotEmpty() ? juce::JSON::parse (juce::File (path).loadFileAsString()) : juce::var();
}

/** Runs the message loop until the condition holds; false when it did not within the limit. */
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
} // namespace lumivard::test
