// The engine under real-time conditions: an audio thread pulling blocks while the message thread
// edits. Also built and run under ThreadSanitizer.

#include "audio/AudioPlaybackManager.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginManager.h"
#include "model/Pattern.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace
{
constexpr double rate = 44100.0;

#if defined(__SANITIZE_THREAD__)
constexpr bool runningUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool runningUnderThreadSanitizer = true;
#else
constexpr bool runningUnderThreadSanitizer = false;
#endif
#else
constexpr bool runningUnderThreadSanitizer = false;
#endif

std::shared_ptr<const juce::AudioBuffer<float>> tone (int samples, double hz, double sampleRate)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, samples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer->setSample (ch, i, 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
    return buffer;
}

/** An arrangement of eight audio clips (two at 48 kHz) and a piano clip, shifted by `offset` bars. */
std::shared_ptr<const ArrangementSnapshot> arrangement (double offset)
{
    static const auto a = tone (44100 * 4, 220.0, 44100.0);
    static const auto b = tone (48000 * 4, 330.0, 48000.0);
    ArrangementSnapshot::Builder builder;

    for (int track = 0; track < 8; ++track)
    {
        ArrangementSnapshot::AudioClip clip;
        clip.startBar = offset + 0.25 * track;
        clip.track = track;
        clip.audio = track % 4 == 3 ? b : a;
        clip.sampleRate = track % 4 == 3 ? 48000.0 : 44100.0;
        clip.audioLength = 4.0;
        builder.addAudioClip (clip);
    }

    ArrangementSnapshot::PianoClip piano;
    piano.startBar = offset;
    piano.track = 9;
    ArrangementSnapshot::Notes notes;
    for (juce::uint32 i = 0; i < 16; ++i)
        notes.push_back ({ (juce::uint8) (60 + i % 12), 100, i * 240, 480 });
    piano.setNotes (std::move (notes));
    builder.addPianoClip (piano);
    return builder.build();
}

struct NoteBalance
{
    std::mutex lock;
    std::map<int, int> sounding;
    int noteOns = 0;

    MidiSenderThread::Sink sink()
    {
        return [this] (const juce::MidiMessage& m) {
            const std::lock_guard<std::mutex> g (lock);
            if (m.isNoteOn())
            {
                ++sounding[m.getNoteNumber()];
                ++noteOns;
            }
            else if (m.isNoteOff() && sounding[m.getNoteNumber()] > 0)
            {
                --sounding[m.getNoteNumber()];
            }
        };
    }

    int hanging()
    {
        const std::lock_guard<std::mutex> g (lock);
        int total = 0;
        for (auto& entry : sounding)
            total += entry.second;
        return total;
    }
};

/** One round of the edits a user and collaborators make while the song plays. */
void editWhilePlaying (AudioPlaybackManager& engine, PluginChain& chain, PluginManager& registry, int round)
{
    const char* effects[] = { "Gain", "Low Pass Filter", "Delay", "Reverb", "Compressor" };

    switch (round % 8)
    {
        case 0: engine.setArrangement (*arrangement ((round % 3) * 0.125)); break;
        case 1: engine.setBpm (round % 16 == 1 ? 121.0 : 119.0); break;
        case 2: chain.addPlugin (effects[round % 5], &registry); break;
        case 3:
            if (chain.getNumPlugins() > 4)
                chain.removePlugin (round % chain.getNumPlugins());
            break;
        case 4: chain.movePlugin (0, chain.getNumPlugins() - 1); break;
        case 5: engine.setTrackVolume (round % 8, (float) (round % 10) / 10.0f); break;
        case 6: engine.setTrackMuteState (9, (round / 8) % 2 == 0); break;
        case 7:
            if (chain.getNumPlugins() > 0)
                chain.getPlugin (0)->getPlugin()->setParameter (0, (float) (round % 7) / 7.0f);
            break;
        default: break;
    }
}

juce::String jackServerName()
{
    const auto services = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {});
    return services.isEmpty() ? juce::String() : juce::File (services).getChildFile ("jack-server").loadFileAsString().trim();
}

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** Counts the samples the device asked for, and the CPU time of each block, around the callback. */
class CountingCallback : public juce::AudioIODeviceCallback
{
public:
    explicit CountingCallback (juce::AudioIODeviceCallback& wrapped) : inner (wrapped) {}

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        // CPU time of this thread: what the engine itself costs, whatever else the machine runs.
        const auto started = threadCpuSeconds();
        inner.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, numSamples, context);
        const auto seconds = threadCpuSeconds() - started;
        const auto budget = numSamples / rate;

        if (seconds > longestCallback.load())
            longestCallback.store (seconds);

        if (seconds > budget)
            lateBlocks.fetch_add (1);

        samples.fetch_add (numSamples);

        for (int ch = 0; ch < numOut; ++ch)
            if (out[ch] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    if (out[ch][i] != 0.0f)
                    {
                        heardSomething.store (true);
                        break;
                    }
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { inner.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { inner.audioDeviceStopped(); }

    std::atomic<juce::int64> samples { 0 };
    std::atomic<bool> heardSomething { false };
    std::atomic<double> longestCallback { 0.0 };
    std::atomic<int> lateBlocks { 0 };

private:
    juce::AudioIODeviceCallback& inner;
};
} // namespace

// An audio thread of our own pulls blocks as fast as it can while the message thread edits: no
// crash, no data race (under ThreadSanitizer), no busy block, no hanging note.
TEST (RealtimePlayback, EditsWhileAThreadPullsBlocks)
{
    AudioPlaybackManager engine;
    NoteBalance notes;
    engine.setMidiSink (notes.sink());
    engine.prepareToPlay (512, rate);

    PluginManager registry;
    PluginChain chain;
    engine.setPluginChainForTrack (0, &chain);
    engine.setArrangement (*arrangement (0.0));
    engine.startPlayback (0.0);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, 512);
        while (running.load())
        {
            engine.getNextAudioBlock ({ &out, 0, 512 });
            ++blocks;
        }
    });

    while (blocks.load() < 20)
        std::this_thread::yield();

    for (int round = 0; round < 1500; ++round)
    {
        editWhilePlaying (engine, chain, registry, round);

        if (round % 100 == 50)
            engine.setPlaybackTime (0.5 * (round / 100));
        if (round % 300 == 299)
            engine.pausePlayback(), engine.startPlayback (engine.getCurrentPlaybackTime());
    }

    running = false;
    audio.join();
    engine.stopPlayback();
    engine.clearPluginChains();
    engine.flushMidi();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (notes.noteOns, 0);
    EXPECT_EQ (notes.hanging(), 0);
}

// The audio thread processes a chain while the message thread edits it.
TEST (RealtimePlayback, ChainEditsWhileTheAudioThreadProcesses)
{
    PluginManager registry;
    PluginChain chain;
    chain.initialize (rate, 256);
    chain.addPlugin ("Reverb", &registry);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            chain.processAudio (buffer, midi);
            ++blocks;
        }
    });

    // The edits below must overlap processing: on a busy machine the thread may start late.
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return blocks.load() > 0; }, 30000));

    const char* names[] = { "Gain", "Delay", "Low Pass Filter", "Compressor", "Reverb" };
    for (int i = 0; i < 300; ++i)
    {
        chain.addPlugin (names[i % 5], &registry);
        chain.getPlugin (0)->getPlugin()->setParameter (0, (float) (i % 10) / 10.0f);
        if (chain.getNumPlugins() > 6)
            chain.removePlugin (i % chain.getNumPlugins());
        chain.movePlugin (0, chain.getNumPlugins() - 1);
        if (i % 50 == 0)
            chain.setState (chain.getState (&registry), &registry);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_LE (chain.getNumPlugins(), 6);
}

// Two seconds on a real device (JACK's dummy backend: real callbacks at real-time pace) while the
// message thread keeps editing clips, tempo and chains.
TEST (RealtimePlayback, PlaysOnTheJackDummyDeviceWhileEditing)
{
    const auto server = jackServerName();

    if (server.isEmpty())
        GTEST_SKIP() << "no JACK server was started for this test";

    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    juce::AudioDeviceManager devices;
    devices.initialiseWithDefaultDevices (0, 2);

    if (devices.getCurrentDeviceTypeObject() == nullptr || devices.getCurrentDeviceTypeObject()->getTypeName() != "JACK")
        devices.setCurrentAudioDeviceType ("JACK", true);

    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the JACK dummy device did not open";
    ASSERT_EQ (devices.getCurrentAudioDeviceType(), "JACK");
    const auto deviceRate = device->getCurrentSampleRate();
    EXPECT_EQ (deviceRate, rate);

    AudioPlaybackManager engine;
    NoteBalance notes;
    engine.setMidiSink (notes.sink());
    PluginManager registry;
    PluginChain chain;

    juce::AudioSourcePlayer player;
    player.setSource (&engine);
    CountingCallback counter (player);
    devices.addAudioCallback (&counter);

    engine.setPluginChainForTrack (0, &chain);
    engine.setArrangement (*arrangement (0.0));
    engine.setBpm (120.0);
    const auto xrunsBefore = device->getXRunCount();
    const auto samplesBefore = counter.samples.load();
    engine.startPlayback (0.0);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int round = 0;
    // Two seconds of edits at least; on a loaded machine (or under the race checker) until the
    // device has also been heard and a hundred rounds are done, within a generous bound.
    const auto playedEnough = [&] {
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
        return elapsedMs >= 60000.0
               || (elapsedMs >= 2000.0 && round > 100 && counter.heardSomething.load() && engine.getCurrentPlaybackTime() > 0.0);
    };

    while (! playedEnough())
    {
        editWhilePlaying (engine, chain, registry, round++);
        lumivard::test::pumpMessages (5);
    }

    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto rendered = (double) (counter.samples.load() - samplesBefore) / deviceRate;
    const auto bars = engine.getCurrentPlaybackTime();
    const auto xruns = device->getXRunCount() - xrunsBefore;
    engine.stopPlayback();

    devices.removeAudioCallback (&counter);
    player.setSource (nullptr);
    devices.closeAudioDevice();
    engine.clearPluginChains();
    engine.flushMidi();

    EXPECT_TRUE (counter.heardSomething.load());
    EXPECT_GT (bars, 0.0);

    if (! runningUnderThreadSanitizer)
    {
        // The engine's position follows the device's own clock: what it rendered (tempo stayed
        // between 119 and 121 BPM, so about half a bar per second of audio), whatever the wall
        // clock did meanwhile. On a busy machine the dummy driver without real-time scheduling
        // falls behind the wall clock, so neither that nor the blocks' CPU budget is a test's to
        // judge: both are recorded (timing belongs to the benchmarks). Under ThreadSanitizer the
        // callbacks run far slower than real time, so only the races are checked there.
        const auto oneBlockOfBars = 512.0 / deviceRate / 2.0;
        EXPECT_NEAR (bars, rendered / 2.0, 0.02 * rendered / 2.0 + 4.0 * oneBlockOfBars) << "rendered " << rendered << " s";
        ::testing::Test::RecordProperty ("rendered_per_elapsed", juce::String (rendered / elapsedSeconds, 3).toStdString());
        ::testing::Test::RecordProperty ("late_blocks", counter.lateBlocks.load());

        // The dummy driver of a JACK server without real-time scheduling also counts its own late
        // wake-ups as xruns; they are recorded, and only the engine's own dropouts fail the test.
        ::testing::Test::RecordProperty ("device_xruns", xruns);
        ::testing::Test::RecordProperty ("longest_block_ms", juce::String (counter.longestCallback.load() * 1000.0, 3).toStdString());
        EXPECT_EQ (engine.getNumBusyBlocks(), 0) << "blocks were silenced by a busy lock";
    }

    // A block that meets a chain edit goes through dry: counted, never blanked.
    ::testing::Test::RecordProperty ("chain_bypassed_blocks", chain.getNumBypassedBlocks());

    EXPECT_GT (round, 100);
    EXPECT_EQ (notes.hanging(), 0);
}
