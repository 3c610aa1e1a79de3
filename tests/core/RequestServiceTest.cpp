/*
 * Sends HTTP requests to the test backend, mostly through local proxies that delay or withhold
 * replies, and checks how they are delivered, cancelled and classified. PendingRequests hands its
 * replies to callbacks on the message thread, so those tests pump the message loop until the
 * replies are in, whereas perform blocks the thread that calls it. The request service and the
 * network wait handler are shared by the whole process, so a test must let its requests end and
 * put the handler back.
 */
#include "core/NetworkWait.h"
#include "core/PendingRequests.h"
#include "core/RequestService.h"
#include "support/DelayProxy.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace lumivard;

namespace
{
// The base must come without a trailing slash, since the path is appended as it stands.
net::HttpRequest healthRequest (const juce::String& base)
{
    net::HttpRequest request;
    request.url = base + "/health";
    return request;
}

/** Records the network waits of the message thread instead of failing the test. */
struct RecordedWaits
{
    RecordedWaits()
    {
        // The handler captures this, so the object has to stay where it is for as long as it is
        // installed.
        previous = net::setNetworkWaitHandler ([this] (const juce::String& what) { waits.add (what); });
    }

    // Puts back the handler found at construction, so that later tests report their waits as
    // before.
    ~RecordedWaits() { net::setNetworkWaitHandler (previous); }

    juce::StringArray waits;
    net::NetworkWaitHandler previous;
};
} // namespace

TEST (RequestService, RequestsOneAfterTheOtherShareOneConnection)
{
    test::DelayProxy proxy (test::backendUrl(), 5);
    net::PendingRequests requests;
    std::vector<int> statuses;

    // Each request starts from the reply of the one before, as a panel's refreshes do.
    std::function<void()> next = [&] {
        requests.send (healthRequest (proxy.getUrl()), [&] (const net::HttpResponse& response) {
            statuses.push_back (response.statusCode);

            // The fifth reply starts nothing more, which is why the owner is no longer busy at the
            // end.
            if (statuses.size() < 5)
                next();
        });
    };
    next();

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return statuses.size() == 5; }, 30000));
    EXPECT_EQ (statuses, std::vector<int> (5, 200));
    // Five requests over one connection show that it was kept open and reused. A count of 5 would
    // mean that each request had connected anew.
    EXPECT_EQ (proxy.getNumConnections(), 1);
    EXPECT_FALSE (requests.isBusy());
}

TEST (RequestService, RepliesReachTheMessageThreadParsedAndOnlyWhileTheirOwnerLives)
{
    // The delay keeps the first request in flight long enough for its owner to be destroyed before
    // the reply arrives.
    test::DelayProxy proxy (test::backendUrl(), 200);
    int delivered = 0;
    juce::var parsed;
    bool onMessageThread = false;

    {
        net::PendingRequests kept;
        auto gone = std::make_unique<net::PendingRequests>();
        gone->send (healthRequest (proxy.getUrl()), [&] (const net::HttpResponse&) { ++delivered; });
        EXPECT_TRUE (gone->isBusy());
        gone.reset(); // its owner closed before the reply

        kept.sendForJson (healthRequest (proxy.getUrl()), "health", [&] (const net::HttpResponse& response, const juce::var& json) {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            parsed = response.isSuccess() ? json : juce::var();
        });

        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! kept.isBusy(); }, 30000));
    }

    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (parsed.getDynamicObject() != nullptr) << juce::JSON::toString (parsed);
    // Destroying the owner does not prove that its request has ended. The test waits until the
    // service has none active and then pumps a little longer, so a callback still queued would run
    // and be counted.
    ASSERT_TRUE (test::runMessageLoopUntil ([] { return net::RequestService::getInstance().getNumActive() == 0; }, 30000));
    test::pumpMessages (50);
    EXPECT_EQ (delivered, 0);
}

TEST (RequestService, ACancellerBreaksOffABlockingRequestOnAWorker)
{
    // Four seconds each way: uncancelled, the request would succeed long after the cancel.
    test::DelayProxy proxy (test::backendUrl(), 4000);
    net::RequestCanceller canceller;
    std::atomic<bool> done { false };
    net::HttpResponse outcome;
    // Set to true beforehand, so the false expected below must come from the result of perform and
    // not from the initial value.
    outcome.hasStream = true;

    std::thread worker ([&] {
        outcome = healthRequest (proxy.getUrl()).perform (&canceller);
        done = true;
    });

    // Cancelling waits until the request is active. An earlier cancel would test a request that
    // never starts, which is the last check of this test.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return net::RequestService::getInstance().getNumActive() > 0; }, 10000));
    canceller.cancel();
    // The limit of 3 s is shorter than the 4 s delay in one direction, so a reply cannot be what
    // ends the request in time.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return done.load(); }, 3000));
    worker.join();

    EXPECT_FALSE (outcome.hasStream);
    EXPECT_FALSE (healthRequest (test::backendUrl()).perform (&canceller).hasStream) << "a cancelled canceller starts nothing";
}

TEST (RequestService, AWaitOnTheMessageThreadIsReportedUnlessAFixtureAllowsIt)
{
    RecordedWaits recorded;
    auto refused = healthRequest ("http://127.0.0.1:1");
    refused.connectionTimeoutMs = 2000;

    // perform blocks the calling thread, here the message thread, so the wait is recorded even
    // though the connection fails.
    EXPECT_FALSE (refused.perform().hasStream);
    ASSERT_EQ (recorded.waits.size(), 1);
    EXPECT_EQ (recorded.waits[0], "GET http://127.0.0.1:1/health");

    {
        net::ScopedNetworkWaitAllowed fixture;
        refused.perform();
    }

    // Joining the worker first means that its request is over when the count is read.
    std::thread ([&] { refused.perform(); }).join();
    EXPECT_EQ (recorded.waits.size(), 1) << "neither an allowed wait nor a worker's counts";
}

// Fault: the connect time-out also bounded the wait for the reply, so a server that took 10 s to
// answer failed as "Login failed." or "Failed to create project." though it had answered, and a
// failure said nothing of what happened. Now the two waits are apart and each outcome is told.
TEST (RequestService, EachOutcomeIsToldApartAndASlowReplyIsWaitedFor)
{
    test::DelayProxy blackHole (test::backendUrl(), 0), slow (test::backendUrl(), 0);
    blackHole.setMode (test::DelayProxy::Mode::blackHole);
    // 12 s lies between the two default waits: longer than the 10 s for connecting and shorter
    // than the 30 s for the reply. The request succeeds only if the reply has a limit of its own.
    constexpr int slowReplyMs = 12000;
    slow.setMode (test::DelayProxy::Mode::slowReplies, slowReplyMs);

    struct Case
    {
        const char* name;
        net::HttpRequest request;
        net::RequestFailure failure;
        int status;
        juce::String told;
    };

    auto refused = healthRequest ("https://127.0.0.1:1");
    auto unanswered = healthRequest (blackHole.getUrl());
    unanswered.connectionTimeoutMs = 1000;
    auto slowButWaitedFor = healthRequest (slow.getUrl()); // the default waits: 10 s to connect, 30 s for the reply
    auto slowerThanItsWait = healthRequest (slow.getUrl());
    // 2 s is less than the 12 s the proxy takes, so the connection is made but the reply comes too
    // late: noReply, not noConnection.
    slowerThanItsWait.replyTimeoutMs = 2000;
    auto refusedByTheServer = healthRequest (test::backendUrl());
    // An error status is still a reply, so failure stays none and the 401 with its text tells what
    // went wrong.
    refusedByTheServer.url = test::backendUrl() + "/project";

    const Case cases[] = {
        { "nothing listens", refused, net::RequestFailure::noConnection, 0, "Could not connect to the server." },
        { "the handshake is never answered", unanswered, net::RequestFailure::noConnection, 0, "Could not connect to the server." },
        { "a reply after 12 s", slowButWaitedFor, net::RequestFailure::none, 200, {} },
        { "a reply later than the request waits", slowerThanItsWait, net::RequestFailure::noReply, 0, "The server did not answer in time." },
        { "the server's own error", refusedByTheServer, net::RequestFailure::none, 401, "Unauthorized" },
    };

    net::PendingRequests requests;
    // An empty optional marks a request whose callback never ran, which a default response could
    // not show.
    std::vector<std::optional<net::HttpResponse>> outcomes (std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
        requests.send (cases[i].request, [&outcomes, i] (const net::HttpResponse& response) { outcomes[i] = response; });

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! requests.isBusy(); }, 120000));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        ASSERT_TRUE (outcomes[i].has_value());
        EXPECT_EQ (outcomes[i]->failure, cases[i].failure);
        EXPECT_EQ (outcomes[i]->statusCode, cases[i].status);
        EXPECT_EQ (net::describeFailure (*outcomes[i]), cases[i].told);
    }

    // A request called off is told apart from a failure of the server.
    net::RequestCanceller canceller;
    // Cancelled before perform is called, so the outcome must be cancelled although the backend
    // could have answered.
    canceller.cancel();
    const auto calledOff = healthRequest (test::backendUrl()).perform (&canceller);
    EXPECT_EQ (calledOff.failure, net::RequestFailure::cancelled);
}
