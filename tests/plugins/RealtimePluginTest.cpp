// Peer plug-in edits reaching a chain that a real audio device is playing (the JACK dummy backend).

#include "PluginTestSupport.h"
#include "audio/AudioPlaybackManager.h"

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
