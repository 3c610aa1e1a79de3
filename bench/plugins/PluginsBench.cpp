// Benchmarks of plug-in hosting with the fixture VST3 plug-ins the tests build.

#include "app/MainComponent.h"
#include "audio/AudioPlaybackManager.h"
#include "plugins/VSTIntegrationManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
// Together with the block size this sets the length of a block: 512 / 44100 s, about 11.6 ms,
// which is also the pace at which restore40mb pulls audio.
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int chainLength = 8;
// A timed round spans 64 blocks, so the cost of the two clock reads around it is spread over all
// of them.
constexpr int blocksPerRound = 64;

/** A fresh HOME whose "~/.vst3" holds the fixture, so the scan finds only what it should. */
juce::File prepareHome (const juce::String& bundle = "Lumivard Test Gain.vst3")
{
    // The folder name is fixed, so deleting first clears what an earlier run left behind, as a
    // benchmark that skips returns before its own delete at the end.
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-plugins-bench");
    home.deleteRecursively();
    home.getChildFile (".vst3").createDirectory();
    // A VST3 bundle is a directory, so the whole tree is copied under its own name. This has to be
    // done before the caller scans.
    juce::File (LUMIVARD_FIXTURE_VST3_DIR).getChildFile (bundle).copyDirectoryTo (home.getChildFile (".vst3").getChildFile (bundle));
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // HOME still points here after the return, so callers prepare the folder before they create
    // the host objects and start a scan.
    return home;
}

// One 512-sample block through a chain of eight fixture gains in the engine, against eight direct
// processBlock calls of the same instances, measured in alternating rounds of the same run.
void chainOverhead (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = prepareHome();
    {
        // The inner scope ends the manager's life before the folder holding the plug-in binaries
        // is deleted and before JUCE shuts down.
        lumivard::VSTIntegrationManager manager;
        manager.getPluginHost().scanAllPaths();
        const auto infos = manager.getPluginHost().getPluginInfos();

        if (infos.empty())
        {
            state.SkipWithError ("the gain fixture was not found");
            return;
        }

        manager.prepareToPlay (rate, blockSize);
        auto* track = manager.createTrack (0);
        const auto id = manager.getTrackIdForIndex (0);
        // Borrowed pointers to the instances in the track's slots, so that both timings run the
        // very same plug-ins. They must not be used after clearAllTracks().
        std::vector<juce::AudioPluginInstance*> instances;

        for (size_t slot = 0; slot < (size_t) chainLength; ++slot)
        {
            manager.getEngine().addPluginToTrack (id, slot, infos.front().identifier);
            instances.push_back (track->getPluginInstance (slot));
        }

        // Both paths get this one buffer and nothing refills it between rounds, so a block starts
        // from whatever the previous one left in it.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise, between 0 and 0.1, on every run.
        juce::Random random (7);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.1f);

        double engineSeconds = 0.0, directSeconds = 0.0;

        // Adds the time of one round to a running total. The benchmark's own clock covers both
        // paths together, so the comparison rests on these totals and not on the reported time.
        auto timeEngine = [&] {
            const auto t0 = std::chrono::steady_clock::now();

            for (int b = 0; b < blocksPerRound; ++b)
                manager.processBlock (buffer, midi);

            engineSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        };

        auto timeDirect = [&] {
            const auto t0 = std::chrono::steady_clock::now();

            for (int b = 0; b < blocksPerRound; ++b)
                for (auto* instance : instances)
                    instance->processBlock (buffer, midi);

            directSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        };

        // Flipped after each iteration, so the order runs engine, direct, then direct, engine, and
        // so on.
        bool engineFirst = true;

        // Alternating which goes first keeps cache and frequency effects out of the ratio.
        for (auto _ : state)
        {
            if (engineFirst)
            {
                timeEngine();
                timeDirect();
            }
            else
            {
                timeDirect();
                timeEngine();
            }

            engineFirst = ! engineFirst;
            // Makes the processed audio count as used, so the compiler cannot treat the work as
            // dead.
            benchmark::DoNotOptimize (buffer.getSample (0, 0));
        }

        // Blocks per path, not for both. With 100 iterations that is 6400, so an engine total of
        // 0.064 s gives an engine_us of 10.
        const auto blocks = (double) state.iterations() * blocksPerRound;
        state.counters["engine_us"] = 1.0e6 * engineSeconds / blocks;
        state.counters["direct_us"] = 1.0e6 * directSeconds / blocks;
        // A ratio of 1.25 means the engine took a quarter longer than the bare calls. A direct
        // total of zero reports 0 instead of dividing by it.
        state.counters["ratio"] = directSeconds > 0.0 ? engineSeconds / directSeconds : 0.0;
        manager.clearAllTracks();
    }
    home.deleteRecursively();
}
/** Reports on stderr what the workspace would show. */
struct SilentDialogs : UserDialogs
{
    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        std::fprintf (stderr, "unexpected alert: %s - %s\n", title.toRawUTF8(), message.toRawUTF8());
    }
};

// A project whose plug-in holds a 40 MB state (the fixture takes 16 ms per MB over it, as a sampler
// loading its samples would) opens in the workspace while a clip plays: blocks pulled at
// the device's pace from another thread, counting those that came out silent, and those the plug-in
// engine passed through unprocessed because the message thread held its lock.
void restore40mb (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = prepareHome ("Lumivard Test Big State.vst3");
    {
        MainComponent workspace;
        workspace.setUserDialogs (std::make_unique<SilentDialogs>());
        workspace.shutdownAudio(); // the blocks are pulled here, at the device's pace
        auto& plugins = *workspace.getVSTIntegrationManager();
        plugins.getPluginHost().scanAllPaths();
        const auto infos = plugins.getPluginHost().getPluginInfos();

        if (infos.empty())
        {
            state.SkipWithError ("the big state fixture was not found");
            return;
        }

        workspace.prepareToPlay (blockSize, rate);
        // Two minutes of stereo audio, 44100 * 120 = 5,292,000 samples a channel, at a constant
        // 0.25. With no quiet passages in the clip, a block near zero means that the sound dropped
        // out.
        auto steady = std::make_shared<juce::AudioBuffer<float>> (2, (int) rate * 120);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (steady->getWritePointer (ch), 0.25f, steady->getNumSamples());

        ArrangementSnapshot::Builder arrangement;
        ArrangementSnapshot::AudioClip clip;
        clip.audio = steady;
        clip.sampleRate = rate;
        clip.audioLength = 120.0;
        arrangement.addAudioClip (clip);
        auto* playback = workspace.getAudioPlaybackManager();
        playback->setArrangement (*arrangement.build());
        playback->startPlayback (0.0);

        // The fixture's state is as large as its "Megabytes" parameter says (0 to 100 MB).
        juce::String error;
        // A throwaway instance, made just to produce the large state. It is released before the
        // measured restore begins.
        auto source = plugins.getPluginHost().createPluginInstance (infos.front().identifier, rate, blockSize, error);
        // Parameter values are normalised, so 0.4 of the 0 to 100 MB range gives 40 MB.
        source->getParameters()[0]->setValueNotifyingHost (0.4f);
        juce::MemoryBlock big;
        source->getStateInformation (big);
        source.reset();

        // Builds the saved form by hand: "vstPlugins" holds key "0", which holds a list with this
        // one slot. The raw objects are reference counted and belong to the juce::var that wraps
        // them.
        auto* slot = new juce::DynamicObject();
        slot->setProperty ("slotIndex", 0);
        slot->setProperty ("pluginTypeId", infos.front().identifier);
        slot->setProperty ("bypassed", false);
        // JUCE's own encoding, which starts with the byte count, so it has to be read back with
        // MemoryBlock::fromBase64Encoding and not with a standard Base64 decoder.
        slot->setProperty ("stateBase64", big.toBase64Encoding());
        auto* section = new juce::DynamicObject();
        section->setProperty ("0", juce::Array<juce::var> { juce::var (slot) });
        auto* document = new juce::DynamicObject();
        document->setProperty ("name", "Restore");
        document->setProperty ("vstPlugins", juce::var (section));
        const juce::var project (document);

        // Atomic because the device thread counts while this thread restores.
        std::atomic<int> silenced { 0 }, pulled { 0 };
        double restoreSeconds = 0.0;
        // The engine's counter is cumulative, so its starting value is subtracted at the end.
        const auto busyBefore = plugins.getBusyBlockCount();

        for (auto _ : state)
        {
            std::atomic<bool> running { true };
            // The thread captures locals by reference, so it has to be joined before the iteration
            // ends.
            std::thread device ([&] {
                juce::AudioBuffer<float> out (2, blockSize);
                // 1.0e6 * 512 / 44100 is cut to 11609 whole microseconds.
                const auto period = std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / rate));
                auto next = std::chrono::steady_clock::now();

                while (running.load())
                {
                    workspace.getNextAudioBlock ({ &out, 0, blockSize });

                    // The peak over both channels is tested, so a block counts as silent only if
                    // neither channel reaches 0.01.
                    if (out.getMagnitude (0, blockSize) < 0.01f)
                        silenced.fetch_add (1);

                    pulled.fetch_add (1);
                    // The deadline moves on from the previous deadline, not from the current time.
                    // After a late block, sleep_until returns at once and the following blocks
                    // catch up.
                    next += period;
                    std::this_thread::sleep_until (next);
                }
            });

            const auto t0 = std::chrono::steady_clock::now();
            // This runs on the message thread, and the clock covers the call alone, without
            // starting or joining the device thread.
            workspace.deserializeProjectFromJson (project, false);
            restoreSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            // Cleared before the join, since the device thread loops until it sees this.
            running = false;
            device.join();
        }

        playback->stopPlayback();
        state.counters["silenced_blocks"] = silenced.load();
        state.counters["unprocessed_blocks"] = (double) (plugins.getBusyBlockCount() - busyBefore);
        state.counters["blocks"] = pulled.load();
        state.counters["restore_seconds"] = restoreSeconds / (double) state.iterations();
        workspace.getVSTIntegrationManager()->clearAllTracks();
    }
    home.deleteRecursively();
}

// While a plug-in takes 2 s over one block of a playing song, the message thread makes what a
// user's or a collaborator's action makes: a peer's add of another plug-in, a seek and a run under
// the playback lock. The figure is the longest of them, in milliseconds.
void slowBlockWait (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = prepareHome ("Lumivard Test Fault.vst3");
    // Both bundles must be in place before the scan below, as the benchmark needs an identifier
    // for each.
    juce::File (LUMIVARD_FIXTURE_VST3_DIR).getChildFile ("Lumivard Test Gain.vst3").copyDirectoryTo (home.getChildFile (".vst3/Lumivard Test Gain.vst3"));
    {
        MainComponent workspace;
        workspace.setUserDialogs (std::make_unique<SilentDialogs>());
        workspace.shutdownAudio();
        auto& plugins = *workspace.getVSTIntegrationManager();
        plugins.getPluginHost().scanAllPaths();
        juce::String slow, gain;

        // Whatever is not the fault fixture is taken for the gain, which holds because the fresh
        // home has just these two bundles.
        for (const auto& info : plugins.getPluginHost().getPluginInfos())
            (info.name == "Lumivard Test Fault" ? slow : gain) = info.identifier;

        if (slow.isEmpty() || gain.isEmpty())
        {
            state.SkipWithError ("the fault and gain fixtures were not found");
            return;
        }

        workspace.prepareToPlay (blockSize, rate);
        auto steady = std::make_shared<juce::AudioBuffer<float>> (2, (int) rate * 120);
        // Silence is enough here, since the output is never examined and just the waiting times
        // count.
        steady->clear();
        ArrangementSnapshot::Builder arrangement;
        ArrangementSnapshot::AudioClip clip;
        clip.audio = steady;
        clip.sampleRate = rate;
        clip.audioLength = 120.0;
        arrangement.addAudioClip (clip);
        auto* playback = workspace.getAudioPlaybackManager();
        playback->setArrangement (*arrangement.build());
        playback->startPlayback (0.0);

        // The folder is a signal between threads: a file "entered" tells that the slow block has
        // begun, and "release" is created to end it.
        const auto gate = home.getChildFile ("gate");
        gate.createDirectory();
        ::setenv ("LUMIVARD_FIXTURE_FAULT", "slowBlock", 1);
        ::setenv ("LUMIVARD_FIXTURE_GATE", gate.getFullPathName().toRawUTF8(), 1);
        // Adds a plug-in to track 0 the way a collaborator's message would, by passing JSON to
        // applyPeerShareMessage.
        auto peer = [&plugins] (int slot, const juce::String& identifier) {
            plugins.applyPeerShareMessage (juce::JSON::parse ("{\"type\": \"add\", \"trackIndex\": 0, \"slotIndex\": " + juce::String (slot)
                                                              + ", \"pluginTypeId\": \"" + identifier + "\"}"));
        };
        // The fault variable is set just around this add, so it is gone by the time the gain is
        // added. The gate variable stays set until the loop is over.
        peer (0, slow);
        ::unsetenv ("LUMIVARD_FIXTURE_FAULT");
        double longestMs = 0.0;

        for (auto _ : state)
        {
            std::atomic<bool> running { true };
            // Pulls blocks without pacing, unlike restore40mb, as the aim is just to have one of
            // them held inside the slow plug-in.
            std::thread device ([&] {
                juce::AudioBuffer<float> out (2, blockSize);

                while (running.load())
                    workspace.getNextAudioBlock ({ &out, 0, blockSize });
            });

            // The block ends 2 s after it began, whatever the message thread does meanwhile.
            std::thread plugin ([&gate] {
                while (! gate.getChildFile ("entered").exists())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));

                std::this_thread::sleep_for (std::chrono::milliseconds (2000));
                gate.getChildFile ("release").create();
            });

            // No action may start before the slow block is in progress, or it would be timed
            // against an idle engine.
            while (! gate.getChildFile ("entered").exists())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            // Puts the actions about 100 ms into the 2 s block. One that had to wait for the block
            // to end would therefore show roughly 1900 ms.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            // The maximum is kept, so if the first action waits out the block and the later ones
            // then run quickly, the long wait is still the figure reported.
            const std::function<void()> actions[] = {
                [&] { peer (1, gain); },
                [&] { playback->setPlaybackTime (1.0); },
                [&] { playback->runWithPlaybackLock ([] {}); },
            };

            for (const auto& action : actions)
            {
                const auto t0 = std::chrono::steady_clock::now();
                action();
                longestMs = juce::jmax (longestMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
            }

            // Joining this thread first ensures the release file exists before the device thread,
            // which may still be inside the held block, is stopped and joined.
            plugin.join();
            running = false;
            device.join();
        }

        ::unsetenv ("LUMIVARD_FIXTURE_GATE");
        playback->stopPlayback();
        state.counters["wait_ms"] = longestMs;
        plugins.clearAllTracks();
    }
    // The gate folder lies inside this home and goes with it.
    home.deleteRecursively();
}
} // namespace

// The reported time per iteration covers 128 blocks, 64 for each path. The per-block figures are
// in the counters.
BENCHMARK (chainOverhead)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
// The silenced, unprocessed and pulled counts are totals not divided by iterations, so with one
// iteration they describe a single restore.
BENCHMARK (restore40mb)->Unit (benchmark::kMillisecond)->Iterations (1);
// Must stay at one iteration: nothing here removes "entered" and "release", so a second pass could
// find both files already there and not wait for a held block.
BENCHMARK (slowBlockWait)->Unit (benchmark::kMillisecond)->Iterations (1);

BENCHMARK_MAIN();
