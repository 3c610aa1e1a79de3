// Benchmarks of plug-in hosting with the fixture VST3 plug-ins the tests build.

#include "plugins/VSTIntegrationManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int chainLength = 8;
constexpr int blocksPerRound = 64;

/** A fresh HOME whose "~/.vst3" holds the gain fixture, so the scan finds only what it should. */
juce::File prepareHome()
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-plugins-bench");
    home.deleteRecursively();
    home.getChildFile (".vst3").createDirectory();
    juce::File (LUMIVARD_FIXTURE_VST3_DIR).getChildFile ("Lumivard Test Gain.vst3").copyDirectoryTo (home.getChildFile (".vst3/Lumivard Test Gain.vst3"));
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

// One 512-sample block through a chain of eight fixture gains in the engine, against eight direct
// processBlock calls of the same instances, measured in alternating rounds of the same run.
void chainOverhead (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = prepareHome();
    {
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
        std::vector<juce::AudioPluginInstance*> instances;

        for (size_t slot = 0; slot < (size_t) chainLength; ++slot)
        {
            manager.getEngine().addPluginToTrack (id, slot, infos.front().identifier);
            instances.push_back (track->getPluginInstance (slot));
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.1f);

        double engineSeconds = 0.0, directSeconds = 0.0;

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
            benchmark::DoNotOptimize (buffer.getSample (0, 0));
        }

        const auto blocks = (double) state.iterations() * blocksPerRound;
        state.counters["engine_us"] = 1.0e6 * engineSeconds / blocks;
        state.counters["direct_us"] = 1.0e6 * directSeconds / blocks;
        state.counters["ratio"] = directSeconds > 0.0 ? engineSeconds / directSeconds : 0.0;
        manager.clearAllTracks();
    }
    home.deleteRecursively();
}
} // namespace

BENCHMARK (chainOverhead)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

BENCHMARK_MAIN();
