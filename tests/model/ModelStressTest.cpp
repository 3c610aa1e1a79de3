// The message thread edits the tempo map, the automation lanes and the track groups while other
// threads read their snapshots the way the audio callback and an export do. Built a second time
// with ThreadSanitizer (ctest -L tsan in build-tsan), where any race fails the run.

#include "model/TrackGroupManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace lumivard::automation;

namespace
{
// Sets how long the edit loop runs. An unset variable gives 3 seconds, and the lower limit turns
// "0", or text that is not a number and so reads as 0, into 0.1.
double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_STRESS_SECONDS", "3");
    return juce::jlimit (0.1, 600.0, text.getDoubleValue());
}

// Runs one body in a loop on several threads until told to stop, and gathers their counts. The
// order is start, then finish, then read the counters. finish must come before destruction,
// because destroying a std::thread that is still joinable ends the process.
struct Readers
{
    template <typename Body>
    void start (int count, Body body)
    {
        // Each thread gets its own copy of the body and its index, but whatever the body captured
        // by reference is shared between them.
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this, body, i] {
                std::uint64_t iterations = 0;

                // Relaxed order is enough because the flag carries no other data; the joins in
                // finish order the threads' writes before the caller reads the totals.
                while (! stop.load (std::memory_order_relaxed))
                {
                    body (i);
                    ++iterations;
                }

                // Added once as the thread leaves its loop, so the total is complete only after
                // the join.
                total += iterations; });
    }

    void finish()
    {
        stop = true;

        for (auto& thread : threads)
            thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> total { 0 };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
};
} // namespace

// The readers check rules that must hold in whatever state the edits leave, not exact values,
// since a reader cannot know which edit it sees.
TEST (ModelStressTest, SnapshotsStayConsistentWhileTheMessageThreadEdits)
{
    TempoMap tempoMap;
    AutomationManager automation;
    TrackGroupManager groups;
    Readers readers;

    readers.start (3, [&] (int which) {
        // As the audio callback does once per block.
        const auto seconds = (double) (which + 1) * 1.37;
        // The readers ask for 1.37, 2.74 and 4.11 seconds. The map may change between this
        // conversion and the snapshot below, so the ticks can come from an older state; that is
        // why only the signs of the bar position are checked.
        const auto ticks = tempoMap.secondsToTicks (seconds);

        {
            auto tempo = tempoMap.getSnapshot();
            const auto& events = tempo->tempoEvents;

            // Starting at 1 lets an empty or single-event list pass, and events on the same tick
            // are allowed.
            for (size_t i = 1; i < events.size(); ++i)
                if (events[i - 1].timeTicks > events[i].timeTicks)
                    ++readers.failures;

            int bar, beat, tick;
            tempo->ticksToBarBeatTick (ticks, bar, beat, tick);

            if (bar < 0 || beat < 0 || tick < 0)
                ++readers.failures;
        }

        // One buffer per reader thread, built on its first pass and reused, so the readers never
        // write into each other's values.
        thread_local AutomationValues values (64);
        automation.evaluateAllAt (ticks, values);

        // The negated range test also counts NaN, for which both comparisons are false.
        for (const auto& v : values)
            if (! (v.value >= 0.0f && v.value <= 1.0f))
                ++readers.failures;

        {
            auto groupState = groups.getSnapshot();
            const auto anySolo = groupState->isAnyGroupSoloed();

            // The same 64 track numbers that the edits draw from; a negative group means the track
            // is in none.
            for (int track = 0; track < 64; ++track)
            {
                const auto group = groupState->getGroupForTrack (track);

                if (group >= 0)
                {
                    const auto volume = groupState->getGroupVolume (group);
                    const auto pan = groupState->getGroupPan (group);

                    // The edits offer volumes up to 1.98 and pans from -2 to 1.96, so this holds
                    // only if the manager limits them before a snapshot shows them.
                    if (volume < 0.0f || volume > 1.0f || pan < -1.0f || pan > 1.0f)
                        ++readers.failures;

                    // The results do not matter; the calls are made so that these fields are read
                    // while they are being edited.
                    juce::ignoreUnused (anySolo, groupState->isGroupMuted (group), groupState->isGroupSoloed (group));
                }
            }

            // The manager's own queries are safe from here too.
            juce::ignoreUnused (groups.getGroupForTrack (which), groups.isAnyGroupSoloed());
        }

        // As an export worker does: a shared reference kept beyond a block.
        if (which == 2)
        {
            const auto shared = tempoMap.getSharedSnapshot();
            juce::ignoreUnused (shared->ticksToSeconds (ticks));
        } });

    // A fixed seed repeats the same stream of random numbers, though the deadline decides how much
    // of it is used.
    std::mt19937 random (42);
    // Gives 0 to n - 1. n must not be 0, which is why the cases below test for empty lists before
    // picking from them.
    const auto pick = [&] (int n) { return (int) (random() % (unsigned) n); };
    std::vector<juce::String> lanes;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    int edits = 0;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        switch (pick (12))
        {
            // Adding and removing share 64 positions, 960 ticks apart, so they often meet: events
            // land on taken ticks, and removals hit both used and empty ones.
            case 0:
                tempoMap.addTempoEvent ({ (juce::int64) pick (64) * 960, 60.0 + pick (120), pick (2) == 0 });
                break;
            case 1:
                tempoMap.removeTempoEventAt ((juce::int64) pick (64) * 960);
                break;
            case 2:
                tempoMap.setDefaultTempo (40.0 + pick (200));
                tempoMap.addTimeSignatureEvent ({ pick (16), 1 + pick (12), 1 << pick (5) });
                break;
            case 3:
                // Reloads the map from its own JSON on about one pass in 240, replacing the whole
                // state under the readers.
                if (pick (20) == 0)
                    tempoMap.fromJson (tempoMap.toJson());
                break;
            case 4:
                lanes.push_back (automation.createLaneForTrack (juce::String (pick (8)), (AutomationTargetType) pick (4), {}));
                break;
            case 5:
            case 6:
                // Dividing 0 to 999 by 999 covers 0 to 1 with both ends included, the range the
                // readers demand of evaluated values.
                if (! lanes.empty())
                    automation.addPointToLane (lanes[(size_t) pick ((int) lanes.size())], pick (100000), (float) pick (1000) / 999.0f, (CurveShape) pick (5));
                break;
            case 7:
                if (! lanes.empty())
                {
                    const auto laneId = lanes[(size_t) pick ((int) lanes.size())];

                    if (const auto* lane = automation.getLane (laneId); lane != nullptr && ! lane->points.empty())
                    {
                        // The id is copied out first, because the edit that follows may change the
                        // very list it was read from.
                        const auto pointId = lane->points[(size_t) pick ((int) lane->points.size())].id;

                        if (pick (2) == 0)
                            automation.movePointInLane (laneId, pointId, pick (100000), (float) pick (1000) / 999.0f);
                        else
                            automation.removePointFromLane (laneId, pointId);
                    }
                }
                break;
            case 8:
                // Deletes only above 12 lanes, so the point edits keep something to work on. The
                // id leaves the list together with its lane, so later picks name lanes that were
                // not deleted here.
                if (lanes.size() > 12)
                {
                    const auto index = (size_t) pick ((int) lanes.size());
                    automation.deleteLane (lanes[index]);
                    lanes.erase (lanes.begin() + (std::ptrdiff_t) index);
                }
                break;
            case 9:
                // Creates up to 16 groups, then deletes one. The else branch has at least 16 ids,
                // so pick (16) stays in range.
                if (groups.getAllGroupIds().size() < 16)
                    groups.createGroup ("Group");
                else
                    groups.deleteGroup (groups.getAllGroupIds()[pick (16)]);
                break;
            case 10:
                if (const auto ids = groups.getAllGroupIds(); ! ids.isEmpty())
                    groups.addTrackToGroup (pick (64), ids[pick (ids.size())]);
                break;
            case 11:
                // The ids are fetched anew each time, because groups may have been deleted or
                // reloaded since the last pass.
                if (const auto ids = groups.getAllGroupIds(); ! ids.isEmpty())
                {
                    const auto id = ids[pick (ids.size())];
                    groups.setGroupVolume (id, (float) pick (100) / 50.0f);
                    groups.setGroupPan (id, (float) pick (100) / 25.0f - 2.0f);
                    groups.setGroupSolo (id, pick (2) == 0);
                    groups.setGroupMute (id, pick (2) == 0);
                    groups.removeTrackFromGroup (pick (64));

                    if (pick (50) == 0)
                        groups.deserializeFromJson (groups.serializeToJson());
                }
                break;
        }

        // Counts passes, including those whose case had nothing to do, and runs the message loop
        // after every 200th.
        if (++edits % 200 == 0)
            lumivard::test::pumpMessages (1); // the automation log's flush timer
    }

    // Joins the readers before the counters are checked and before the locals they hold by
    // reference go away.
    readers.finish();

    EXPECT_EQ (readers.failures.load(), 0);
    // These two lower bounds keep a run from passing when the readers or the edit loop hardly ran.
    EXPECT_GT (readers.total.load(), 100u);
    EXPECT_GT (edits, 1000);
}
