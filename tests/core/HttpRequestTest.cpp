/*
 * Checks how an id is encoded for use in a URL path, and how a request reports a success, an HTTP
 * refusal and a failed connection. The request test needs a backend running at backendUrl().
 */
#include "core/HttpRequest.h"
#include "core/NetworkWait.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (HttpRequest, PathSegmentsArePercentEncoded)
{
    struct Case
    {
        juce::String id, expected;
    };

    // Dots are escaped too, so "../" becomes "%2E%2E%2F" and cannot climb the path; "é" gives one
    // escape for each of its two UTF-8 bytes.
    const Case cases[] = {
        { "abc_DEF-123~", "abc_DEF-123~" },
        { "../etc/passwd", "%2E%2E%2Fetc%2Fpasswd" },
        { "a b?c#d&e", "a%20b%3Fc%23d%26e" },
        { juce::String::fromUTF8 ("\xc3\xa9"), "%C3%A9" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lumivard::net::encodePathSegment (c.id), c.expected) << c.id;

    // An id over the limit gives an empty string, just as an empty id does.
    EXPECT_EQ (lumivard::net::encodePathSegment (juce::String::repeatedString ("a", 128)).length(), 128);
    EXPECT_TRUE (lumivard::net::encodePathSegment (juce::String::repeatedString ("a", 129)).isEmpty());
}

TEST (HttpRequest, RealBackendReplyAndRefusedConnection)
{
    // Stays in scope for all three perform() calls below.
    const lumivard::net::ScopedNetworkWaitAllowed blockingCallUnderTest;
    lumivard::net::HttpRequest health;
    health.url = lumivard::test::backendUrl() + "/health";
    const auto reply = health.perform();
    EXPECT_TRUE (reply.hasStream);
    EXPECT_EQ (reply.statusCode, 200);
    EXPECT_TRUE (reply.isSuccess());

    lumivard::net::HttpRequest unauthorised;
    unauthorised.url = lumivard::test::backendUrl() + "/project/x/permissions";
    unauthorised.extraHeaders = lumivard::net::bearerHeaders ("not-a-token", false);
    // A 401 still has a stream: hasStream alone does not mean success.
    const auto refused = unauthorised.perform();
    EXPECT_TRUE (refused.hasStream);
    EXPECT_EQ (refused.statusCode, 401);
    EXPECT_FALSE (refused.isSuccess());

    // Nothing should listen on port 1, so no status arrives and the code stays 0.
    lumivard::net::HttpRequest nowhere;
    nowhere.url = "https://127.0.0.1:1/health";
    nowhere.connectionTimeoutMs = 2000;
    const auto none = nowhere.perform();
    EXPECT_FALSE (none.hasStream);
    EXPECT_EQ (none.statusCode, 0);
}
