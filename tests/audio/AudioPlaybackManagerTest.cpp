/*
 * Exercises the playback engine end to end without an audio device. Tests build patterns in
 * memory, add them to an engine, start the transport and pull blocks through render, then compare
 * single output samples, the transport position or the notes that reached the MIDI recorder.
 * Positions are given in bars, so expected sample numbers follow from tempo and sample rate. Where
 * notes are counted after rendering, flushMidi comes before the check. Automation, tempo map,
 * groups, plug-in chain and playback stage are locals of their tests, so they are detached with
 * nullptr before the fixture's engine outlives them.
 */
#include "audio/AudioPlaybackManager.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginInterface.h"
#include "audio/effects/PluginManager.h"
#include "audio/effects/PluginSandbox.h"
#include "model/Pattern.h"
#include "model/TrackGroupManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "plugins/VSTIntegrationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

namespace
{
// Output rate the engines are prepared with. At 120 BPM a bar of 240 / 120 = 2 s is 88200 samples
// long, which is where many of the expected numbers below come from.
constexpr double rate = 44100.0;

// The pattern's sample rate is independent of the engine's, so a test can hand over material that
// has to be resampled. The samples are moved into a heap buffer that is passed on to the pattern.
std::unique_ptr<Pattern> audioPattern (const juce::String& name, juce::AudioBuffer<float> samples, double sampleRate = rate)
{
    auto pattern = std::make_unique<Pattern> (name);
    pattern->isAudioPattern = true;
    pattern->sampleRate = sampleRate;
    pattern->setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (std::move (samples)));
    return pattern;
}

// With a constant signal every output sample equals the gain applied to it, so volume, pan, fades
// and clip edges can be read straight from the output.
juce::AudioBuffer<float> dc (int samples, float value = 1.0f, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    return buffer;
}

// Leaves isAudioPattern untouched; the content is the note list alone, copied from the initializer
// list.
std::unique_ptr<Pattern> pianoPattern (std::initializer_list<NoteModel> notes)
{
    auto pattern = std::make_unique<Pattern> ("Piano");
    pattern->notes = notes;
    return pattern;
}

// Start and length are in ticks. Number and velocity are narrowed to 8 bits, so callers must stay
// within the MIDI range 0 to 127.
NoteModel note (int number, int velocity, juce::uint32 start, juce::uint32 length)
{
    return NoteModel ({}, (juce::uint8) number, (juce::uint8) velocity, start, length, {});
}

/** Pulls the engine like a device would, block by block, into one long buffer. */
juce::AudioBuffer<float> render (AudioPlaybackManager& engine, int totalSamples, int blockSize = 512, int channels = 2)
{
    // Each call returns a fresh buffer, but the engine carries on from its current position, so
    // consecutive renders are consecutive stretches of playback. The last block is shortened to
    // fit: 22050 samples in blocks of 512 make 43 full blocks and one of 34.
    juce::AudioBuffer<float> out (channels, totalSamples);
    out.clear();

    for (int start = 0; start < totalSamples; start += blockSize)
        engine.getNextAudioBlock ({ &out, start, juce::jmin (blockSize, totalSamples - start) });

    return out;
}

// Compares with exactly 0.0f, so even the faintest leakage before a clip counts as its start.
// Returns -1 for a silent channel, which can't be mistaken for a sample index.
int firstNonZero (const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}

/** Collects what the engine sends to MIDI. */
struct MidiRecorder
{
    // Guards messages, which the sink appends to while balance and count read it, so delivery may
    // happen on another thread than the test's.
    std::mutex lock;
    std::vector<juce::MidiMessage> messages;

    MidiSenderThread::Sink sink()
    {
        return [this] (const juce::MidiMessage& m) {
            const std::lock_guard<std::mutex> g (lock);
            messages.push_back (m);
        };
    }

    /** Note-ons minus note-offs per note number: all zero when nothing hangs. */
    std::map<int, int> balance()
    {
        // Walks the messages in arrival order. A note-off without a sounding note is ignored
        // instead of going below zero, so an early or repeated note-off can't hide a later hanging
        // note: off, on for note 60 gives 1, not 0. Channels are not told apart.
        const std::lock_guard<std::mutex> g (lock);
        std::map<int, int> result;
        for (auto& m : messages)
        {
            if (m.isNoteOn())
                ++result[m.getNoteNumber()];
            else if (m.isNoteOff() && result[m.getNoteNumber()] > 0)
                --result[m.getNoteNumber()];
        }
        // Drops the zero entries, including those that operator[] inserted while looking up an
        // unmatched note-off. An empty map therefore means that nothing hangs. erase returns the
        // next iterator, which keeps the loop valid.
        for (auto it = result.begin(); it != result.end();)
            it = it->second == 0 ? result.erase (it) : std::next (it);
        return result;
    }

    // Counts note-ons for true and note-offs for false. JUCE treats a note-on with velocity 0 as a
    // note-off in both queries.
    int count (bool on)
    {
        const std::lock_guard<std::mutex> g (lock);
        return (int) std::count_if (messages.begin(), messages.end(), [on] (auto& m) { return on ? m.isNoteOn() : m.isNoteOff(); });
    }
};

// GoogleTest creates a new fixture object for each test, so tempo, mixer state and recorded
// messages never carry over from one test to the next.
struct EngineFixture : public ::testing::Test
{
    AudioPlaybackManager engine;
    MidiRecorder midi;

    void SetUp() override
    {
        engine.setMidiSink (midi.sink());
        engine.prepareToPlay (512, rate);
    }
};
} // namespace

TEST_F (EngineFixture, TempoIsClampedAndSmallChangesIgnored)
{
    // The limits are not symmetrical: a tempo below 20 falls back to 120 instead of being raised
    // to 20, while one above 400 is cut to 400. The lower limit itself is accepted.
    const std::pair<double, double> cases[] = { { 0.0, 120.0 }, { -5.0, 120.0 }, { 19.9, 120.0 }, { 20.0, 20.0 }, { 400.5, 400.0 }, { 90.0, 90.0 } };

    for (auto [given, expected] : cases)
    {
        engine.setBpm (given);
        EXPECT_EQ (engine.getBpm(), expected) << given;
    }

    // A change of 0.0005 BPM lies below the engine's threshold, so the earlier value must remain
    // exactly.
    engine.setBpm (120.0);
    engine.setBpm (120.0005);
    EXPECT_EQ (engine.getBpm(), 120.0);
}

TEST_F (EngineFixture, PositionWrapsAtTheLoopEndAndAdvancesWithTheBlocks)
{
    // The loop is 100 bars long, so starting or seeking to bar 150 lands on bar 50.
    engine.startPlayback (150.0);
    EXPECT_EQ (engine.getCurrentPlaybackTime(), 50.0);
    engine.setPlaybackTime (150.0);
    EXPECT_EQ (engine.getCurrentPlaybackTime(), 50.0);

    // Unlike the two calls above, updatePlaybackTime stores the position unwrapped; the wrap
    // happens when the next block is processed. That block then adds 512 / 44100 s, divided by 2 s
    // per bar.
    engine.updatePlaybackTime (150.0);
    EXPECT_EQ (engine.getCurrentPlaybackTime(), 150.0);
    render (engine, 512);
    EXPECT_NEAR (engine.getCurrentPlaybackTime(), 50.0 + 512.0 / 44100.0 / 2.0, 1.0e-9);

    engine.startPlayback (0.0);
    render (engine, 512);
    EXPECT_NEAR (engine.getCurrentPlaybackTime(), 512.0 / 44100.0 / 2.0, 1.0e-12);

    // A paused engine can still be asked for blocks, but they must not move the position.
    // Stopping, in contrast, returns it to 0.
    engine.pausePlayback();
    const auto pausedAt = engine.getCurrentPlaybackTime();
    auto silent = render (engine, 512);
    EXPECT_EQ (engine.getCurrentPlaybackTime(), pausedAt);

    engine.stopPlayback();
    EXPECT_EQ (engine.getCurrentPlaybackTime(), 0.0);
    EXPECT_EQ (engine.getTransportState(), AudioPlaybackManager::stopped);
}

TEST_F (EngineFixture, ClipStartsAtTheExactSampleOfItsBar)
{
    struct Case
    {
        double bpm, startBar;
        int expectedSample;
    };

    // For 93 BPM: 0.75 × 240 / 93 × 44100 = 85354.84, so the first sample is 85355. The other two
    // land on whole samples, and none of the three is a multiple of the 512-sample block, so a
    // clip start rounded to a block edge would fail.
    const Case cases[] = { { 120.0, 0.3, 26460 }, { 100.0, 1.0, 105840 }, { 93.0, 0.75, 85355 } };

    for (auto& c : cases)
    {
        auto clip = audioPattern ("dc", dc (10000));
        engine.setBpm (c.bpm);
        engine.clearAudioPatterns();
        engine.addAudioPattern (clip.get(), c.startBar, 0);
        engine.startPlayback (0.0);

        const auto out = render (engine, c.expectedSample + 2000, 512);
        // The first sample at or after the bar's time: ceil(startBar × 240 / bpm × rate).
        EXPECT_EQ (firstNonZero (out, 0), (int) std::ceil (c.startBar * 240.0 / c.bpm * rate - 1.0e-6)) << c.bpm;
        // The literal checks the formula above independently. There, 1.0e-6 is subtracted before
        // ceil because a product such as 26460.000000001 would otherwise round up to 26461.
        EXPECT_EQ (firstNonZero (out, 0), c.expectedSample) << c.bpm;
        EXPECT_EQ (out.getSample (1, c.expectedSample), 1.0f);
    }
}

TEST_F (EngineFixture, VolumeAndPanLaw)
{
    struct Case
    {
        float volume, pan, left, right;
    };

    // Panning only turns down the opposite side and leaves the near side at full volume. With
    // volume 0.5 and pan 0.25, left is 0.5 × (1 - 0.25) = 0.375 and right stays 0.5. The last case
    // shows the limits: volume 2 acts as 1 and pan -3 as -1.
    const Case cases[] = { { 1.0f, 1.0f, 0.0f, 1.0f }, { 1.0f, -0.5f, 1.0f, 0.5f }, { 0.5f, 0.0f, 0.5f, 0.5f }, { 0.5f, 0.25f, 0.375f, 0.5f }, { 2.0f, -3.0f, 1.0f, 0.0f } };
    auto clip = audioPattern ("dc", dc (44100));

    for (auto& c : cases)
    {
        engine.clearAudioPatterns();
        engine.addAudioPattern (clip.get(), 0.0, 3);
        engine.setTrackVolume (3, c.volume);
        engine.setTrackPan (3, c.pan);
        engine.startPlayback (0.0);
        const auto out = render (engine, 2048);
        EXPECT_FLOAT_EQ (out.getSample (0, 1000), c.left) << c.volume << " " << c.pan;
        EXPECT_FLOAT_EQ (out.getSample (1, 1000), c.right) << c.volume << " " << c.pan;
    }

    // A mono output takes the volume and no pan.
    engine.setTrackVolume (3, 0.5f);
    engine.setTrackPan (3, 1.0f);
    engine.startPlayback (0.0);
    const auto mono = render (engine, 2048, 512, 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 1000), 0.5f);
}

TEST_F (EngineFixture, MuteAndSolo)
{
    struct Case
    {
        std::vector<int> muted, soloed;
        bool track0, track1;
    };

    // Any solo silences the tracks that are not soloed, and mute wins over solo: with track 1 both
    // muted and soloed, neither track is heard.
    const Case cases[] = {
        { {}, {}, true, true },
        { { 0 }, {}, false, true },
        { {}, { 1 }, false, true },
        { { 1 }, { 1 }, false, false },
        { {}, { 0, 1 }, true, true },
    };

    // Levels 0.25 and 0.5 give a different sum for each combination of audible tracks (0, 0.25,
    // 0.5, 0.75), so one sample tells which of them played.
    auto a = audioPattern ("a", dc (44100, 0.25f));
    auto b = audioPattern ("b", dc (44100, 0.5f));

    for (auto& c : cases)
    {
        // Sets both states on both tracks, true or false, so that nothing is left over from the
        // previous case.
        for (int t = 0; t < 2; ++t)
        {
            engine.setTrackMuteState (t, std::find (c.muted.begin(), c.muted.end(), t) != c.muted.end());
            engine.setTrackSoloState (t, std::find (c.soloed.begin(), c.soloed.end(), t) != c.soloed.end());
        }

        engine.clearAudioPatterns();
        engine.addAudioPattern (a.get(), 0.0, 0);
        engine.addAudioPattern (b.get(), 0.0, 1);
        engine.startPlayback (0.0);
        const auto out = render (engine, 1024);
        EXPECT_FLOAT_EQ (out.getSample (0, 600), (c.track0 ? 0.25f : 0.0f) + (c.track1 ? 0.5f : 0.0f));
    }
}

// Regression: at the loop wrap the clip players were not sought, so clips already played stayed
// silent on the next pass.
TEST_F (EngineFixture, LoopWrapPlaysTheClipsAgainAtTheirSample)
{
    engine.setBpm (400.0); // 0.6 s per bar: the 100-bar loop lasts 60 s
    auto clip = audioPattern ("dc", dc (4410));
    engine.addAudioPattern (clip.get(), 0.0, 0);
    engine.startPlayback (0.0);

    // 60 s is 2646000 samples, which is 645 blocks of 4096 plus 4080. The wrap thus falls inside a
    // block, 16 samples before its end, and the engine has to render both sides of it in one call.
    const int loopSamples = 60 * 44100;
    const auto out = render (engine, loopSamples + 8192, 4096);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (0, 4409), 1.0f);
    EXPECT_EQ (out.getSample (0, 4410), 0.0f);
    EXPECT_EQ (out.getSample (0, loopSamples - 1), 0.0f);
    // Full level on the very first sample also shows that the wrap, unlike a seek, has no fade-in.
    EXPECT_EQ (out.getSample (0, loopSamples), 1.0f) << "the clip plays again from the wrap";
    EXPECT_EQ (out.getSample (0, loopSamples + 4409), 1.0f);
    EXPECT_EQ (out.getSample (0, loopSamples + 4410), 0.0f);
}

TEST_F (EngineFixture, A48kHzClipPlaysAtItsPitchAndLength)
{
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < 48000; ++i)
        tone.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));

    // Without resampling, the 48000 samples would sound for 48000 output samples at 1000 × 44100 /
    // 48000 = 918.75 Hz. Rendering 50000 samples leaves room to notice that.
    auto clip = audioPattern ("tone", std::move (tone), 48000.0);
    engine.addAudioPattern (clip.get(), 0.0, 0);
    engine.startPlayback (0.0);
    const auto out = render (engine, 50000);

    int lastSound = 0, crossings = 0;
    for (int i = 1; i < 50000; ++i)
    {
        if (std::abs (out.getSample (0, i)) > 1.0e-4f)
            lastSound = i;
        // A sine changes sign twice per cycle, so 1000 Hz gives about 2000 crossings in the first
        // 44100 samples. Later samples are left out because the clip has ended there.
        if (i < 44100 && (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f))
            ++crossings;
    }

    EXPECT_NEAR (lastSound, 44100, 2) << "one second of audio lasts one second";
    EXPECT_NEAR (crossings, 2000, 2) << "1000 Hz stays 1000 Hz";
}

TEST_F (EngineFixture, SeekingFadesInOverFiveMilliseconds)
{
    auto clip = audioPattern ("dc", dc (441000));
    engine.addAudioPattern (clip.get(), 0.0, 0);
    engine.startPlayback (0.0);
    const auto steady = render (engine, 4096);
    EXPECT_EQ (steady.getSample (0, 1), 1.0f) << "continuous playback never fades";

    engine.setPlaybackTime (2.0); // 4 s into the clip
    const auto after = render (engine, 512);
    // 5 ms at 44100 Hz is 220 whole samples. The gain at sample n is (n + 1) / 220, so the fade
    // starts just above silence and reaches exactly 1 at sample 219.
    EXPECT_NEAR (after.getSample (0, 0), 1.0f / 220.0f, 1.0e-6f);
    EXPECT_LT (after.getSample (0, 100), 1.0f);
    EXPECT_EQ (after.getSample (0, 219), 1.0f);
    EXPECT_EQ (after.getSample (0, 300), 1.0f);
}

TEST_F (EngineFixture, AClipFarBehindThePlayheadIsSoughtToIt)
{
    // Every sample of the ramp encodes its own index, so the output level reveals which part of
    // the clip is being read.
    juce::AudioBuffer<float> ramp (1, 441000);
    for (int i = 0; i < 441000; ++i)
        ramp.setSample (0, i, (float) i / 441000.0f);

    auto clip = audioPattern ("ramp", std::move (ramp));
    // Playback starts before the clip is added, so the clip joins 88200 samples late. Output
    // sample 1000 should then read about 89200 / 441000 = 0.202; the tolerance of 0.001
    // corresponds to 441 samples.
    engine.startPlayback (1.0); // 2 s in
    engine.addAudioPattern (clip.get(), 0.0, 0);
    const auto out = render (engine, 1024);
    EXPECT_NEAR (out.getSample (0, 1000), (88200.0f + 1000.0f) / 441000.0f, 1.0e-3f);
}

TEST_F (EngineFixture, PianoVelocitiesAndZeroLengthNotes)
{
    auto piano = pianoPattern ({ note (60, 40, 0, 480), note (62, 64, 480, 0), note (64, 127, 960, 480) });
    engine.addPianoPattern (piano.get(), 0.0, 0);
    engine.startPlayback (0.0);
    render (engine, 44100 * 2);
    engine.flushMidi();

    std::map<int, int> velocities;
    for (auto& m : midi.messages)
        if (m.isNoteOn())
            velocities[m.getNoteNumber()] = m.getVelocity();

    // Pattern velocities are doubled on the way out and capped at the MIDI maximum: 40 becomes 80,
    // while 64 would become 128 and is sent as 127.
    EXPECT_EQ (velocities[60], 80);
    EXPECT_EQ (velocities[62], 127);
    EXPECT_EQ (velocities[64], 127);
    EXPECT_TRUE (midi.balance().empty()) << "a zero-length note is ended too";
}

// Every note-on that reached MIDI gets its note-off, whatever stops the notes.
TEST_F (EngineFixture, NoStuckNotes)
{
    const std::vector<std::pair<const char*, std::function<void (AudioPlaybackManager&)>>> actions = {
        { "stop", [] (AudioPlaybackManager& e) { e.stopPlayback(); } },
        { "pause", [] (AudioPlaybackManager& e) { e.pausePlayback(); } },
        { "seek", [] (AudioPlaybackManager& e) { e.setPlaybackTime (0.2); } }, // past every note start
        { "mute", [] (AudioPlaybackManager& e) { e.setTrackMuteState (2, true); } },
        { "solo another track", [] (AudioPlaybackManager& e) { e.setTrackSoloState (7, true); } },
        { "clear", [] (AudioPlaybackManager& e) { e.clearPianoPatterns(); } },
    };

    // Long notes that are still sounding when the action comes.
    auto piano = pianoPattern ({ note (60, 100, 0, 7680), note (64, 100, 0, 7680), note (67, 100, 240, 7680) });

    for (auto& [name, action] : actions)
    {
        // Every action gets its own engine and recorder, so that mute, solo and earlier notes
        // can't influence the next one.
        AudioPlaybackManager e;
        MidiRecorder recorder;
        e.setMidiSink (recorder.sink());
        e.prepareToPlay (512, rate);
        e.addPianoPattern (piano.get(), 0.0, 2);
        e.startPlayback (0.0);
        render (e, 22050);
        e.flushMidi();
        // Three note-ons prove that all the notes were started before the action. Without this, an
        // engine that played nothing would pass the balance check.
        ASSERT_EQ (recorder.count (true), 3) << name;

        action (e);
        // Keeps pulling blocks after the action, so note-offs sent during later blocks count too,
        // and a note started again and left sounding would be noticed.
        render (e, 22050);
        e.flushMidi();
        EXPECT_TRUE (recorder.balance().empty()) << name;
    }

    // Destruction ends the notes as well.
    MidiRecorder recorder;
    {
        // The inner scope destroys the engine while the recorder still exists, so note-offs sent
        // during destruction are captured before the counts below are read.
        AudioPlaybackManager e;
        e.setMidiSink (recorder.sink());
        e.prepareToPlay (512, rate);
        e.addPianoPattern (piano.get(), 0.0, 0);
        e.startPlayback (0.0);
        render (e, 22050);
    }
    EXPECT_EQ (recorder.count (true), 3);
    EXPECT_TRUE (recorder.balance().empty());
}

TEST_F (EngineFixture, PianoClipsRestartAfterTheLoopWrapAndEndTheirNotes)
{
    engine.setBpm (400.0);
    auto piano = pianoPattern ({ note (60, 100, 0, 480) });
    engine.addPianoPattern (piano.get(), 0.0, 0);
    // Bar 99.9 is 0.1 bar before the loop end, or 0.06 s at 400 BPM. The note at bar 0 is already
    // behind the playhead, so it can only come from the pass after the wrap. The 2 s render covers
    // about 3.3 bars, too few for a second wrap.
    engine.startPlayback (99.9);
    render (engine, 44100 * 2, 512);
    engine.flushMidi();
    EXPECT_EQ (midi.count (true), 1) << "played again after the wrap";
    EXPECT_TRUE (midi.balance().empty());
}

TEST_F (EngineFixture, AutomationDrivesTheMixer)
{
    using namespace lumivard::automation;
    AutomationManager automation;
    // The lane addresses its track by the string "3", which drives mixer track 3.
    const auto pan = automation.createLaneForTrack ("3", AutomationTargetType::TrackPan, {});
    const auto mute = automation.createLaneForTrack ("3", AutomationTargetType::TrackMute, {});
    automation.addPointToLane (pan, 0, 0.25f, CurveShape::Linear);
    automation.addPointToLane (mute, 0, 0.5f, CurveShape::Linear);
    engine.setAutomationManager (&automation);

    engine.startPlayback (0.0);
    render (engine, 512);
    // Lane values run from 0 to 1, and pan maps them to -1 to 1: 0.25 × 2 - 1 = -0.5. For mute,
    // 0.5 already counts as on.
    EXPECT_FLOAT_EQ (engine.getTrackPan (3), -0.5f);
    EXPECT_TRUE (engine.getTrackMuteState (3));

    engine.stopPlayback();
    EXPECT_TRUE (engine.getTrackMuteState (3)) << "the values stay after playback stops";
    // The automation manager is a local and is destroyed before the fixture's engine, so the
    // engine must let go of it first.
    engine.setAutomationManager (nullptr);
}

TEST_F (EngineFixture, AVolumeRampFollowsTheTempoMap)
{
    using namespace lumivard::automation;
    AutomationManager automation;
    TempoMap tempoMap;
    tempoMap.setDefaultTempo (120.0);

    // Volume from 0 at the start to 1 at bar 1 (3840 tempo ticks = 2 s at 120 BPM).
    const auto volume = automation.createLaneForTrack ("0", AutomationTargetType::TrackVolume, {});
    automation.addPointToLane (volume, 0, 0.0f, CurveShape::Linear);
    automation.addPointToLane (volume, 3840, 1.0f, CurveShape::Linear);
    engine.setAutomationManager (&automation);
    engine.setTempoMap (&tempoMap);

    auto clip = audioPattern ("dc", dc (44100 * 3));
    engine.addAudioPattern (clip.get(), 0.0, 0);
    engine.startPlayback (0.0);
    const auto out = render (engine, 44100 * 3);

    EXPECT_LT (out.getSample (0, 100), 0.01f);
    // 44100 samples are 1 s, or 1920 of the 3840 ticks, so the ramp stands at one half.
    EXPECT_NEAR (out.getSample (0, 44100), 0.5f, 0.01f);
    // Read 600 samples past the end of the ramp, more than one block, where the volume has settled
    // at its last point.
    EXPECT_NEAR (out.getSample (0, 88200 + 600), 1.0f, 0.001f);

    // The ramp moves smoothly: no step between samples larger than one block's change.
    float largestStep = 0.0f;
    for (int i = 1; i < 88200; ++i)
        largestStep = juce::jmax (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
    // An even ramp moves by 1 / 88200, about 0.00001, per sample. A gain updated only once per
    // 512-sample block would jump by 512 / 88200, about 0.006, and fail.
    EXPECT_LT (largestStep, 0.001f);

    engine.setAutomationManager (nullptr);
    engine.setTempoMap (nullptr);
}

TEST_F (EngineFixture, TrackGroupsMuteSoloAndMix)
{
    TrackGroupManager groups;
    const auto groupA = groups.createGroup ("A");
    const auto groupB = groups.createGroup ("B");
    groups.addTrackToGroup (0, groupA);
    groups.addTrackToGroup (1, groupB);
    engine.setTrackGroupManager (&groups);

    // Track 0 in A, track 1 in B, track 2 in no group; each plays its own level.
    auto a = audioPattern ("a", dc (44100, 0.125f));
    auto b = audioPattern ("b", dc (44100, 0.25f));
    auto c = audioPattern ("c", dc (44100, 0.5f));

    // Adds the clips anew and starts from bar 0 on every call, so each check hears the same
    // stretch of audio under the current group and track settings.
    auto play = [&] {
        engine.clearAudioPatterns();
        engine.addAudioPattern (a.get(), 0.0, 0);
        engine.addAudioPattern (b.get(), 0.0, 1);
        engine.addAudioPattern (c.get(), 0.0, 2);
        engine.startPlayback (0.0);
        return render (engine, 1024);
    };

    groups.setGroupSolo (groupA, true);
    EXPECT_FLOAT_EQ (play().getSample (0, 600), 0.125f + 0.5f) << "group A soloed: B is silent, the ungrouped track plays";

    groups.setGroupSolo (groupA, false);
    groups.setGroupMute (groupA, true);
    // Soloing track 0 silences tracks 1 and 2, and the mute of its group silences track 0 itself,
    // which leaves exactly zero.
    engine.setTrackSoloState (0, true);
    EXPECT_FLOAT_EQ (play().getSample (0, 600), 0.0f) << "a track in a muted group is silent even when soloed";

    engine.setTrackSoloState (0, false);
    groups.setGroupMute (groupA, false);
    groups.setGroupVolume (groupB, 0.5f);
    groups.setGroupPan (groupB, 0.5f);
    // Group volume multiplies the track's volume, while group pan is added to the track's pan. The
    // sum of 1.25 goes past the right edge and has to be limited.
    engine.setTrackPan (1, 0.75f);
    const auto mixed = play();
    // Track 1: volume 1 × group 0.5; pan 0.75 + 0.5 clamped to 1: nothing left, all right.
    EXPECT_FLOAT_EQ (mixed.getSample (0, 600), 0.125f + 0.5f);
    EXPECT_FLOAT_EQ (mixed.getSample (1, 600), 0.125f + 0.125f + 0.5f);

    engine.stopPlayback();
    engine.setTrackGroupManager (nullptr);
}

TEST_F (EngineFixture, BuiltInChainsStillRunWithThePlugInEngineAttached)
{
    PluginManager registry;
    PluginChain chain;
    chain.addPlugin ("Gain", &registry);
    // Moves the gain away from its default so that the chain changes the signal audibly.
    chain.getPlugin (0)->getPlugin()->setParameter (0, 0.25f);
    auto clip = audioPattern ("dc", dc (44100));

    auto renderWith = [&] (PluginChain* installed) {
        engine.clearAudioPatterns();
        engine.addAudioPattern (clip.get(), 0.0, 0);
        engine.setPluginChainForTrack (0, installed);
        engine.startPlayback (0.0);
        return render (engine, 2048).getSample (0, 1000);
    };

    const auto dry = renderWith (nullptr);
    const auto withoutEngine = renderWith (&chain);
    // If the chain had no effect, the later comparison with the plug-in engine attached would
    // prove nothing, so the test stops here.
    ASSERT_NE (withoutEngine, dry);

    // The plug-in engine is prepared and released with the playback engine, and runs after the
    // built-in chains instead of replacing them.
    lumivard::VSTIntegrationManager pluginEngine;
    // Attached before prepareToPlay so that the call reaches the stage as well. For the same
    // reason releaseResources runs further down while the stage is still attached.
    engine.setPlaybackStage (&pluginEngine);
    engine.prepareToPlay (512, rate);
    EXPECT_TRUE (pluginEngine.isPrepared());
    // No plug-in is loaded into the stage, so the level must be the same as with the built-in
    // chain alone.
    EXPECT_FLOAT_EQ (renderWith (&chain), withoutEngine);

    engine.releaseResources();
    EXPECT_FALSE (pluginEngine.isPrepared());
    engine.setPluginChainForTrack (0, nullptr);
    engine.setPlaybackStage (nullptr);
}
