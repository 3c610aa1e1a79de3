// The audio export of the first 60 s of the big song (500 tracks of 40 piano clips, patterns of 500
// notes, from the test support's project maker), rendered and written to a WAV file as the export
// thread does. Counters: peak_mb, the most memory the export held above what the song itself
// holds (sampled at every window it rendered and wrote), and seconds, its time.

#include "audio/AudioExportController.h"
#include "audio/AudioExportRenderer.h"
#include "model/Pattern.h"
#include "support/LargeProject.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <map>

namespace
{
constexpr double exportSeconds = 60.0;

/** Bytes the allocator hands out now (small blocks and mapped large ones). */
double heapBytes()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

std::shared_ptr<const ArrangementSnapshot> bigSongSnapshot()
{
    const auto document = lumivard::test::makeLargeProject (lumivard::test::bigSong());
    std::map<juce::String, std::unique_ptr<Pattern>> patterns;

    if (const auto* list = document["patterns"]["patterns"].getArray())
    {
        for (const auto& json : *list)
        {
            auto pattern = std::make_unique<Pattern> ("Pattern");
            pattern->fromJson (json, false);
            patterns[pattern->name] = std::move (pattern);
        }
    }

    // As the playlist hands its clips to the export: each pattern's notes copied once.
    ArrangementSnapshot::Builder builder;

    if (const auto* clips = document["playlist"]["notes"].getArray())
        for (const auto& clip : *clips)
            if (const auto found = patterns.find (clip["patternName"].toString()); found != patterns.end())
                builder.addPianoClip (found->second.get(), (double) clip["startBar"], (int) clip["track"]);

    return builder.build();
}

void exportBigSong60s (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto song = bigSongSnapshot();
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-big-song-export.wav");
    const auto numSamples = (juce::int64) (exportSeconds * AudioExportRenderer::exportSampleRate);
    double peakBytes = 0.0, seconds = 0.0;

    for (auto _ : state)
    {
        const auto before = heapBytes();
        const auto start = std::chrono::steady_clock::now();
        AudioExportRenderer renderer;
        renderer.onProgress = [&] (double, const juce::String&) { peakBytes = juce::jmax (peakBytes, heapBytes() - before); };
        juce::String error;
        const auto render = [&] (const AudioExportController::ChunkWriter& write) {
            return renderer.renderInWindows (*song, AudioExportRenderer::exportSampleRate, 2, numSamples, [&] (const juce::AudioBuffer<float>& window, int n) {
                peakBytes = juce::jmax (peakBytes, heapBytes() - before);
                return write (window, 0, n);
            });
        };

        if (! AudioExportController::writeAudioFile (target, AudioExportType::Wav, 2, AudioExportRenderer::exportSampleRate, render, {}, error))
            state.SkipWithError ("the export failed");

        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    target.deleteFile();
    state.counters["peak_mb"] = peakBytes / (1024.0 * 1024.0);
    state.counters["seconds"] = seconds / (double) state.iterations();
}
} // namespace

BENCHMARK (exportBigSong60s)->Unit (benchmark::kMillisecond)->Iterations (1);
