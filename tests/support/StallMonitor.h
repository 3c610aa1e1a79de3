#pragma once

#include <juce_events/juce_events.h>

namespace lumivard::test
{

/** The longest time the message thread went without running a 10 ms timer: how long the user
    would have seen a window that does not answer. The network benchmarks measure it; tests record
    it as a property of their result (on a busy machine it says as much about the machine as about
    the app), and fail on a wait of the message thread through the network-wait seam instead. */
class StallMonitor : private juce::Timer
{
public:
    StallMonitor() { startTimer (intervalMs); }
    ~StallMonitor() override { stopTimer(); }

    /** Starts a new measurement now. */
    void reset()
    {
        last = juce::Time::getMillisecondCounterHiRes();
        longest = 0.0;
    }

    /** The longest gap since reset(), including the one still open now. */
    double getLongestStallMs() const { return juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - last); }

    static constexpr int intervalMs = 10;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = juce::jmax (longest, now - last);
        last = now;
    }

    double last = juce::Time::getMillisecondCounterHiRes();
    double longest = 0.0;
};

} // namespace lumivard::test
