#pragma once

#include "model/automation/TempoMap.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class AudioPlaybackManager;

/** Follows the tempo map while the displays refresh: at a tempo event the top bar's tempo switches
    to the event's tempo, up to 50 ticks before the event, or as soon as playback has passed it.

    decide is the pure decision; follow takes one look at the playback position, writes the log
    lines and applies the decision. What it remembers between looks (the previous position, the
    log throttling) belongs to one top bar and is forgotten (reset) when its transport stops or
    seeks: a jump is not a crossing of the events it skips. Message thread only.
*/
class TempoFollower
{
public:
    using TempoEvent = lumivard::automation::TempoEvent;

    static constexpr juce::int64 proactiveTicks = 50;

    struct Decision
    {
        const TempoEvent* crossed = nullptr;   // the first event passed since the previous look
        const TempoEvent* upcoming = nullptr;  // the first event 1 to 50 ticks ahead
        const TempoEvent* reference = nullptr; // the event the update is measured against, if any
        bool update = false;                   // the tempo is set (to newBpm) at this look
        int newBpm = 0;
        juce::String heading; // the update's log heading; empty without a reference
    };

    /** The events in time order, the ticks of the previous look (-1 before the first), the ticks
        now, the map's tempo there and the tempo the top bar shows. */
    static Decision decide (const std::vector<TempoEvent>& events, juce::int64 previousTicks, juce::int64 ticks, double tempo,
                            int currentBpm);

    /** One look: without a map or a playback manager it only logs (once per follower). */
    void follow (const lumivard::automation::TempoMap* tempoMap, const AudioPlaybackManager* playback, int currentBpm,
                 const std::function<void (int bpm)>& setTempo);

    /** Forgets the previous look, as before the first. */
    void reset();

private:
    juce::int64 lastMusicalTicks = -1;
    double lastLoggedBars = -1.0;
    int summaryLogCounter = 0;
    bool loggedOnce = false;
};
