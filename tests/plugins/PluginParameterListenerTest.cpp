#include "plugins/MultiplayerSession.h"
#include "plugins/PluginParameterListener.h"
#include "support/SilentProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumivard;

namespace
{
class PlainParameter : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return value; }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "p"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

    float value = 0.0f;
};

class EightParameters : public test::SilentProcessor<juce::AudioProcessor>
{
public:
    EightParameters()
    {
        for (int i = 0; i < 8; ++i)
            addParameter (new PlainParameter());
    }

    const juce::String getName() const override { return "Eight"; }
};

struct Fixture
{
    Fixture()
    {
        listener.attachToPlugin (&plugin);
    }

    EightParameters plugin;
    std::vector<net::MsgSetParam> reports;
    PluginParameterListener listener { 5, 2, [this] (const net::MsgSetParam& m) { reports.push_back (m); } };
};
} // namespace

TEST (PluginParameterListener, ReportsCoalescedChangesInParameterOrder)
{
    Fixture f;

    // The first change on the message thread goes out at once.
    f.plugin.getParameters()[3]->setValueNotifyingHost (0.5f);
    ASSERT_EQ (f.reports.size(), 1u);
    EXPECT_EQ (f.reports[0].trackId, 5u);
    EXPECT_EQ (f.reports[0].slotIndex, 2u);
    EXPECT_EQ (f.reports[0].paramIndex, 3);
    EXPECT_FLOAT_EQ (f.reports[0].value, 0.5f);
    EXPECT_EQ (f.reports[0].type, net::PluginMessageType::setParam);

    // Changes from another thread wait for the timer; several of one parameter become its last value,
    // and parameters go out in ascending order.
    f.reports.clear();
    std::thread worker ([&f] {
        for (auto value : { 0.1f, 0.2f, 0.3f })
            f.plugin.getParameters()[4]->setValueNotifyingHost (value);

        f.plugin.getParameters()[7]->setValueNotifyingHost (0.7f);
        f.plugin.getParameters()[2]->setValueNotifyingHost (0.2f); });
    worker.join();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.reports.size() >= 3; },
                                            10000));
    ASSERT_EQ (f.reports.size(), 3u);
    EXPECT_EQ (f.reports[0].paramIndex, 2);
    EXPECT_EQ (f.reports[1].paramIndex, 4);
    EXPECT_FLOAT_EQ (f.reports[1].value, 0.3f);
    EXPECT_EQ (f.reports[2].paramIndex, 7);

    // A gesture start reports the current value at once, even when nothing changed.
    f.reports.clear();
    f.plugin.getParameters()[4]->beginChangeGesture();
    ASSERT_EQ (f.reports.size(), 1u);
    EXPECT_FLOAT_EQ (f.reports[0].value, 0.3f);
    f.plugin.getParameters()[4]->endChangeGesture();

    // Changes made while the real-time queue is applied are a peer's: never reported.
    f.reports.clear();
    {
        const PluginParameterListener::ScopedQueuedChange fromQueue;
        f.plugin.getParameters()[1]->setValueNotifyingHost (0.9f);
    }
    f.plugin.getParameters()[6]->setValueNotifyingHost (0.6f);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! f.reports.empty(); },
                                            10000));
    ASSERT_EQ (f.reports.size(), 1u);
    EXPECT_EQ (f.reports[0].paramIndex, 6);

    // Detached, it hears nothing.
    f.reports.clear();
    f.listener.detachFromPlugin();
    f.plugin.getParameters()[0]->setValueNotifyingHost (0.4f);
    f.listener.sendPendingUpdates();
    EXPECT_TRUE (f.reports.empty());
}

TEST (PluginParameterListener, OnlyTheEndOfAUsersGestureIsReportedAsAnEdit)
{
    Fixture f;
    int gestureEnds = 0;
    f.listener.setGestureEndSink ([&] {
        // The gesture's values have gone out before it counts as an edit.
        EXPECT_FALSE (f.reports.empty());
        ++gestureEnds;
    });
    auto* parameter = f.plugin.getParameters()[2];

    // Values without a gesture (automation playback) and a peer's gesture inside the queue are not.
    parameter->setValueNotifyingHost (0.3f);
    {
        const PluginParameterListener::ScopedQueuedChange fromQueue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (0.4f);
        parameter->endChangeGesture();
    }
    f.listener.sendPendingUpdates();
    EXPECT_EQ (gestureEnds, 0);

    f.reports.clear();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (0.6f);
    parameter->endChangeGesture();
    EXPECT_EQ (gestureEnds, 1);

    // A gesture that ends on another thread is reported on the message thread.
    f.reports.clear();
    std::thread worker ([parameter] {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (0.8f);
        parameter->endChangeGesture(); });
    worker.join();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return gestureEnds == 2; }, 30000));
}

TEST (MultiplayerSession, HoldsUpTo1023EventsAndDropsSetStateWhenDrained)
{
    PluginHost catalogue;
    SessionAudioEngine engine (catalogue);
    MultiplayerSession session (engine);

    net::MsgSetState state;
    session.handleMessage (state);
    net::MsgBypass bypass;
    bypass.bypassed = true;
    session.handleMessage (bypass);
    EXPECT_EQ (session.getNumWaitingEvents(), 2u);

    const juce::ScopedLock sl (engine.getEngineLock());
    session.applyRealtimeEvents();
    EXPECT_EQ (session.getNumWaitingEvents(), 0u);

    for (int i = 0; i < 1023; ++i)
        session.handleMessage (net::MsgSetParam {});

    EXPECT_EQ (session.getNumWaitingEvents(), 1023u);
    session.handleMessage (net::MsgSetParam {});
    EXPECT_EQ (session.getNumWaitingEvents(), 0u) << "a full ring is applied, not dropped";
}
