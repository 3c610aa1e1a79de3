#include "SyncTestSupport.h"
#include "support/DelayProxy.h"
#include "support/OwnBackend.h"
#include "sync/BackendEndpoint.h"
#include "sync/SocketIOClient.h"
#include "sync/WebSocketClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using lumivard::net::BackendEndpoint;
using lumivard::net::SocketIOClient;
using lumivard::net::WebSocketClient;

namespace
{
/** What a connection's worker reported, safe to read from the test thread. */
struct Recorder
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
    std::string error, closeReason;
    int closeCode = 0;
    bool opened = false, ended = false;

    template <typename Condition>
    bool waitFor (Condition condition, int ms = 10000)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (ms), [&] { return condition(); });
    }

    bool hasTextStartingWith (const std::string& prefix)
    {
        for (const auto& t : texts)
            if (t.rfind (prefix, 0) == 0)
                return true;
        return false;
    }

    SocketIOClient::Handlers handlers()
    {
        SocketIOClient::Handlers h;
        h.onOpen = [this] { update ([this] { opened = true; }); };
        h.onText = [this] (std::string&& text) { update ([this, &text] { texts.push_back (std::move (text)); }); };
        h.onClose = [this] (int code, const std::string& reason) { update ([&] { closeCode = code; closeReason = reason; ended = true; }); };
        h.onError = [this] (const std::string& e) { update ([&] { error = e; ended = true; }); };
        return h;
    }

    WebSocketClient::Handlers wsHandlers()
    {
        const auto h = handlers();
        return { h.onOpen, h.onText, h.onClose, h.onError };
    }

    template <typename Change>
    void update (Change change)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            change();
        }
        changed.notify_all();
    }
};

std::string eventFrame (const juce::String& event, const juce::var& data)
{
    juce::Array<juce::var> packet { event, data };
    return ("42/sync," + juce::JSON::toString (juce::var (packet), false, 15)).toStdString();
}

juce::var userIdObject (const juce::String& id)
{
    auto o = std::make_unique<juce::DynamicObject>();
    o->setProperty ("userId", id);
    return juce::var (o.release());
}
} // namespace

TEST (SocketIOClient, JoinsWithTheTokenAndExchangesEvents)
{
    const auto user = lumivard::test::registerAndSignIn ("layer");
    const auto endpoint = BackendEndpoint::fromUrl (lumivard::test::backendUrl());
    Recorder recorder;
    SocketIOClient client (endpoint.host.toStdString(), endpoint.port, "/sync", user.token.toStdString(), recorder.handlers());

    EXPECT_FALSE (client.sendPacket (eventFrame ("registerUser", userIdObject (user.userId)))) << "nothing is sent before the join";
    ASSERT_TRUE (client.start());
    ASSERT_TRUE (recorder.waitFor ([&] { return recorder.hasTextStartingWith ("40/sync,"); })) << recorder.error;
    EXPECT_TRUE (client.isJoined());
    EXPECT_TRUE (recorder.hasTextStartingWith ("0{"));
    EXPECT_GE (client.getServerMaxPayload(), lumivard::net::FrameLimits::liveShareFrameBytes) << "room for the largest live-share document";

    ASSERT_TRUE (client.sendPacket (eventFrame ("registerUser", userIdObject (user.userId))));
    ASSERT_TRUE (recorder.waitFor ([&] { return recorder.hasTextStartingWith ("42/sync,[\"registerUser\""); }));

    std::lock_guard<std::mutex> guard (recorder.lock);
    for (const auto& t : recorder.texts)
        if (t.rfind ("42/sync,", 0) == 0)
        {
            EXPECT_EQ (juce::JSON::parse (juce::String (t.substr (8)))[1].getProperty ("status", {}).toString(), "ok");
        }
}

// The server parses a "/sync" frame only within its value count; the client counts values as the
// server does and does not send a frame the server would drop unread.
TEST (SocketIOClient, ASyncFrameIsSentOnlyWithinTheValuesTheServerTakes)
{
    using lumivard::net::FrameLimits::countValues;
    using lumivard::net::FrameLimits::liveShareFrameValues;
    EXPECT_EQ (countValues ("7"), 1u);
    EXPECT_EQ (countValues (R"(["a",{"b":[1,2]}])"), 6u);
    EXPECT_EQ (countValues (R"(["[{,\"]",{}])"), 4u) << "nothing inside a text counts, an escaped quote included";

    const auto user = lumivard::test::registerAndSignIn ("counter");
    const auto endpoint = BackendEndpoint::fromUrl (lumivard::test::backendUrl());
    Recorder recorder;
    SocketIOClient client (endpoint.host.toStdString(), endpoint.port, "/sync", user.token.toStdString(), recorder.handlers(),
                           lumivard::net::FrameLimits::liveShareFrameBytes);
    ASSERT_TRUE (client.start());
    ASSERT_TRUE (recorder.waitFor ([&] { return recorder.hasTextStartingWith ("40/sync,"); })) << recorder.error;

    // A share of exactly as many values as the server takes (it is refused for want of a
    // recipient, after parsing), and one of a single value more.
    const auto shareOf = [] (std::size_t values) {
        const std::string head = R"(42/sync,["shareProject",{"projectData":[)";
        const auto zeros = values - countValues (R"(["shareProject",{"projectData":[0]}])") + 1;
        std::string frame = head + "0";
        for (std::size_t i = 1; i < zeros; ++i)
            frame += ",0";
        return frame + "]}]";
    };
    ASSERT_FALSE (client.sendPacket (shareOf (liveShareFrameValues + 1)));
    ASSERT_TRUE (client.sendPacket (shareOf (liveShareFrameValues)));
    ASSERT_TRUE (recorder.waitFor ([&] { return recorder.hasTextStartingWith ("42/sync,[\"shareProjectError\""); }, 60000));
    std::lock_guard<std::mutex> guard (recorder.lock);
    for (const auto& t : recorder.texts)
    {
        if (t.rfind ("42/sync,[\"shareProjectError\"", 0) == 0)
        {
            EXPECT_NE (t.find ("A share needs a recipient."), std::string::npos) << t;
        }
    }
    EXPECT_FALSE (recorder.ended) << recorder.error << recorder.closeReason;
}

TEST (SocketIOClient, AWrongTokenIsRefusedAndEndsTheConnection)
{
    const auto endpoint = BackendEndpoint::fromUrl (lumivard::test::backendUrl());
    Recorder recorder;
    SocketIOClient client (endpoint.host.toStdString(), endpoint.port, "/sync", std::string (64, 'f'), recorder.handlers());
    ASSERT_TRUE (client.start());
    ASSERT_TRUE (recorder.waitFor ([&] { return recorder.ended; }));
    EXPECT_NE (recorder.closeReason.find ("Unauthorized"), std::string::npos) << recorder.closeReason << recorder.error;
    EXPECT_FALSE (client.isJoined());
}

TEST (SocketIOClient, PongsOnItsOwnThreadAndSurvivesPingTimeouts)
{
    const lumivard::test::OwnBackend backend (lumivard::test::OwnBackend::quickPings);
    ASSERT_TRUE (backend.isRunning());
    const auto user = lumivard::test::registerAndSignIn ("pinger");
    const auto endpoint = BackendEndpoint::fromUrl (lumivard::test::backendUrl());
    Recorder recorder;
    SocketIOClient client (endpoint.host.toStdString(), endpoint.port, "/sync", user.token.toStdString(), recorder.handlers());
    ASSERT_TRUE (client.start());
    ASSERT_TRUE (recorder.waitFor ([&] { return recorder.hasTextStartingWith ("40/sync"); }));

    // Longer than the backend's ping interval and time-out together: it pings every second and
    // waits 2 s for the answer, which no thread of the test gives.
    std::this_thread::sleep_for (std::chrono::milliseconds (4000));
    EXPECT_TRUE (client.isJoined());
    EXPECT_TRUE (client.sendPacket (eventFrame ("registerUser", userIdObject (user.userId))));
    EXPECT_TRUE (recorder.waitFor ([&] { return recorder.hasTextStartingWith ("42/sync,[\"registerUser\""); }));
    std::lock_guard<std::mutex> guard (recorder.lock);
    EXPECT_FALSE (recorder.ended) << recorder.error << recorder.closeReason;
}

TEST (WebSocketClient, RefusesCertificatesThatDoNotVerify)
{
    struct Case
    {
        const char* kind;
        const char* why;
    };

    for (const auto& c : { Case { "wrong-name", "IP address mismatch" }, Case { "untrusted", "self-signed certificate" } })
    {
        lumivard::test::RefusedTlsServer server (c.kind);
        ASSERT_TRUE (server.isRunning()) << c.kind;

        Recorder recorder;
        WebSocketClient client (server.getHost().toStdString(), server.getPort(), "/", recorder.wsHandlers());
        ASSERT_TRUE (client.start());
        ASSERT_TRUE (recorder.waitFor ([&] { return recorder.ended; })) << c.kind;
        EXPECT_FALSE (recorder.opened) << c.kind;
        EXPECT_NE (recorder.error.find ("certificate verification failed"), std::string::npos) << recorder.error;
        EXPECT_NE (recorder.error.find (c.why), std::string::npos) << recorder.error;
    }
}

TEST (WebSocketClient, StopsFromAnotherThreadWhileConnectingOrSending)
{
    const auto user = lumivard::test::registerAndSignIn ("stopper");
    const auto endpoint = BackendEndpoint::fromUrl (lumivard::test::backendUrl());

    // During resolve, connect and the TLS handshake, at varying moments.
    for (int i = 0; i < 12; ++i)
    {
        Recorder recorder;
        WebSocketClient client (endpoint.host.toStdString(), endpoint.port, SocketIOClient::socketIoPath, recorder.wsHandlers());
        ASSERT_TRUE (client.start());
        std::thread stopper ([&client, i] {
            std::this_thread::sleep_for (std::chrono::microseconds (i * 700));
            client.stop();
        });
        stopper.join();
        EXPECT_FALSE (client.isRunning());
        EXPECT_FALSE (client.send ("3"));
    }

    // While another thread keeps sending.
    Recorder recorder;
    SocketIOClient client (endpoint.host.toStdString(), endpoint.port, "/sync", user.token.toStdString(), recorder.handlers());
    ASSERT_TRUE (client.start());
    ASSERT_TRUE (recorder.waitFor ([&] { return client.isJoined(); }, 30000));

    std::atomic<int> sent { 0 };
    std::thread sender ([&] {
        for (int n = 0; n < 20000; ++n)
            if (client.sendPacket (eventFrame ("cursorPosition", userIdObject (user.userId))))
                ++sent;
    });
    // The stop comes once the sender is sending: on a busy machine its thread may start late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (sent.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::thread stopper ([&] { client.stop(); });
    stopper.join();
    sender.join();
    EXPECT_GT (sent.load(), 0);
    EXPECT_FALSE (client.isRunning());
    EXPECT_FALSE (client.sendPacket ("42/sync,[\"late\"]"));
}

// Fault: closing a socket on the message thread (a panel closed, a sign-out, another project)
// waited there for the server's answer to the closing handshake, up to 2.5 s. Behind a server
// 600 ms away each way that answer takes over a second; the message thread does not wait for it,
// and no handler runs after the stop.
TEST (WebSocketClient, StoppingOnTheMessageThreadDoesNotWaitForTheClosingHandshake)
{
#if defined(__SANITIZE_THREAD__)
    // The race checker slows every step tenfold: a stop's time there says nothing of the handshake.
    GTEST_SKIP() << "timed only without the race checker";
#endif
    const auto user = lumivard::test::registerAndSignIn ("closer");
    lumivard::test::DelayProxy far (lumivard::test::backendUrl(), 600);
    const auto endpoint = BackendEndpoint::fromUrl (far.getUrl());

    Recorder recorder;
    auto client = std::make_unique<SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/sync", user.token.toStdString(), recorder.handlers());
    ASSERT_TRUE (client->start());
    ASSERT_TRUE (recorder.waitFor ([&] { return client->isJoined(); }, 30000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    client->stop();
    client.reset();
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - before;

    // A bound far above a healthy stop and below the round trip the handshake needs.
    EXPECT_LT (stopMs, 900.0);
    std::lock_guard<std::mutex> guard (recorder.lock);
    EXPECT_FALSE (recorder.ended) << "no handler after the stop";
}
