/*
 * Converts positions by walking the sorted event lists from the start of the timeline. Bar
 * positions depend on the time signatures alone and seconds on the tempos alone, with ticks as the
 * link between the two. A walk carries the start and the value of the current stretch, moves on
 * while events lie before the wanted place, and resolves the remainder with the last value. Sample
 * conversions go through seconds, and fractional bars through whole bars.
 */
#include "TempoMapSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumivard::automation
{
namespace
{
    // 120 BPM gives 0.5 s per quarter note and so 1920 ticks per second. The tempo must be above
    // 0, which the callers check.
    double ticksPerSecond (double bpm) noexcept
    {
        return TempoMapSnapshot::ticksPerQuarterNote / (60.0 / bpm);
    }

    // Toward zero, and clamped where a double leaves the int64 range.
    juce::int64 truncateToTicks (double value) noexcept
    {
        if (! std::isfinite (value))
            return value > 0 ? std::numeric_limits<juce::int64>::max() : (value < 0 ? std::numeric_limits<juce::int64>::lowest() : 0);

        // The limit lies just under the int64 maximum of about 9.22e18, because casting a double
        // outside the range is undefined.
        if (value >= 9.2e18)
            return std::numeric_limits<juce::int64>::max();

        if (value <= -9.2e18)
            return std::numeric_limits<juce::int64>::lowest();

        return (juce::int64) value;
    }

    // Integer division: 4 gives 960 ticks and 8 gives 480, while 7 gives 548 with the fraction
    // dropped. A bar is built from this rounded beat, so beats always fill it exactly.
    juce::int64 beatLengthOf (const TimeSignature& signature) noexcept
    {
        return TempoMapSnapshot::ticksPerWholeNote / signature.denominator;
    }

    juce::int64 barLengthOf (const TimeSignature& signature) noexcept
    {
        // The numerator is widened before multiplying, so a large one does not overflow an int.
        // 6/8 gives 6 * 480 = 2880 ticks.
        return (juce::int64) signature.numerator * beatLengthOf (signature);
    }

    // Beyond any arrangement (10 000 bars), and small enough for whole bars to stay an int.
    constexpr double largestConvertedBars = 1.0e5;
    constexpr double fallbackTempo = 120.0;

    int toIntClamped (juce::int64 value) noexcept
    {
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::lowest(), (juce::int64) std::numeric_limits<int>::max(), value);
    }
} // namespace

double TempoMapSnapshot::getTempoAtTicks (juce::int64 ticks) const noexcept
{
    if (tempoEvents.empty() || ticks < tempoEvents.front().timeTicks)
        return defaultTempo;

    size_t index = 0;

    // Ends on the last event at or before the position; an event exactly there already counts.
    while (index + 1 < tempoEvents.size() && tempoEvents[index + 1].timeTicks <= ticks)
        ++index;

    const auto& event = tempoEvents[index];

    if (event.isRamp && index + 1 < tempoEvents.size())
    {
        const auto& next = tempoEvents[index + 1];

        // From 120 BPM at tick 0 to 140 at 3840, tick 1920 gives 120 + 20 * 1920 / 3840 = 130. A
        // ramp on the last event has no target and keeps its own tempo.
        if (ticks < next.timeTicks)
            return event.bpm + (next.bpm - event.bpm) * (double) (ticks - event.timeTicks) / (double) (next.timeTicks - event.timeTicks);
    }

    return event.bpm;
}

TimeSignature TempoMapSnapshot::getTimeSignatureAtBar (int bar) const noexcept
{
    if (timeSigEvents.empty() || bar < timeSigEvents.front().barNumber)
        return defaultTimeSignature;

    TimeSignature result = defaultTimeSignature;

    for (const auto& event : timeSigEvents)
    {
        if (event.barNumber > bar)
            break;

        result = { event.numerator, event.denominator };
    }

    return result;
}

TimeSignature TempoMapSnapshot::getTimeSignatureAtTicks (juce::int64 ticks) const noexcept
{
    int bar = 0, beat = 0, tick = 0;
    ticksToBarBeatTick (ticks, bar, beat, tick);
    return getTimeSignatureAtBar (bar);
}

// Finds the stretch of constant signature that holds the position, then splits the offset into
// bars, beats and ticks. With 4/4 and a change to 3/4 at bar 2, that stretch starts at 7680; 11600
// ticks leave 3920, which is one bar of 2880, one beat of 960 and 80 ticks: bar 3, beat 1, tick
// 80.
void TempoMapSnapshot::ticksToBarBeatTick (juce::int64 ticks, int& bar, int& beat, int& tick) const noexcept
{
    bar = beat = tick = 0;

    if (ticks <= 0)
        return;

    juce::int64 segmentBar = 0, segmentStart = 0;
    auto signature = defaultTimeSignature;

    for (const auto& event : timeSigEvents)
    {
        // Event bars become ticks using the signature in force before the event, so this must run
        // before signature is replaced.
        const auto eventStart = segmentStart + (event.barNumber - segmentBar) * barLengthOf (signature);

        if (eventStart > ticks)
            break;

        segmentBar = event.barNumber;
        segmentStart = eventStart;
        signature = { event.numerator, event.denominator };
    }

    const auto barLength = barLengthOf (signature);
    const auto beatLength = beatLengthOf (signature);
    const auto offset = ticks - segmentStart;
    const auto remainder = offset % barLength;

    bar = toIntClamped (segmentBar + offset / barLength);
    beat = toIntClamped (remainder / beatLength);
    tick = toIntClamped (remainder % beatLength);
}

// The inverse of ticksToBarBeatTick(): bar 3, beat 1, tick 80 in the example there gives 7680 +
// 2880 + 960 + 80 = 11600. Beat and tick are not held to the bar, so beat 5 in 4/4 runs into the
// next one.
juce::int64 TempoMapSnapshot::barBeatTickToTicks (int bar, int beat, int tick) const noexcept
{
    juce::int64 total = 0, previousBar = 0;
    auto signature = defaultTimeSignature;

    for (const auto& event : timeSigEvents)
    {
        if (event.barNumber > bar)
            break;

        total += (event.barNumber - previousBar) * barLengthOf (signature);
        previousBar = event.barNumber;
        signature = { event.numerator, event.denominator };
    }

    return total + (bar - previousBar) * barLengthOf (signature) + (juce::int64) beat * beatLengthOf (signature) + tick;
}

// With 120 BPM and a change to 60 at tick 1920, 3840 ticks take 1 s plus 1920 / 960 = 2 s, so 3 s.
// Ramps are not followed.
double TempoMapSnapshot::ticksToSeconds (juce::int64 ticks) const noexcept
{
    if (ticks < 1)
        return 0.0;

    juce::int64 start = 0;
    double sum = 0.0;
    auto tempo = defaultTempo;

    for (const auto& event : tempoEvents)
    {
        if (event.timeTicks >= ticks)
            break;

        if (tempo > 0.0)
            sum += (double) (event.timeTicks - start) / ticksPerSecond (tempo);

        tempo = event.bpm;
        start = event.timeTicks;
    }

    return tempo > 0.0 ? sum + (double) (ticks - start) / ticksPerSecond (tempo) : sum;
}

juce::int64 TempoMapSnapshot::secondsToTicks (double seconds) const noexcept
{
    // Written as a negation so that NaN also ends here.
    if (! (seconds > 0.0))
        return 0;

    juce::int64 start = 0;
    double startSeconds = 0.0;
    auto tempo = defaultTempo;

    for (const auto& event : tempoEvents)
    {
        auto eventSeconds = startSeconds;

        if (tempo > 0.0)
            eventSeconds += (double) (event.timeTicks - start) / ticksPerSecond (tempo);

        // A time exactly at an event's start is resolved in the stretch before it.
        if (seconds <= eventSeconds)
            break;

        start = event.timeTicks;
        startSeconds = eventSeconds;
        tempo = event.bpm;
    }

    // The fraction of a tick is cut off. In the example at ticksToSeconds(), 3 s gives 1920 + (3 -
    // 1) * 960 = 3840.
    return tempo > 0.0 ? start + truncateToTicks ((seconds - startSeconds) * ticksPerSecond (tempo)) : start;
}

juce::int64 TempoMapSnapshot::ticksToSamples (juce::int64 ticks) const noexcept
{
    if (ticks <= 0)
        return 0;

    return truncateToTicks (ticksToSeconds (ticks) * sampleRate);
}

juce::int64 TempoMapSnapshot::samplesToTicks (juce::int64 samples) const noexcept
{
    if (! (sampleRate > 0.0))
        return 0;

    const auto seconds = (double) samples / sampleRate;
    return seconds > 0.0 ? secondsToTicks (seconds) : 0;
}

double TempoMapSnapshot::calculateSecondsBetween (juce::int64 fromTicks, juce::int64 toTicks) const noexcept
{
    if (fromTicks >= toTicks)
        return 0.0;

    return ticksToSeconds (toTicks) - ticksToSeconds (fromTicks);
}
juce::int64 TempoMapSnapshot::barsToTicks (double bars) const noexcept
{
    if (! std::isfinite (bars) || bars <= 0.0)
        return 0;

    // The bound comes before the cast, which would be undefined for a value too large for an int.
    const auto bounded = std::min (bars, largestConvertedBars);
    const auto whole = (int) std::floor (bounded);
    const auto barLength = (double) barLengthOf (getTimeSignatureAtBar (whole));
    // The fraction is measured in the bar it falls in: 2.5 with 3/4 from bar 2 gives 7680 + 0.5 *
    // 2880 = 9120 ticks.
    return barBeatTickToTicks (whole, 0, 0) + (juce::int64) std::llround ((bounded - whole) * barLength);
}

double TempoMapSnapshot::secondsPerBarAt (double bars) const noexcept
{
    const auto ticks = barsToTicks (bars);
    const auto bounded = std::isfinite (bars) ? std::clamp (bars, 0.0, largestConvertedBars) : 0.0;
    // Clamps as barsToTicks() does, so that signature and tempo come from the same place. A 3/4
    // bar has 2880 / 960 = 3 quarter notes and lasts 1.5 s at 120 BPM.
    const auto quarterNotes = (double) barLengthOf (getTimeSignatureAtBar ((int) std::floor (bounded))) / ticksPerQuarterNote;
    const auto tempo = getTempoAtTicks (ticks);
    return quarterNotes * 60.0 / (std::isfinite (tempo) && tempo > 0.0 ? tempo : fallbackTempo);
}
} // namespace lumivard::automation
