/*
 * Feeds hand-written frames to the static readers of the sync, event and Socket.IO sockets and
 * checks what comes out. One test pairs a too deeply nested frame with a normal one for each
 * reader, the other checks the limits put on the numbers in a server's opening packet. No
 * connection is opened.
 */
#include "support/LogCapture.h"
#include "sync/EventSocket.h"
#include "sync/SocketIOClient.h"
#include "sync/SyncConnection.h"

#include <gtest/gtest.h>

namespace
{
// The brackets balance, so the text is valid JSON and depth is the sole reason to refuse it.
const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
} // namespace

// Regression: a frame nested 200 000 levels deep overflowed the stack in JUCE's parser. Each reader
// of peer and server frames drops it with one log line and reads the next frame as before.
TEST (SocketFrames, DeepFramesAreDroppedAndNormalOnesStillRead)
{
    struct Case
    {
        const char* source;
        std::function<bool (const juce::String& frame)> read; // true when an event came out
        juce::String deepFrame, normalFrame;
    };

    // Sync events come in two shapes, a Socket.IO array after "42/sync," and a plain object, and
    // both are covered. The last reader yields no event, so its refusal reason stands in for one:
    // the text "bad token" can appear there only if the JSON was parsed.
    const Case cases[] = {
        { "a sync socket frame", [] (const juce::String& f) { juce::String n; juce::var d; return SyncConnection::unwrapEvent (f, n, d) && n == "clipUpdate"; },
          "42/sync,[\"clipUpdate\"," + deep + "]", "42/sync,[\"clipUpdate\",{\"a\":1}]" },
        { "a sync socket frame", [] (const juce::String& f) { juce::String n; juce::var d; return SyncConnection::unwrapEvent (f, n, d) && n == "clipUpdate"; },
          "{\"event\":\"clipUpdate\",\"data\":" + deep + "}", "{\"event\":\"clipUpdate\",\"data\":1}" },
        { "an event socket frame", [] (const juce::String& f) { juce::String n; juce::var d; return lumivard::net::EventSocket::readFrame (f.toStdString(), n, d) && n == "notification"; },
          "{\"event\":\"notification\",\"data\":" + deep + "}", "{\"event\":\"notification\",\"data\":{}}" },
        { "a Socket.IO frame", [] (const juce::String& f) { return lumivard::net::SocketIOClient::classify (f.toStdString(), "/sync").reason == "namespace refused by the server: bad token"; },
          "44/sync,{\"message\":" + deep + "}", "44/sync,{\"message\":\"bad token\"}" },
    };

    for (const auto& c : cases)
    {
        // The first 30 characters identify the case; a whole deep frame would put some 400000
        // characters into a failure message.
        SCOPED_TRACE (c.deepFrame.substring (0, 30));
        // A fresh capture for each case, because the first two log the same line and a shared
        // count would reach 2.
        lumivard::test::LogCapture log;
        EXPECT_FALSE (c.read (c.deepFrame));
        EXPECT_EQ (log.count ("JSON from " + juce::String (c.source) + " refused: nested deeper than 512 levels"), 1);
        EXPECT_TRUE (c.read (c.normalFrame));
    }
}

// The open packet's numbers are bounded before they size the watchdog or the message limit.
TEST (SocketFrames, TheOpenPacketsNumbersAreBounded)
{
    struct Case
    {
        std::string frame;
        int watchdogMs;
        std::int64_t maxPayload;
    };

    // The watchdog is interval plus timeout: 25000 + 20000 = 45000, also the result when both are
    // missing. Two values of 2147483647 would overflow an int when added; they come out as two
    // hours, 7200000 ms. The payload limit stops at 2^40. Negative numbers and 1e999, too large
    // for a double, become 0.
    const Case cases[] = {
        { R"(0{"pingInterval":25000,"pingTimeout":20000,"maxPayload":100000000})", 45000, 100000000 },
        { R"(0{"sid":"x"})", 45000, 0 },
        { R"(0{"pingInterval":2147483647,"pingTimeout":2147483647,"maxPayload":1e300})", 2 * 3600000, (std::int64_t) 1 << 40 },
        { R"(0{"pingInterval":-5,"pingTimeout":1e999,"maxPayload":-1})", 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto frame = lumivard::net::SocketIOClient::classify (c.frame, "/sync");
        EXPECT_EQ (frame.kind, lumivard::net::SocketIOClient::Frame::Kind::open) << c.frame;
        EXPECT_EQ (frame.watchdogMs, c.watchdogMs) << c.frame;
        EXPECT_EQ (frame.maxPayload, c.maxPayload) << c.frame;
    }
}
