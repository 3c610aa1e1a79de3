/*
 * Checks how project requests are built, sent and read back, and how background posting logs its
 * results and shuts down. Create and permission requests are built by ProjectRequests, sent
 * through a request service while the test runs the message loop, and handed back to
 * ProjectRequests to be read. Activity and snapshot posts go through BackgroundTasks instead, so a
 * test waits for idle before it looks at the log or at what the backend stored. Some tests use a
 * backend and freshly registered users, others a canned server or a socket that stays silent.
 */
#include "app/ProjectRequests.h"
#include "app/ServerConfig.h"
#include "core/PendingRequests.h"
#include "support/BackendFixtures.h"
#include "support/CannedHttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using namespace lumivard::test;

namespace
{
// Collects log lines while it is in scope. It installs itself as JUCE's one current logger, so two
// of these must not overlap: the first to be destroyed would clear the logger for both.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        // Log messages can come from worker threads while the test reads, so both sides take the
        // lock.
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    // Returns a copy made under the lock, so the caller can search it while more lines arrive.
    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return lines;
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** A request sent as the workspace sends it, through the request service, and its reply with the
    body parsed on the worker. */
std::pair<lumivard::net::HttpResponse, juce::var> sendAndWait (lumivard::net::HttpRequest request)
{
    lumivard::net::PendingRequests requests;
    std::optional<std::pair<lumivard::net::HttpResponse, juce::var>> reply;
    // The callback fills the optional, and running the message loop below lets it be delivered.
    // After 60 seconds without a reply the expectation fails and the caller gets a default
    // response with a void body, so the optional is not read while empty.
    requests.sendForJson (std::move (request), "a project reply", [&] (const lumivard::net::HttpResponse& r, const juce::var& json) { reply.emplace (r, json); });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return reply.has_value(); }, 60000));
    return reply.value_or (std::pair<lumivard::net::HttpResponse, juce::var> {});
}

ProjectRequests::CreateResult createProject (const juce::String& baseUrl, const juce::String& token, const juce::String& name)
{
    const auto [response, json] = sendAndWait (ProjectRequests::makeCreateRequest (baseUrl, token, name));
    return ProjectRequests::readCreateReply (response, json, name);
}

juce::var fetchPermissions (const juce::String& baseUrl, const juce::String& token, const juce::String& projectId)
{
    auto request = ProjectRequests::makePermissionsRequest (baseUrl, token, projectId);

    // An empty URL means the request could not be built, so nothing is sent and the result is
    // void, the same as for a refused request.
    if (request.url.isEmpty())
        return {};

    const auto [response, json] = sendAndWait (std::move (request));
    return ProjectRequests::readPermissions (response, json);
}

// Reads straight from the backend on the calling thread, bypassing the code under test. A body
// that does not parse gives a void value of size 0, which the callers' size assertions catch.
juce::var getJson (const juce::String& path, const juce::String& token)
{
    lumivard::net::HttpRequest request;
    request.url = backendUrl() + path;
    request.extraHeaders = lumivard::net::bearerHeaders (token, false);
    return juce::JSON::parse (request.perform().body);
}
} // namespace

TEST (ProjectRequests, CreateAndPermissionsAgainstTheBackend)
{
    const auto user = registerAndSignIn ("proj");
    const auto created = createProject (backendUrl(), user.token, "Night Drive");
    ASSERT_EQ (created.outcome, ProjectRequests::CreateResult::Outcome::created) << created.body;
    EXPECT_EQ (created.status, 201);
    EXPECT_EQ (created.name, "Night Drive");
    EXPECT_FALSE (created.id.isEmpty());

    const auto permissions = fetchPermissions (backendUrl(), user.token, created.id);
    ASSERT_TRUE (permissions.isArray());
    ASSERT_EQ (permissions.size(), 1);
    EXPECT_EQ (permissions[0]["role"].toString(), "owner");
    EXPECT_EQ (permissions[0]["userId"].toString(), user.userId);

    // A stranger is refused (403) and a bad token too (401): both read as "no list".
    const auto stranger = registerAndSignIn ("stranger");
    EXPECT_TRUE (fetchPermissions (backendUrl(), stranger.token, created.id).isVoid());
    EXPECT_TRUE (fetchPermissions (backendUrl(), "bad", created.id).isVoid());
    // An id of 200 characters is over the length that projectPath accepts; it also has to read as
    // no list.
    EXPECT_TRUE (fetchPermissions (backendUrl(), user.token, juce::String::repeatedString ("a", 200)).isVoid());

    // The server's message replaces the default failure text.
    const auto refused = createProject (backendUrl(), "bad", "X");
    EXPECT_EQ (refused.outcome, ProjectRequests::CreateResult::Outcome::failed);
    EXPECT_EQ (refused.status, 401);
    EXPECT_EQ (refused.message, "Unauthorized");

    const auto unreachable = createProject ("https://127.0.0.1:1", user.token, "X");
    EXPECT_EQ (unreachable.message, "Failed to create project: Could not connect to the server.");
    // A failed connection is certain not to have created a project, which the result reports apart
    // from the error text.
    EXPECT_FALSE (unreachable.mayHaveBeenCreated) << "nothing reached a server";
}

TEST (ProjectRequests, ActivityEntriesArriveInOrderAndOnlyTwoHundredsLogSuccess)
{
    // Declared before the tasks so that it is destroyed after them and still receives what they
    // log while ending.
    LogCapture log;
    const auto user = registerAndSignIn ("act");
    const auto project = createProject (backendUrl(), user.token, "Log");
    ASSERT_FALSE (project.id.isEmpty());

    BackgroundTasks tasks;
    juce::Array<juce::var> pending;
    auto meta = new juce::DynamicObject();
    meta->setProperty ("k", 1);
    pending.add (ProjectRequests::makePendingActivity ("pattern_created", "Created pattern: Pattern2", juce::var (meta), 1740819600000));
    // A pending item that is not an entry object is skipped without stopping the ones after it:
    // three items go in and two arrive.
    pending.add (juce::var ("not an entry"));
    pending.add (ProjectRequests::makePendingActivity ("pattern_deleted", {}, juce::var ("text metadata is dropped"), 1740819600001));
    ProjectRequests::postPendingActivities (tasks, backendUrl(), user.token, project.id, pending);
    ASSERT_TRUE (tasks.waitUntilIdle (10000));

    // The bytes e2 86 92 are an arrow in UTF-8, so this checks that non-ASCII text survives the
    // round trip. The space after them also ends the hex escape; a B directly behind it would be
    // read as another hex digit.
    ProjectRequests::postActivity (tasks, backendUrl(), user.token, project.id, "marker_deleted", juce::String::fromUTF8 ("Deleted region: Verse \xe2\x86\x92 B"), {});
    // Waiting between the posts fixes their order, which the newest-first checks below depend on.
    ASSERT_TRUE (tasks.waitUntilIdle (10000));
    ProjectRequests::postSnapshot (tasks, backendUrl(), user.token, project.id, "Auto-snapshot on save");
    ASSERT_TRUE (tasks.waitUntilIdle (10000));

    const auto entries = getJson ("/project/" + project.id + "/activity?limit=50", user.token);
    ASSERT_EQ (entries.size(), 3);
    // Newest first.
    EXPECT_EQ (entries[0]["actionType"].toString(), "marker_deleted");
    EXPECT_EQ (entries[0]["description"].toString(), juce::String::fromUTF8 ("Deleted region: Verse \xe2\x86\x92 B"));
    EXPECT_EQ (entries[1]["actionType"].toString(), "pattern_deleted");
    EXPECT_EQ (entries[2]["actionType"].toString(), "pattern_created");
    EXPECT_EQ (entries[2]["metadata"]["k"].toString(), "1");

    const auto snapshots = getJson ("/project/" + project.id + "/snapshots", user.token);
    ASSERT_EQ (snapshots.size(), 1);
    EXPECT_EQ (snapshots[0]["description"].toString(), "Auto-snapshot on save");

    // A non-member's posts are refused with 403 and logged as failures with the status.
    const auto stranger = registerAndSignIn ("outsider");
    ProjectRequests::postActivity (tasks, backendUrl(), stranger.token, project.id, "note_added", "x", {});
    ProjectRequests::postSnapshot (tasks, backendUrl(), stranger.token, project.id, {});
    ASSERT_TRUE (tasks.waitUntilIdle (10000));

    const auto lines = log.get();
    EXPECT_TRUE (lines.contains ("Synced pending activity: pattern_created - Created pattern: Pattern2"));
    EXPECT_TRUE (lines.contains ("Synced pending activity: pattern_deleted - "));
    EXPECT_TRUE (lines.contains ("All pending activities synced"));
    EXPECT_TRUE (lines.contains ("Auto-snapshot created successfully"));
    EXPECT_TRUE (lines.contains ("Failed to log activity: note_added (status 403)"));
    EXPECT_TRUE (lines.contains ("Failed to create auto-snapshot (non-critical) (status 403)"));
    // The bearer token must show up neither in the client's log nor in the backend's request log.
    EXPECT_FALSE (lines.joinIntoString ("\n").contains (user.token));
    EXPECT_FALSE (backendRequestLog().contains (user.token));
}

// Regression: a reply nested 200 000 levels deep overflowed the stack in JUCE's parser.
TEST (ProjectRequests, ADeepReplyIsRefusedWithOneLogLine)
{
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    CannedHttpServer server (200, deep);
    LogCapture log;

    const auto permissions = fetchPermissions (server.getUrl(), "t", "p1");
    // A 200 reply whose body is refused reads as an empty array, unlike the void value for a 401
    // or 403.
    ASSERT_TRUE (permissions.isArray());
    EXPECT_EQ (permissions.size(), 0);

    const auto lines = log.get();
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "JSON from a project reply refused: nested deeper than 512 levels"), 1);

    // A well-formed reply still reads.
    CannedHttpServer normal (200, "[{\"userId\": \"u1\"}]");
    EXPECT_EQ (fetchPermissions (normal.getUrl(), "t", "p1").size(), 1);
}

TEST (ProjectRequests, PendingEntryFormAndBodyOrder)
{
    auto entry = ProjectRequests::makePendingActivity ("pattern_created", "Created pattern: Pattern2", {}, 1740819600000);
    // Comparing the text pins the property order too, and shows that void metadata is left out
    // instead of being written as null.
    EXPECT_EQ (juce::JSON::toString (entry, true),
               "{\"actionType\": \"pattern_created\", \"description\": \"Created pattern: Pattern2\", \"timestamp\": 1740819600000}");

    juce::Array<juce::var> list { 1, 2 };
    EXPECT_EQ (juce::JSON::toString (ProjectRequests::makeActivityBody ("a", {}, list), true),
               "{\"actionType\": \"a\", \"metadata\": [1, 2]}");

    // The slash and the space are escaped, so the id "a/b c" stays one path segment. An id of 129
    // characters gives an empty path.
    EXPECT_EQ (ProjectRequests::projectPath ("https://h", "a/b c", "/activity"), "https://h/project/a%2Fb%20c/activity");
    EXPECT_TRUE (ProjectRequests::projectPath ("https://h", juce::String::repeatedString ("x", 129), "/activity").isEmpty());
}

TEST (BackgroundTasks, ShutdownBreaksOffRequestsThatHangAndRefusesNewOnes)
{
    // A listener that accepts connections and never answers.
    juce::StreamingSocket silent;
    int port = 0;
    // Starts at a random port from 30000 to 49999 and counts up until one can be bound, so a port
    // already in use does not fail the test.
    for (int candidate = 30000 + juce::Random::getSystemRandom().nextInt (20000); port == 0; ++candidate)
        if (silent.createListener (candidate, "127.0.0.1"))
            port = candidate;

    BackgroundTasks tasks;
    std::atomic<int> finished { 0 };
    // Starts as true so that the false expected at the end can only come from a request that ran
    // and got no stream.
    std::atomic<bool> gotStream { true };

    for (int i = 0; i < 3; ++i)
    {
        tasks.launch ([port, &finished, &gotStream] (lumivard::net::RequestCanceller& canceller) {
            lumivard::net::HttpRequest request;
            request.url = "http://127.0.0.1:" + juce::String (port) + "/never";
            // Far longer than the 3 seconds given to shutdown, so the requests can't end in time
            // by this timeout and have to be cancelled.
            request.connectionTimeoutMs = 60000;
            gotStream = request.perform (&canceller).hasStream;
            ++finished;
        });
    }

    // Gives the three requests time to start and block on the silent listener before they are
    // counted and broken off.
    juce::Thread::sleep (300);
    EXPECT_EQ (tasks.getNumRunning(), 3);
    EXPECT_TRUE (tasks.shutdown (3000));
    EXPECT_EQ (finished.load(), 3);
    EXPECT_FALSE (gotStream.load());
    // After shutdown a launch returns false, which tells the caller that the task was not
    // accepted.
    EXPECT_FALSE (tasks.launch ([] (lumivard::net::RequestCanceller&) {}));
}
