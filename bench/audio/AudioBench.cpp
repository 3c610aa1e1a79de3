// Benchmarks of the playback engine, the synthesiser and the audio export.

#include "audio/AudioExportController.h"
#include "audio/AudioExportRenderer.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/SuperSynth.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
// The sample counts and clip rates written out as 44100 below assume this value, so a change here
// has to be carried into them.
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// The seed fixes the samples, so each run works on the same audio. nextFloat() gives 0 up to but
// not including 1, which puts the samples between -0.1 and just under 0.1.
std::shared_ptr<const juce::AudioBuffer<float>> noise (int channels, int samples, int seed)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer->setSample (ch, i, (random.nextFloat() - 0.5f) * 0.2f);

    return buffer;
}

// The folder stays in place after a run, which lets exportVsSox find its clip files again.
juce::File benchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-audio-bench");
    folder.createDirectory();
    return folder;
}

// One 512-sample block at 44.1 kHz with 64 tracks of overlapping clips and a chain of all five
// effects on 8 tracks, as a percentage of the block's real-time budget.
void callbackLoad64 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioPlaybackManager engine;
    engine.setMidiSink ({});
    engine.prepareToPlay (blockSize, rate);

    ArrangementSnapshot::Builder builder;

    for (int track = 0; track < 64; ++track)
    {
        // Three in four clips at the device rate, one in four at 48 kHz through the resampler.
        static std::vector<std::shared_ptr<const juce::AudioBuffer<float>>> sources;
        // Google Benchmark may call this function several times while it settles the iteration
        // count; being static, the eight buffers (about 4.2 MB each) are filled on the first call
        // only.
        if (sources.empty())
            for (int i = 0; i < 8; ++i)
                sources.push_back (noise (2, 44100 * 12, i + 1));

        ArrangementSnapshot::AudioClip clip;
        clip.startBar = 0.0;
        clip.track = track;
        clip.audio = sources[(size_t) (track % 8)];
        clip.sampleRate = track % 4 == 3 ? 48000.0 : 44100.0;
        // The length follows the clip's own rate: 529200 samples last 12 s at 44.1 kHz but 11.025
        // s at 48 kHz.
        clip.audioLength = clip.audio->getNumSamples() / clip.sampleRate;
        builder.addAudioClip (clip);
    }

    engine.setArrangement (*builder.build());

    PluginManager registry;
    std::vector<std::unique_ptr<PluginChain>> chains;

    for (int t = 0; t < 8; ++t)
    {
        auto chain = std::make_unique<PluginChain>();
        for (auto* name : { "Gain", "Low Pass Filter", "Delay", "Reverb", "Compressor" })
            chain->addPlugin (name, &registry);
        // The engine gets a plain pointer to the chain, on tracks 0, 8, 16 and so on to 56. Moving
        // the unique_ptr into the vector leaves the chain at the same address.
        engine.setPluginChainForTrack (t * 8, chain.get());
        chains.push_back (std::move (chain));
    }

    engine.startPlayback (0.0);
    juce::AudioBuffer<float> out (2, blockSize);
    int blocks = 0;

    for (auto _ : state)
    {
        engine.getNextAudioBlock ({ &out, 0, blockSize });
        benchmark::DoNotOptimize (out.getReadPointer (0));

        // 800 blocks are 409600 samples, about 9.29 s, which is short of the 11.025 s where the
        // shortest clips end. The jump back to the start is kept out of the timing.
        if (++blocks == 800) // stay inside the clips
        {
            state.PauseTiming();
            engine.setPlaybackTime (0.0);
            blocks = 0;
            state.ResumeTiming();
        }
    }

    engine.stopPlayback();
    // The chains and the registry were declared after the engine and so are destroyed before it;
    // the engine has to let go of its pointers first.
    engine.clearPluginChains();
    // 512 samples at 44.1 kHz last about 11.61 ms. The benchmark reports microseconds, so a time
    // of 1161 us is a load of 10 %.
    state.counters["budget_ms"] = 1000.0 * blockSize / rate;
}

// A held 128-note chord rendered in 512-sample blocks.
void synth128Voices (benchmark::State& state)
{
    SuperSynth synth;
    synth.envelopeParameters = { 0.01f, 0.1f, 0.8f, 0.2f };
    synth.prepareToPlay (blockSize, rate);

    juce::MidiBuffer chord;
    for (int note = 0; note < 128; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);

    juce::AudioBuffer<float> out (2, blockSize);
    out.clear();
    // This untimed block takes in the note-ons; the timed blocks get an empty MIDI buffer, so they
    // start no notes and end none.
    synth.process (out, chord);
    juce::MidiBuffer none;

    for (auto _ : state)
    {
        out.clear();
        synth.process (out, none);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    // With fewer voices sounding, the time would describe a lighter load than the benchmark's name
    // says.
    if (synth.getNumActiveVoices() != 128)
        state.SkipWithError ("the chord did not hold 128 voices");
}

// Our export (render, normalise, write 24-bit WAV) of 16 overlapping stereo 60 s clips against
// `sox -m --norm` mixing the same 16 files into a 24-bit WAV, timed in the same run.
void exportVsSox (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = benchFolder();
    juce::StringArray inputs;
    ArrangementSnapshot::Builder builder;

    for (int i = 0; i < 16; ++i)
    {
        auto audio = noise (2, 44100 * 60, 100 + i);
        const auto file = folder.getChildFile ("clip" + juce::String (i) + ".wav");

        // A clip file left by an earlier run is used again. After a change to the noise, its
        // length or the rate, delete the old files, or sox mixes different audio from ours.
        if (! file.existsAsFile())
            AudioExportController::writeAudioFile (file, AudioExportType::Wav, *audio, rate);

        inputs.add (file.getFullPathName().quoted());
        ArrangementSnapshot::AudioClip clip;
        clip.startBar = 0.0;
        clip.track = i;
        clip.audio = audio;
        clip.sampleRate = rate;
        clip.audioLength = 60.0;
        builder.addAudioClip (clip);
    }

    const auto arrangement = builder.build();
    const auto ours = folder.getChildFile ("ours.wav");
    const auto theirs = folder.getChildFile ("sox.wav");
    const auto soxCommand = "sox --norm -m " + inputs.joinIntoString (" ") + " -b 24 " + theirs.getFullPathName().quoted();
    double ourSeconds = 0.0, soxSeconds = 0.0;

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // As the export thread does: rendered in windows straight into the file.
        AudioExportRenderer renderer;
        const auto samples = (juce::int64) (AudioExportRenderer::measureLengthSeconds (*arrangement) * rate);
        juce::String error;
        // The renderer passes on each window with its count n, and write takes n samples from the
        // window's start. Its result goes back to the renderer.
        const auto render = [&] (const AudioExportController::ChunkWriter& write) {
            return renderer.renderInWindows (*arrangement, rate, 2, samples, [&write] (const juce::AudioBuffer<float>& w, int n) { return write (w, 0, n); });
        };
        if (! AudioExportController::writeAudioFile (ours, AudioExportType::Wav, 2, rate, render, {}, error))
            state.SkipWithError ("export failed");
        const auto t1 = std::chrono::steady_clock::now();

        // The call waits for sox to end, so its time includes starting the shell and reading the
        // 16 files, while our clips are already in memory. A missing sox also gives a non-zero
        // status.
        if (std::system (soxCommand.toRawUTF8()) != 0)
            state.SkipWithError ("sox failed");
        const auto t2 = std::chrono::steady_clock::now();

        ourSeconds += std::chrono::duration<double> (t1 - t0).count();
        soxSeconds += std::chrono::duration<double> (t2 - t1).count();
    }

    state.counters["ours_s"] = ourSeconds / (double) state.iterations();
    state.counters["sox_s"] = soxSeconds / (double) state.iterations();
    // Below 1 our export is the faster: 2 s against 4 s gives 0.5.
    state.counters["ratio"] = soxSeconds > 0.0 ? ourSeconds / soxSeconds : 0.0;
}
} // namespace

BENCHMARK (callbackLoad64)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (synth128Voices)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
// The time reported per iteration covers both exports together; the counters tell them apart.
BENCHMARK (exportVsSox)->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
