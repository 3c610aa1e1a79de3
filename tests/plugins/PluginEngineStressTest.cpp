// The plug-in engine under real-time conditions: an audio thread pulling blocks (and its plug-ins
// reporting parameter changes from it) while the message thread applies peer edits and changes the
// chains. Also built and run under ThreadSanitizer.

#include "plugins/VSTIntegrationManager.h"
#include "support/SilentProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumivard;

namespace
{
constexpr int blockSize = 256;

class AtomicParameter : public juce::AudioPluginInstance::HostedParameter
{
public:
    // Only value is atomic: the audio thread reads and writes parameters while the message thread
    // may set them. The id and default are fixed here, so both threads can read them without a
    // lock.
    AtomicParameter (juce::String idToUse, float defaultToUse) : id (std::move (idToUse)), defaultValue (defaultToUse), value (defaultToUse) {}

    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override { value.store (newValue); }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return id.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    juce::String id;
    float defaultValue;
    std::atomic<float> value;
};

/** A gain that, like some real plug-ins, reports a parameter change from its audio callback. */
class ReportingGain : public test::SilentProcessor<juce::AudioPluginInstance>
{
public:
    ReportingGain()
    {
        // The order is part of the contract, because the class finds its parameters by index: 0
        // scales the audio, 1 is reported from processBlock and 2 is returned by
        // getBypassParameter. The default of 0.5 gives a factor of 2 * 0.5 = 1, so an unedited
        // instance leaves the signal as it is.
        addHostedParameter (std::make_unique<AtomicParameter> ("gain", 0.5f));
        addHostedParameter (std::make_unique<AtomicParameter> ("meter", 0.0f));
        addHostedParameter (std::make_unique<AtomicParameter> ("bypass", 0.0f));
    }

    const juce::String getName() const override { return "Reporting Gain"; }
    void fillInPluginDescription (juce::PluginDescription& description) const override { description.name = getName(); }
    juce::AudioProcessorParameter* getBypassParameter() const override { return getParameters()[2]; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (2.0f * getParameters()[0]->getValue());

        // Every fourth block notifies the listeners on the thread that is processing. Block 4
        // reports 0.04 and block 100 wraps to 0. The counter is a plain int because nothing
        // outside processBlock touches it.
        if (++blocks % 4 == 0)
            getParameters()[1]->setValueNotifyingHost ((float) (blocks % 100) / 100.0f);
    }

private:
    int blocks = 0;
};
} // namespace

TEST (PluginEngineStress, PeerEditsAndChainChangesWhileTheAudioThreadProcesses)
{
    VSTIntegrationManager manager;
    manager.prepareToPlay (44100.0, blockSize);
    std::atomic<int> reports { 0 };
    manager.setParameterChangeCallback ([&reports] (int, size_t, int, float) { reports.fetch_add (1); });
    auto* track = manager.createTrack (0);

    // A failed ASSERT leaves the test at once, which is possible here because no thread runs yet.
    // Once the thread has started, only EXPECT is used, so that join is reached: destroying a
    // joinable std::thread ends the process.
    for (size_t slot = 0; slot < 4; ++slot)
        ASSERT_TRUE (track->addPluginAt ("reporting-gain", slot, std::make_unique<ReportingGain>()));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            manager.processBlock (buffer, midi);
            blocks.fetch_add (1);
            // No device paces this loop, so it yields after each block to let the message thread
            // in.
            std::this_thread::yield();
        } });

    auto peer = [&manager] (const juce::String& text) { manager.applyPeerShareMessage (juce::JSON::parse (text)); };

    for (int round = 0; round < 400; ++round)
    {
        // Read afresh each round, since removals and additions change the length. The modulo keeps
        // the slot in range, and an empty chain falls back to 0 rather than dividing by zero.
        const auto slots = (int) track->getSlots().size();
        const auto slot = juce::String (slots > 0 ? round % slots : 0);

        switch (round % 6)
        {
            case 0:
                // Rounds 0, 6, 12, 18 and 24 send 0.0, 0.6, 0.2, 0.8 and 0.4 to the gain, then the
                // values repeat.
                peer ("{\"type\": \"setParam\", \"trackIndex\": 0, \"slotIndex\": " + slot + ", \"paramIndex\": 0, \"value\": " + juce::String ((round % 10) / 10.0) + "}");
                break;
            case 1:
                // This case sees rounds 1, 7, 13 and 19, whose remainders by 4 are 1, 3, 1 and 3,
                // so bypass goes on and off in turn.
                peer ("{\"type\": \"bypass\", \"trackIndex\": 0, \"slotIndex\": " + slot + ", \"isBypassed\": " + (round % 4 == 1 ? "true" : "false") + "}");
                break;
            case 2:
                peer ("{\"type\": \"move\", \"trackIndex\": 0, \"fromSlotIndex\": 0, \"toSlotIndex\": " + juce::String (juce::jmax (0, slots - 1)) + "}");
                break;
            case 3:
                // Removing only from chains longer than two is what the final check of at least
                // two slots rests on.
                if (slots > 2)
                    peer ("{\"type\": \"remove\", \"trackIndex\": 0, \"slotIndex\": " + slot + "}");
                break;
            case 4:
                track->addPluginAt ("reporting-gain", (size_t) juce::jmin (slots, 7), std::make_unique<ReportingGain>());
                break;
            case 5:
                // The result is dropped: what counts is reading the plug-ins' state while the
                // audio thread uses them.
                manager.serializeVSTPluginsToJson();
                break;
            default:
                break;
        }

        if (round % 50 == 0)
        {
            // Let the audio thread get some blocks in, waiting on its counter.
            const auto before = blocks.load();
            EXPECT_TRUE (test::runMessageLoopUntil ([&] { return blocks.load() > before + 5; },
                                                    20000));
        }
        else
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    // Reports from the audio thread arrive, on the message thread, through the lock-free hand-off.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return reports.load() > 0; },
                                            20000));

    // The flag must be set before join, or the loop would never end. Joining before clearAllTracks
    // means that no block is being processed while the chains are torn down.
    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GE (track->getSlots().size(), 2u);
    manager.clearAllTracks();
}
