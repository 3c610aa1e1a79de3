#pragma once

#include "core/RealtimeSnapshot.h"
#include "model/automation/TempoMapSnapshot.h"

namespace lumivard::automation
{
/** The project's musical clock: a default tempo (120 BPM) and time signature (4/4), tempo
    events with optional ramps and time-signature events, with conversions between seconds,
    samples, tempo ticks (960 per quarter note) and bar/beat/tick, and its JSON form
    ("tempoMap" of the project document, the "tempoAutomation" event).

    Changes run on the message thread. After each change the map publishes an immutable
    `TempoMapSnapshot`; every conversion and value getter reads the published snapshot, so they are
    safe on any thread, the audio thread included (`getSnapshot` gives one consistent view for a
    whole block). The getters that return references to the lists are for the message thread.

    Time signatures are checked wherever they enter (numerator at least 1, denominator 1 to 3840):
    an unusable default becomes 4/4 and an unusable event is dropped, so no conversion can divide
    by zero. The setters and fromJson (files and peers alike) apply the same bounds to the rest:
    tempos minTempo to maxTempo (not finite: ignored), event positions 0 to maxEventTicks and bars
    0 to maxEventBar, at most maxEvents of each kind, and a sample rate minSampleRate to
    maxSampleRate (anything else keeps the current one).
*/
class TempoMap
{
public:
    static constexpr double minTempo = 20.0, maxTempo = 999.0;
    static constexpr double minSampleRate = 8000.0, maxSampleRate = 384000.0;
    static constexpr size_t maxEvents = 10000;

    /** Far beyond any arrangement, and small enough that no conversion overflows. */
    static constexpr juce::int64 maxEventTicks = (juce::int64) 1 << 40;
    static constexpr int maxEventBar = 100000;

    TempoMap();

    void setDefaultTempo (double bpm);
    void setDefaultTimeSignature (const TimeSignature& signature);

    /** Replaces the event at the same position; a tempo that is not finite, or a new event past
        maxEvents, is ignored. */
    void addTempoEvent (const TempoEvent& event);
    void removeTempoEventAt (juce::int64 ticks);
    void clearTempoEvents();
    void sortTempoEvents();

    void addTimeSignatureEvent (const TimeSignatureEvent& event);
    void removeTimeSignatureEventAt (int bar);
    void clearTimeSignatureEvents();
    void sortTimeSigEvents();

    /** Empties both lists, 120 BPM, 4/4; the sample rate stays. */
    void reset();

    juce::var toJson() const;

    /** Replaces the whole state from a "tempoMap" object (defaults first, whatever the value). */
    void fromJson (const juce::var& json);

    // Any thread: these read the published snapshot.
    double getDefaultTempo() const;
    TimeSignature getDefaultTimeSignature() const;
    double getSampleRate() const;
    double getTempoAtTicks (juce::int64 ticks) const;
    TimeSignature getTimeSignatureAtBar (int bar) const;
    TimeSignature getTimeSignatureAtTicks (juce::int64 ticks) const;
    void ticksToBarBeatTick (juce::int64 ticks, int& bar, int& beat, int& tick) const;
    juce::int64 barBeatTickToTicks (int bar, int beat, int tick) const;
    double ticksToSeconds (juce::int64 ticks) const;
    juce::int64 secondsToTicks (double seconds) const;
    juce::int64 ticksToSamples (juce::int64 ticks) const;
    juce::int64 samplesToTicks (juce::int64 samples) const;
    double calculateSecondsBetween (juce::int64 fromTicks, juce::int64 toTicks) const;
    juce::String getTimeString (juce::int64 ticks) const;
    juce::String getSecondsString (juce::int64 ticks) const;
    juce::int64 barsToTicks (double bars) const;
    double secondsPerBarAt (double bars) const;

    /** Audio thread (or any): the current snapshot, wait-free; hold it for the block only. */
    RealtimeSnapshot<TempoMapSnapshot>::Reader getSnapshot() const noexcept { return published.read(); }

    /** A worker that keeps the map for longer (an export) takes a shared reference. */
    std::shared_ptr<const TempoMapSnapshot> getSharedSnapshot() const { return published.getShared(); }

    // Message thread: the lists as they stand.
    const std::vector<TempoEvent>& getTempoEvents() const noexcept { return state.tempoEvents; }
    const std::vector<TimeSignatureEvent>& getTimeSignatureEvents() const noexcept { return state.timeSigEvents; }

private:
    void publish();
    void logTempoEvent (const TempoEvent& event, const juce::String& heading) const;

    TempoMapSnapshot state;
    RealtimeSnapshot<TempoMapSnapshot> published;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoMap)
};
} // namespace lumivard::automation
