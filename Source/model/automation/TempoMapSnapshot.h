#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace lumivard::automation
{
/** A tempo change at a position in tempo ticks (960 per quarter note). With isRamp the tempo
    glides linearly to the next event's (for the tempo display only; timing takes each stretch at
    its starting tempo). */
struct TempoEvent
{
    juce::int64 timeTicks = 0;
    double bpm = 120.0;
    bool isRamp = false;
};

struct TimeSignature
{
    int numerator = 4;
    int denominator = 4;

    /** A usable signature: numerator at least 1, denominator 1 to 3840, so that a beat
        (3840 / denominator ticks) is at least one tick long. */
    bool isValid() const noexcept { return numerator >= 1 && denominator >= 1 && denominator <= 3840; }
};

/** A time signature that starts at a 0-based bar. */
struct TimeSignatureEvent
{
    int barNumber = 0;
    int numerator = 4;
    int denominator = 4;
};

/** The values of a tempo map and its conversions between seconds, samples, tempo ticks and
    bar/beat/tick. Every conversion is a single allocation-free pass over the event lists.

    `TempoMap` publishes one of these, immutable, after every change. The audio thread reads it
    once per block without locking or allocating:
    @code
    auto tempo = tempoMap.getSnapshot();                 // RealtimeSnapshot<TempoMapSnapshot>::Reader
    const auto ticks = tempo->secondsToTicks (seconds);  // then let `tempo` go before the block ends
    @endcode
    (`TempoMap::secondsToTicks` itself does the same for a single conversion.)

    Invariants: both lists sorted, every time signature valid.
*/
struct TempoMapSnapshot
{
    static constexpr int ticksPerQuarterNote = 960;
    static constexpr int ticksPerWholeNote = 3840;

    double sampleRate = 44100.0;
    double defaultTempo = 120.0;
    TimeSignature defaultTimeSignature;
    std::vector<TempoEvent> tempoEvents;           // ascending timeTicks
    std::vector<TimeSignatureEvent> timeSigEvents; // ascending barNumber

    double getTempoAtTicks (juce::int64 ticks) const noexcept;
    TimeSignature getTimeSignatureAtBar (int bar) const noexcept;
    TimeSignature getTimeSignatureAtTicks (juce::int64 ticks) const noexcept;
    void ticksToBarBeatTick (juce::int64 ticks, int& bar, int& beat, int& tick) const noexcept;
    juce::int64 barBeatTickToTicks (int bar, int beat, int tick) const noexcept;
    double ticksToSeconds (juce::int64 ticks) const noexcept;
    juce::int64 secondsToTicks (double seconds) const noexcept;
    juce::int64 ticksToSamples (juce::int64 ticks) const noexcept;
    juce::int64 samplesToTicks (juce::int64 samples) const noexcept;
    double calculateSecondsBetween (juce::int64 fromTicks, juce::int64 toTicks) const noexcept;

    /** The tempo ticks of a place on the arrangement in bars (bar 0 at the start), each bar as long
        as its time signature says; not finite or below 0 reads as 0. */
    juce::int64 barsToTicks (double bars) const noexcept;

    /** How long the bar holding the place lasts, in seconds, at the tempo there. */
    double secondsPerBarAt (double bars) const noexcept;
};
} // namespace lumivard::automation
