/*
 * Turns the playback position into a whole-number BPM and hands it to a callback when the
 * displayed tempo should change. follow() takes the position in bars, converts it to ticks through
 * the tempo map and passes it to decide(), which picks the new value and the event behind it.
 * follow() then logs the outcome and calls setTempo. The position of the previous call is kept
 * between calls, since a crossed event can only be found by comparing two positions. reset()
 * forgets it, so the next call counts as a first one.
 */
#include "TempoFollower.h"

#include "audio/AudioPlaybackManager.h"

namespace
{
// Distance to an event, on either side and inclusive, within which each call writes the debug
// block. This and the next two constants affect logging only.
constexpr juce::int64 debugWindowTicks = 99;
constexpr double debugMovementBars = 0.05;
// Counted in calls of follow() that have both a map and a manager, not in seconds.
constexpr int summaryEvery = 60;

const juce::String ruleLine = juce::String::repeatedString ("=", 64);
} // namespace

// Weighs three reasons to update, the strongest first: an event crossed since the last call, an
// event just ahead, and a map tempo that differs from the displayed one. The pointers in the
// result point into events, so they hold only while that vector lives unchanged.
TempoFollower::Decision TempoFollower::decide (const std::vector<TempoEvent>& events, juce::int64 previousTicks, juce::int64 ticks,
                                               double tempo, int currentBpm)
{
    Decision decision;

    // A negative previous position means there is none yet, so nothing can have been crossed.
    if (previousTicks >= 0)
    {
        for (const auto& e : events)
        {
            // The start is excluded and the end included, so an event counts once. With an event
            // at 960, the step 950 to 960 crosses it and the step 960 to 970 does not. A backward
            // jump crosses nothing, and when one step passes several events the first in the list
            // is taken.
            if (previousTicks < e.timeTicks && e.timeTicks <= ticks)
            {
                decision.crossed = &e;
                break;
            }
        }
    }

    for (const auto& e : events)
    {
        const auto ahead = e.timeTicks - ticks;

        // An event at the current position is not ahead; it belongs to the crossing test above.
        if (ahead >= 1 && ahead <= proactiveTicks)
        {
            decision.upcoming = &e;
            break;
        }
    }

    const auto rounded = (int) std::round (tempo);
    const auto* crossed = decision.crossed;
    const auto* upcoming = decision.upcoming;

    // An event ahead forces an update on each call within its window, even if its BPM is already
    // displayed. The map still gives the old tempo there, say 120 before a change to 140, and the
    // branches below keep the display from falling back to 120.
    if (upcoming != nullptr || rounded != currentBpm || crossed != nullptr)
    {
        decision.update = true;
        decision.newBpm = rounded;

        if (crossed != nullptr)
        {
            // The event's own BPM replaces the map's tempo, rounded to a whole number: 139.6
            // becomes 140.
            decision.newBpm = (int) std::round (crossed->bpm);
            decision.heading = "TEMPO DISPLAY UPDATE - BOUNDARY CROSSED";
            decision.reference = crossed;
        }
        else if (upcoming != nullptr)
        {
            decision.newBpm = (int) std::round (upcoming->bpm);
            decision.heading = "TEMPO DISPLAY UPDATE - APPROACHING EVENT (PROACTIVE)";
            decision.reference = upcoming;
        }
        else if (! events.empty())
        {
            // The BPM stays the map's rounded tempo; the nearest event is looked up only as a
            // reference for the log. The list must not be empty here, because the result of
            // min_element is dereferenced.
            decision.heading = "TEMPO DISPLAY UPDATE - NORMAL CHANGE";
            decision.reference = &*std::min_element (events.begin(), events.end(), [ticks] (const auto& a, const auto& b) {
                return std::abs (a.timeTicks - ticks) < std::abs (b.timeTicks - ticks);
            });
        }
    }

    return decision;
}

// The -1 switches off the crossing test for one call, and the -1.0 makes the next position from 0
// upwards count as movement, so the debug block is written. loggedOnce is kept, so the skip
// message is not repeated.
void TempoFollower::reset()
{
    lastMusicalTicks = -1;
    lastLoggedBars = -1.0;
    summaryLogCounter = 0;
}

// Keeps no BPM of its own: currentBpm must be the value displayed now. setTempo is called at most
// once, before this returns, and must not be empty.
void TempoFollower::follow (const lumivard::automation::TempoMap* tempoMap, const AudioPlaybackManager* audioPlaybackManager, int currentBpm,
                            const std::function<void (int bpm)>& setTempo)
{
    // Returns before the stored position changes, so the next complete call tests for crossings
    // from the last position known before the gap.
    if (tempoMap == nullptr || audioPlaybackManager == nullptr)
    {
        if (! loggedOnce)
        {
            loggedOnce = true;
            juce::Logger::writeToLog (juce::String ("TEMPO UPDATE SKIPPED: tempoMap=") + (tempoMap != nullptr ? "set" : "null")
                                      + " audioPlaybackManager=" + (audioPlaybackManager != nullptr ? "set" : "null"));
        }

        return;
    }

    // The playback manager's position in bars, as the tempo map places those bars (a bar's length
    // in seconds depends on the tempo, so seconds are no measure of it).
    const auto bars = audioPlaybackManager->getCurrentPlaybackTime();
    const auto ticks = tempoMap->barsToTicks (bars);
    const auto seconds = tempoMap->ticksToSeconds (ticks);
    const auto tempo = tempoMap->getTempoAtTicks (ticks);
    const auto& events = tempoMap->getTempoEvents();

    // Must run before lastMusicalTicks is overwritten; with both positions equal no event could be
    // crossed.
    const auto decision = decide (events, lastMusicalTicks, ticks, tempo, currentBpm);
    const auto* crossed = decision.crossed;
    lastMusicalTicks = ticks;

    // An event at 1000 ticks qualifies from 901 to 1099.
    const auto nearEvent = std::any_of (events.begin(), events.end(), [ticks] (const auto& e) { return std::abs (e.timeTicks - ticks) <= debugWindowTicks; });

    if (nearEvent || std::abs (bars - lastLoggedBars) > debugMovementBars || crossed != nullptr)
    {
        int bar = 0, beat = 0, tick = 0;
        // Bar and beat come back counted from zero and are raised by one for the log; the tick is
        // printed as it is.
        tempoMap->ticksToBarBeatTick (ticks, bar, beat, tick);
        juce::Logger::writeToLog ("=== TEMPO UPDATE DEBUG ===");
        juce::Logger::writeToLog ("Time-based: bars=" + juce::String (bars, 3) + " seconds=" + juce::String (seconds, 3));
        juce::Logger::writeToLog ("Musical position: ticks=" + juce::String (ticks) + " bar=" + juce::String (bar + 1) + " beat="
                                  + juce::String (beat + 1) + " tick=" + juce::String (tick));
        juce::Logger::writeToLog ("Current tempo: " + juce::String (tempo, 1) + " BPM");

        if (crossed != nullptr)
            juce::Logger::writeToLog ("*** CROSSED TEMPO EVENT BOUNDARY at " + juce::String (crossed->timeTicks) + " ticks ("
                                      + juce::String (crossed->bpm) + " BPM) ***");

        juce::String list ("TempoEvents: ");
        const lumivard::automation::TempoEvent* active = nullptr;
        const lumivard::automation::TempoEvent* next = nullptr;

        // Ends with the last listed event at or before the position as active and the first one
        // after it as next, which relies on the list being in time order.
        for (const auto& e : events)
        {
            int eBar = 0, eBeat = 0, eTick = 0;
            tempoMap->ticksToBarBeatTick (e.timeTicks, eBar, eBeat, eTick);
            list << "[" << (eBar + 1) << ":" << (eBeat + 1) << ":" << eTick << "=" << e.timeTicks << "ticks=" << juce::String (e.bpm, 1) << "BPM] ";

            if (e.timeTicks <= ticks)
                active = &e;
            else if (next == nullptr)
                next = &e;
        }

        juce::Logger::writeToLog (list);

        if (active != nullptr)
            juce::Logger::writeToLog ("Active tempo event: [" + juce::String (active->timeTicks) + " ticks, " + juce::String (active->bpm, 1) + " BPM]");

        if (next != nullptr)
        {
            juce::Logger::writeToLog ("Next tempo event: [" + juce::String (next->timeTicks) + " ticks, " + juce::String (next->bpm, 1) + " BPM]");
            juce::Logger::writeToLog ("Distance to next: " + juce::String (next->timeTicks - ticks) + " ticks");
        }

        juce::Logger::writeToLog ("===========================");
        // Set only when the block is written, so small steps add up: away from events, at 0.02
        // bars a call, the third call reaches 0.06 and passes the 0.05 limit.
        lastLoggedBars = bars;
    }

    if (decision.update)
    {
        const auto newBpm = decision.newBpm;
        const auto& heading = decision.heading;
        const auto* reference = decision.reference;
        const auto* upcoming = decision.upcoming;

        // No reference means a plain tempo change with an empty event list.
        if (reference == nullptr)
        {
            juce::Logger::writeToLog ("TEMPO DISPLAY UPDATE: " + juce::String (currentBpm) + " -> " + juce::String (newBpm) + " (at bars="
                                      + juce::String (bars) + " ticks=" + juce::String (ticks) + ", no tempo events found)");
        }
        else
        {
            // Negative before the event, positive after it. At 940 with an event at 960 it is -20,
            // printed as 20 ticks BEFORE.
            const auto difference = ticks - reference->timeTicks;
            juce::Logger::writeToLog (ruleLine);
            juce::Logger::writeToLog (heading);
            juce::Logger::writeToLog ("Expected event position: " + juce::String (reference->timeTicks) + " ticks");
            juce::Logger::writeToLog ("Actual position: " + juce::String (ticks) + " ticks");
            juce::Logger::writeToLog ("Difference: " + juce::String (difference) + " ticks");

            if (reference == upcoming && crossed == nullptr)
                juce::Logger::writeToLog ("Status: PROACTIVE UPDATE - updating " + juce::String (-difference) + " ticks BEFORE the event");
            else if (difference > 0)
                juce::Logger::writeToLog ("Status: UPDATE HAPPENED " + juce::String (difference) + " ticks AFTER the event");
            else if (difference < 0)
                juce::Logger::writeToLog ("Status: UPDATE HAPPENED " + juce::String (-difference) + " ticks BEFORE the event");
            else
                juce::Logger::writeToLog ("Status: PERFECT SYNC (0 ticks difference)");

            juce::Logger::writeToLog (ruleLine);
        }

        // May pass the same BPM on several calls in a row while an event is ahead, so the callback
        // has to accept repeats.
        setTempo (newBpm);
    }

    // The counter rises even when the list is empty, because the increment is evaluated first. A
    // summary is due on calls 60, 120 and so on.
    if (++summaryLogCounter % summaryEvery == 0 && ! events.empty())
    {
        juce::Logger::writeToLog ("TEMPO EVENTS SUMMARY - ALL EVENTS vs UPDATE POSITIONS");

        for (const auto& e : events)
        {
            // Opposite in sign to the difference above: positive while the event is still to come.
            const auto distance = e.timeTicks - ticks;
            const auto state = distance == 0  ? juce::String ("EXACTLY AT EVENT")
                               : distance > 0 ? "UPCOMING (in " + juce::String (distance) + " ticks)"
                                              : "PASSED (" + juce::String (-distance) + " ticks ago)";
            juce::Logger::writeToLog ("  " + juce::String (e.timeTicks) + " ticks, " + juce::String (e.bpm, 1) + " BPM: " + state);
        }
    }
}
