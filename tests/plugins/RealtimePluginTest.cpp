// Plug-ins in chains that a real audio device is playing (the JACK dummy backend): peers' edits,
// and the whole workspace playing on through faulty plug-ins and large state restores.

#include "PluginTestSupport.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "plugins/VSTPluginChainDialog.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"
#include "support/TestWorkspace.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>

using namespace lumivard;
using namespace lumivard::test;

namespace
{
juce::String jackServerName()
{
    const auto services = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {});
    return services.isEmpty() ? juce::String() : juce::File (services).getChildFile ("jack-server").loadFileAsString().trim();
}

/** Forwards to the player and keeps the peak of the latest block the device took. */
class PeakCallback : public juce::AudioIODeviceCallback
{
public:
    explicit PeakCallback (juce::AudioIODeviceCallback& innerCallback) : inner (innerCallback) {}

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        inner.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, numSamples, context);
        float peak = 0.0f;

        for (int ch = 0; ch < numOut; ++ch)
            if (out[ch] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    peak = juce::jmax (peak, std::abs (out[ch][i]));

        latestPeak.store (peak);
        blocks.fetch_add (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { inner.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { inner.audioDeviceStopped(); }

    std::atomic<float> latestPeak { 0.0f };
    std::atomic<int> blocks { 0 };

private:
    juce::AudioIODeviceCallback& inner;
};

std::shared_ptr<const juce::AudioBuffer<float>> constant (int samples, float value)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, samples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer->getWritePointer (ch), value, samples);

    return buffer;
}
} // namespace

TEST (RealtimePlugins, PeerValuesAndBypassReachAChainTheDevicePlays)
{
    const auto server = jackServerName();

    if (server.isEmpty())
        GTEST_SKIP() << "no JACK server was started for this test";

    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    installFixtures ({ gainBundle });
    VSTIntegrationManager plugins;
    plugins.getPluginHost().scanAllPaths();
    const auto gain = identifierOf (plugins.getPluginHost(), "Lumivard Test Gain");
    ASSERT_FALSE (gain.isEmpty());

    juce::AudioDeviceManager devices;
    devices.initialiseWithDefaultDevices (0, 2);

    if (devices.getCurrentDeviceTypeObject() == nullptr || devices.getCurrentDeviceTypeObject()->getTypeName() != "JACK")
        devices.setCurrentAudioDeviceType ("JACK", true);

    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the JACK dummy device did not open";

    AudioPlaybackManager engine;
    engine.setMidiSink ({});
    engine.setPlaybackStage (&plugins);
    juce::AudioSourcePlayer player;
    player.setSource (&engine);
    PeakCallback callback (player);
    devices.addAudioCallback (&callback);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plugins.isPrepared(); },
                                      20000));

    ArrangementSnapshot::Builder builder;
    ArrangementSnapshot::AudioClip clip;
    clip.track = 0;
    clip.audio = constant (44100 * 120, 0.4f);
    clip.sampleRate = device->getCurrentSampleRate();
    clip.audioLength = 120.0;
    builder.addAudioClip (clip);
    engine.setArrangement (*builder.build());
    engine.setBpm (120.0);

    // A collaborator adds the gain while the song plays, then turns it down, then bypasses it.
    auto peer = [&plugins] (const juce::String& text) { return plugins.applyPeerShareMessage (juce::JSON::parse (text)); };
    engine.startPlayback (0.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return callback.latestPeak.load() > 0.1f; },
                                      20000))
        << "the clip did not play";
    const auto playing = callback.latestPeak.load();

    ASSERT_EQ (peer ("{\"type\": \"add\", \"trackIndex\": 0, \"slotIndex\": 0, \"pluginTypeId\": \"" + gain + "\"}"), "add");
    ASSERT_EQ (peer ("{\"type\": \"setParam\", \"trackIndex\": 0, \"slotIndex\": 0, \"paramIndex\": 0, \"value\": 0.125}"), "setParam");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (callback.latestPeak.load() - playing * 0.25f) < 0.01f; },
                                      20000))
        << "peak " << callback.latestPeak.load();

    ASSERT_EQ (peer ("{\"type\": \"bypass\", \"trackIndex\": 0, \"slotIndex\": 0, \"isBypassed\": true}"), "bypass");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (callback.latestPeak.load() - playing) < 0.01f; },
                                      20000))
        << "peak " << callback.latestPeak.load();
    EXPECT_FALSE (plugins.getTrack (0)->getPluginInstance (0)->isNonRealtime());

    engine.stopPlayback();
    devices.removeAudioCallback (&callback);
    player.setSource (nullptr);
    devices.closeAudioDevice();
    engine.setPlaybackStage (nullptr);
}

namespace
{
/** Forwards to the player and measures what reaches the device: each channel's level in the latest
    block, non-finite samples, and, while watching, blocks that came out silent. */
class OutputMeter : public juce::AudioIODeviceCallback
{
public:
    explicit OutputMeter (juce::AudioIODeviceCallback& innerCallback) : inner (innerCallback) {}

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        inner.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, numSamples, context);
        float peaks[2] {};

        for (int ch = 0; ch < juce::jmin (2, numOut); ++ch)
        {
            for (int i = 0; out[ch] != nullptr && i < numSamples; ++i)
            {
                if (! std::isfinite (out[ch][i]))
                    nonFinite.fetch_add (1);
                else
                    peaks[ch] = juce::jmax (peaks[ch], std::abs (out[ch][i]));
            }
        }

        left.store (peaks[0]);
        right.store (peaks[1]);

        if (watching.load() && juce::jmax (peaks[0], peaks[1]) < 0.01f)
            silentBlocks.fetch_add (1);

        blocks.fetch_add (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { inner.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { inner.audioDeviceStopped(); }

    bool levelsAre (float expectedLeft, float expectedRight) const
    {
        return std::abs (left.load() - expectedLeft) < 0.005f && std::abs (right.load() - expectedRight) < 0.005f;
    }

    std::atomic<float> left { 0.0f }, right { 0.0f };
    std::atomic<int> nonFinite { 0 }, silentBlocks { 0 }, blocks { 0 };
    std::atomic<bool> watching { false };

private:
    juce::AudioIODeviceCallback& inner;
};

constexpr float clipLeft = 0.4f, clipRight = 0.2f;

/** A whole workspace whose project plays a long clip (0.4 left, 0.2 right) on track 0 through the
    JACK dummy device, measured on its way to the device. */
struct PlayingWorkspace
{
    explicit PlayingWorkspace (const juce::StringArray& bundles)
    {
        installFixtures (bundles);
        manager.getPluginHost().scanAllPaths();

        // The workspace's own player gives way to one that is measured; the source is the workspace.
        workspace->shutdownAudio();
        auto& devices = workspace->deviceManager;
        devices.initialiseWithDefaultDevices (0, 2);

        if (devices.getCurrentDeviceTypeObject() == nullptr || devices.getCurrentDeviceTypeObject()->getTypeName() != "JACK")
            devices.setCurrentAudioDeviceType ("JACK", true);

        player.setSource (workspace.main.get());
        devices.addAudioCallback (&meter);
        opened = devices.getCurrentAudioDevice() != nullptr && runMessageLoopUntil ([this] { return manager.isPrepared() && meter.blocks.load() > 0; }, 20000);

        const auto folder = temporaryHome().getChildFile (uniqueName ("playing"));
        const auto wav = folder.getChildFile ("Steady.wav");
        juce::AudioBuffer<float> steady (2, 44100 * 60);
        juce::FloatVectorOperations::fill (steady.getWritePointer (0), clipLeft, steady.getNumSamples());
        juce::FloatVectorOperations::fill (steady.getWritePointer (1), clipRight, steady.getNumSamples());
        writeWavFile (wav, steady, 44100.0);
        project = folder.getChildFile ("Playing.lumivard");
        writeProject ("{}");
    }

    ~PlayingWorkspace()
    {
        workspace->getAudioPlaybackManager()->stopPlayback();
        workspace->deviceManager.removeAudioCallback (&meter);
        player.setSource (nullptr);
        workspace->deviceManager.closeAudioDevice();
    }

    void writeProject (const juce::String& plugins) const
    {
        const auto path = juce::JSON::toString (project.getSiblingFile ("Steady.wav").getFullPathName());
        project.replaceWithText ("{\"version\": \"1.0\", \"name\": \"Playing\", \"patterns\": {\"patterns\": [{\"name\": \"Steady\", \"isAudioPattern\": true, "
                                 "\"audioFilePath\": "
                                 + path + ", \"audioLength\": 60.0, \"sampleRate\": 44100.0, \"notes\": []}]}, "
                                          "\"playlist\": {\"notes\": [{\"track\": 0, \"startBar\": 0.0, \"lengthBars\": 30.0, \"noteNumber\": 60, \"velocity\": 100, "
                                          "\"patternName\": \"Steady\", \"isAudioPattern\": true, \"audioPatternData\": {\"isAudioPattern\": true, \"audioFilePath\": "
                                 + path + "}}]}, \"vstPlugins\": " + plugins + "}");
    }

    /** Opens the project and presses Play; true once the clip is heard at its level. */
    bool play()
    {
        if (! workspace->loadProjectFromFile (project))
            return false;

        workspace->getTopBar()->getPlayButton().triggerClick();
        return runMessageLoopUntil ([this] { return meter.levelsAre (clipLeft, clipRight); }, 20000);
    }

    /** A collaborator's "plugin" message, as the sync socket hands it on. */
    void fromPeer (const juce::String& text) const
    {
        workspace->getTopBar()->getSyncSocket().handleShareSocketEvent ("plugin", juce::JSON::parse (text));
    }

    TestWorkspace workspace;
    VSTIntegrationManager& manager = *workspace->getVSTIntegrationManager();
    juce::AudioSourcePlayer player;
    OutputMeter meter { player };
    juce::File project;
    bool opened = false;
};

bool useJackServer()
{
    const auto server = jackServerName();

    if (server.isEmpty())
        return false;

    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    return true;
}
} // namespace

// Faults: a collaborator's plug-in that throws while processing ended every member's session the
// moment it played; one that outputs NaN or infinity sent them to the device through the whole
// mix; a mono-only effect muted the right channel of the song; an instrument silenced the mix.
TEST (RealtimePlugins, TheWorkspacePlaysOnThroughWhateverPluginAPeerAdds)
{
    if (! useJackServer())
        GTEST_SKIP() << "no JACK server was started for this test";

    PlayingWorkspace w ({ throwBundle, nonFiniteBundle, monoBundle, synthBundle, faultBundle });
    ASSERT_TRUE (w.opened) << "the JACK dummy device did not open";
    ASSERT_TRUE (w.play()) << "the clip did not play";
    LogCapture log;

    struct Case
    {
        const char* plugin;
        float left, right; // what the device then gets
        bool fails;
        const char* fault = ""; // the fault fixture's
    };

    const Case cases[] = {
        { "Lumivard Test Throw", clipLeft, clipRight, true },
        { "Lumivard Test NonFinite", clipLeft, clipRight, true },
        { "Lumivard Test Mono", 0.15f, 0.15f, false },
        { "Lumivard Test Synth", clipLeft, clipRight, false },
        { "Lumivard Test Fault", clipLeft, clipRight, true, "prepare" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plugin);
        ::setenv ("LUMIVARD_FIXTURE_FAULT", c.fault, 1);
        const auto identifier = identifierOf (w.manager.getPluginHost(), c.plugin);
        ASSERT_TRUE (identifier.isNotEmpty());
        const auto blocksBefore = w.meter.blocks.load();
        w.meter.watching = true;
        w.fromPeer ("{\"type\": \"add\", \"trackIndex\": 0, \"slotIndex\": 0, \"pluginTypeId\": \"" + identifier + "\"}");
        ASSERT_EQ (w.manager.getPluginCount (0), 1);

        const auto failureLine = "VST3: Plugin " + juce::String (c.plugin) + " on track 0, slot 0 failed";
        const auto notice = "Plug-in \"" + juce::String (c.plugin) + "\" on track 0 failed";

        // Long enough for a slot that keeps producing non-finite samples to fail, and the levels there.
        ASSERT_TRUE (runMessageLoopUntil (
            [&] {
                return w.meter.blocks.load() > blocksBefore + 4 * SlotProcessor::nonFiniteBlocksBeforeFailing && w.meter.levelsAre (c.left, c.right)
                       && (! c.fails || log.countStartingWith (failureLine) > 0);
            },
            20000))
            << "left " << w.meter.left.load() << ", right " << w.meter.right.load();

        EXPECT_EQ (w.meter.nonFinite.load(), 0);
        EXPECT_EQ (w.meter.silentBlocks.load(), 0);
        EXPECT_EQ (log.countStartingWith (failureLine), c.fails ? 1 : 0);
        EXPECT_EQ (w.workspace->getStatusBar()->getNoticeLabel().getText().startsWith (notice), c.fails)
            << w.workspace->getStatusBar()->getNoticeLabel().getText();

        w.workspace->showVSTPluginChainManager (0);
        auto* chainWindow = w.workspace->getVSTChainDialog (0);
        ASSERT_NE (chainWindow, nullptr);
        EXPECT_EQ (chainWindow->getSlotText (0).endsWith ("(failed)"), c.fails) << chainWindow->getSlotText (0);
        chainWindow->onClose();

        w.meter.watching = false;
        w.fromPeer ("{\"type\": \"remove\", \"trackIndex\": 0, \"slotIndex\": 0}");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w.meter.levelsAre (clipLeft, clipRight); }, 20000));
        w.workspace->getStatusBar()->setNotice ({});
    }

    ::unsetenv ("LUMIVARD_FIXTURE_FAULT");
}

// Fault: a plug-in state restored while the song played silenced the whole mix, dry clips included,
// for as long as the plug-in took over it (3 to 4 s for 40 MB): the load held the locks the audio
// thread needs.
TEST (RealtimePlugins, AProjectWithALargePluginStateLoadsWithoutSilencingTheSong)
{
    if (! useJackServer())
        GTEST_SKIP() << "no JACK server was started for this test";

    PlayingWorkspace w ({ bigStateBundle, gainBundle });
    ASSERT_TRUE (w.opened) << "the JACK dummy device did not open";
    ASSERT_TRUE (w.play()) << "the clip did not play";

    // A 12 MB state, which the fixture takes about 200 ms over (about 17 blocks of the device).
    const auto big = identifierOf (w.manager.getPluginHost(), "Lumivard Test Big State");
    const auto gain = identifierOf (w.manager.getPluginHost(), "Lumivard Test Gain");
    juce::String error;
    auto source = w.manager.getPluginHost().createPluginInstance (big, testRate, testBlock, error);
    ASSERT_NE (source, nullptr) << error;
    source->getParameters()[0]->setValueNotifyingHost (0.12f);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 12000000u);
    w.writeProject ("{\"0\": [{\"slotIndex\": 0, \"pluginTypeId\": \"" + gain + "\", \"bypassed\": false}, {\"slotIndex\": 1, \"pluginTypeId\": \"" + big
                    + "\", \"bypassed\": false, \"stateBase64\": \"" + state.toBase64Encoding() + "\"}]}");

    w.meter.watching = true;
    ASSERT_TRUE (w.workspace->loadProjectFromFile (w.project));
    ASSERT_EQ (w.manager.getPluginCount (0), 2);
    const auto blocksAfterLoad = w.meter.blocks.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.meter.blocks.load() > blocksAfterLoad + 8; }, 20000));
    w.meter.watching = false;

    EXPECT_EQ (w.meter.silentBlocks.load(), 0);
    EXPECT_TRUE (w.meter.levelsAre (clipLeft, clipRight)) << "left " << w.meter.left.load() << ", right " << w.meter.right.load();
    juce::MemoryBlock restored;
    w.manager.getTrack (0)->getPluginInstance (1)->getStateInformation (restored);
    EXPECT_TRUE (restored == state);
}

// Fault: the audio thread held the playback lock (and the engine lock) while it ran the plug-ins,
// so a plug-in slow over its block held every message-thread action that takes either for as long:
// a collaborator's add made during a 2 s block waited 1.8 s.
TEST (RealtimePlugins, APluginSlowOverItsBlockNeverHoldsTheWindow)
{
    if (! useJackServer())
        GTEST_SKIP() << "no JACK server was started for this test";

    PlayingWorkspace w ({ faultBundle, gainBundle });
    ASSERT_TRUE (w.opened) << "the JACK dummy device did not open";
    ASSERT_TRUE (w.play()) << "the clip did not play";

    // The fixture's block waits at a gate until the test opens it.
    const auto gate = temporaryHome().getChildFile (uniqueName ("gate"));
    ASSERT_TRUE (gate.createDirectory());
    ::setenv ("LUMIVARD_FIXTURE_FAULT", "slowBlock", 1);
    ::setenv ("LUMIVARD_FIXTURE_GATE", gate.getFullPathName().toRawUTF8(), 1);
    const auto slow = identifierOf (w.manager.getPluginHost(), "Lumivard Test Fault");
    const auto gain = identifierOf (w.manager.getPluginHost(), "Lumivard Test Gain");
    w.fromPeer ("{\"type\": \"add\", \"trackIndex\": 0, \"slotIndex\": 0, \"pluginTypeId\": \"" + slow + "\"}");
    ::unsetenv ("LUMIVARD_FIXTURE_FAULT");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.getChildFile ("entered").exists(); }, 20000)) << "the block did not start";

    // While the block runs: a collaborator's add and turn of the gain, a seek, the chain window.
    w.fromPeer ("{\"type\": \"add\", \"trackIndex\": 0, \"slotIndex\": 1, \"pluginTypeId\": \"" + gain + "\"}");
    w.fromPeer ("{\"type\": \"setParam\", \"trackIndex\": 0, \"slotIndex\": 1, \"paramIndex\": 0, \"value\": 0.25}");
    w.workspace->getAudioPlaybackManager()->setPlaybackTime (1.0);
    w.workspace->showVSTPluginChainManager (0);
    ASSERT_NE (w.workspace->getVSTChainDialog (0), nullptr);
    w.workspace->getVSTChainDialog (0)->onClose();

    EXPECT_FALSE (gate.getChildFile ("left").exists()) << "the message thread waited for the block";
    EXPECT_EQ (w.manager.getPluginCount (0), 2);

    // Once the plug-in is done, the song plays on through both, with the gain at a half.
    ASSERT_TRUE (gate.getChildFile ("release").create());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return w.meter.levelsAre (clipLeft * 0.5f, clipRight * 0.5f); }, 20000))
        << "left " << w.meter.left.load() << ", right " << w.meter.right.load();
    ::unsetenv ("LUMIVARD_FIXTURE_GATE");
}
