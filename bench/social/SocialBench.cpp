#include "core/BackendAddress.h"
#include "social/ChatPanel.h"
#include "support/BenchSetup.h"
#include "support/DelayProxy.h"
#include "support/StallMonitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
constexpr int messageCount = 500;
constexpr int waitLimitMs = 10000;

juce::var readSetup() { return lumivard::test::readBenchSetup(); }

/** Runs the message loop until the condition holds; false when the limit passed first. */
bool pumpUntil (const std::function<bool()>& condition, int limitMs = waitLimitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

bool hasMessage (const ChatPanel& panel, const juce::String& text)
{
    const auto& messages = panel.getMessages();
    return ! messages.isEmpty() && messages.getLast().message == text;
}
} // namespace

// One chat message from one client to the other through the development backend: from the Send
// of the first panel to the message in the second panel, both on this process's message thread.
static void BM_ChatMessage (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto setup = readSetup();

    if (setup.getDynamicObject() == nullptr)
    {
        state.SkipWithError ("no setup (LUMIVARD_BENCH_SETUP)");
        return;
    }

    const auto url = setup["url"].toString();
    BackendAddress::setProvider ([url] { return url; });
    const auto a = setup["ours"]["a"], b = setup["ours"]["b"];

    ChatPanel sender, receiver;
    sender.setSize (360, 600);
    receiver.setSize (360, 600);
    sender.setAuth (a["token"].toString(), a["userId"].toString());
    receiver.setAuth (b["token"].toString(), b["userId"].toString());

    if (! pumpUntil ([&] { return sender.isNamespaceJoined() && receiver.isNamespaceJoined() && sender.getFriends().size() == 1; }))
    {
        state.SkipWithError ("the chat clients did not connect");
        return;
    }

    sender.selectFriend (0);
    std::vector<double> times;
    times.reserve (messageCount);

    // The exchange runs inside the message loop as the app runs it, which sleeps until an event
    // arrives (a loop that polls with sleeps would add up to a millisecond to every message):
    // each arrival in the receiving panel sends the next message.
    for (auto _ : state)
    {
        times.clear();
        int sent = 0;
        juce::String waitingFor;
        auto started = std::chrono::steady_clock::now();
        const auto timedOut = std::make_shared<bool> (false);

        const auto sendNext = [&] {
            waitingFor = "message " + juce::String (sent++);
            started = std::chrono::steady_clock::now();
            sender.getMessageInput().setText (waitingFor);
            sender.sendCurrentMessage();
        };

        receiver.setOnMessageReceivedCallback ([&] {
            if (waitingFor.isEmpty() || ! hasMessage (receiver, waitingFor))
                return;

            times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - started).count());
            waitingFor.clear();

            if (sent == messageCount)
                juce::MessageManager::getInstance()->stopDispatchLoop();
            else
                juce::MessageManager::callAsync (sendNext);
        });

        juce::Timer::callAfterDelay (waitLimitMs * 10, [timedOut] {
            *timedOut = true;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        juce::MessageManager::callAsync (sendNext);
        juce::MessageManager::getInstance()->runDispatchLoop();
        receiver.setOnMessageReceivedCallback ({});

        if (*timedOut || (int) times.size() != messageCount)
        {
            state.SkipWithError ("a message did not arrive");
            return;
        }
    }

    std::sort (times.begin(), times.end());
    const auto pick = [&times] (double q) { return times[std::min (times.size() - 1, (size_t) (q * (double) times.size()))]; };
    state.counters["p50_us"] = pick (0.5);
    state.counters["p99_us"] = pick (0.99);
}
BENCHMARK (BM_ChatMessage)->Iterations (1)->Unit (benchmark::kMillisecond);

// A click on a friend in the chat behind a server 150 ms away (a proxy holds every byte 75 ms each
// way): the longest time the message thread went without running a 10 ms timer from the click
// until the history is shown and the room joined (500 ms after the click).
static void BM_ChatRowClickStall (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto setup = readSetup();

    if (setup.getDynamicObject() == nullptr)
    {
        state.SkipWithError ("no setup (LUMIVARD_BENCH_SETUP)");
        return;
    }

    lumivard::test::DelayProxy proxy (setup["url"].toString(), 75);
    const auto url = proxy.getUrl();
    BackendAddress::setProvider ([url] { return url; });
    const auto a = setup["ours"]["a"];

    ChatPanel panel;
    panel.setSize (360, 600);
    panel.setAuth (a["token"].toString(), a["userId"].toString());

    if (! pumpUntil ([&] { return panel.isNamespaceJoined() && panel.getFriends().size() == 1; }))
    {
        state.SkipWithError ("the chat client did not connect");
        return;
    }

    lumivard::test::StallMonitor monitor;
    double longest = 0.0;

    for (auto _ : state)
    {
        panel.showListView();
        auto& list = panel.getFriendsListBox();
        auto* row = list.getComponentAt (list.getRowPosition (0, true).getCentre());

        if (row == nullptr)
        {
            state.SkipWithError ("no row to click");
            return;
        }

        const auto centre = row->getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, row, row, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
        monitor.reset();
        row->mouseDown (click);
        row->mouseUp (click);
        const auto clicked = juce::Time::getMillisecondCounter();

        if (! pumpUntil ([&] { return ! panel.isLoadingHistory() && juce::Time::getMillisecondCounter() - clicked > 1200; }))
        {
            state.SkipWithError ("the history did not arrive");
            return;
        }

        longest = std::max (longest, monitor.getLongestStallMs());
    }

    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK (BM_ChatRowClickStall)->Iterations (5)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
