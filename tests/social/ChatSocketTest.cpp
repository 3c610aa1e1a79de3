/*
 * Checks the chat panel's text handling and its reaction to Socket.IO frames without a server. The
 * first tests call the static and free helpers directly. The later ones pass raw frames to
 * handleSocketFrame and read the outcome from getMessages, isNamespaceJoined or getStatusText.
 * Messages pile up in a panel, so a test that sends a second frame expects it at index 1.
 */
#include "social/ChatPanel.h"

#include <gtest/gtest.h>

TEST (ChatSocket, RoomIdsOrderTheTwoIdsByCodePoint)
{
    struct Case
    {
        const char *a, *b, *room;
    };

    // Ids compare as text, not as numbers: "9" and "10" give "10_9" because '1' sorts before '9'.
    // Case counts too, so "Z" comes before "a".
    const Case cases[] = { { "b", "a", "a_b" }, { "a", "b", "a_b" }, { "a", "a", "a_a" }, { "9", "10", "10_9" }, { "ab", "a", "a_ab" }, { "Z", "a", "Z_a" } };

    for (const auto& c : cases)
        EXPECT_EQ (ChatPanel::generateRoomId (c.a, c.b), c.room) << c.a << " " << c.b;

    // Beyond ASCII the order is by code point as well.
    EXPECT_EQ (ChatPanel::generateRoomId (juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xe2\x82\xac")),
               juce::String::fromUTF8 ("\xc3\xa9_\xe2\x82\xac"));
}

TEST (ChatSocket, TheTextScanThatRemainsAsFallback)
{
    struct Case
    {
        const char *json, *key, *value;
    };

    // The scan ends a value at the first quote, escaped or not, so say \"hi\" yields only say and
    // the backslash. A missing key and an empty value both give "".
    const Case cases[] = {
        { R"({"id":42,"x":1})", "id", "42" },
        { R"({"id":null})", "id", "null" },
        { R"({"id":"m1","message":"say \"hi\""})", "message", "say \\" },
        { R"({"id":""})", "id", "" },
        { R"({"a":1})", "id", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ChatPanel::extractJsonValue (c.json, c.key), c.value) << c.json;
}

TEST (ChatSocket, UnescapesTheCommonSequencesInOrder)
{
    // The pair \r\n must become one newline; replacing its halves separately would give two, since
    // a lone \r also turns into a newline.
    EXPECT_EQ (unescapeCommonEscapes ("a\\r\\nb\\nc\\rd\\te\\\"f\\\\g"), "a\nb\nc\nd\te\"f\\g");
    EXPECT_EQ (unescapeCommonEscapes ("real\ttab\nline"), "real\ttab\nline");
}

// Chat payloads are read as JSON: a quote in a message no longer cuts it short, and a nested
// object's "id" is never taken for the message's.
TEST (ChatSocket, IncomingMessagesAreParsedAsJson)
{
    ChatPanel panel;
    panel.setSize (360, 600);
    panel.setAuth ({}, {}); // no token: no connection, no requests

    // The nested id stands before the message's own, so a first-match search would return
    // "nested-id". The JSON \\n decodes to a backslash and an n, which must not be unescaped
    // again.
    const auto frame = juce::String::fromUTF8 (R"(42/chat,["newMessage",{"sender":{"id":"nested-id","username":"bob"},"id":"m7","sender_id":"u2","message":"she said \"hi\" \u2014 gr\u00fc\u00dfe \\n literal","created_at":"2024-03-05T14:07:09.000Z"}])");
    panel.handleSocketFrame (frame);
    ASSERT_EQ (panel.getMessages().size(), 1);
    const auto& m = panel.getMessages().getReference (0);
    EXPECT_EQ (m.id, "m7");
    EXPECT_EQ (m.senderId, "u2");
    EXPECT_EQ (m.senderName, "bob");
    // The literal is split because a hex escape takes every hex digit after it: \x9f followed by e
    // would read as \x9fe.
    EXPECT_EQ (m.message, juce::String::fromUTF8 ("she said \"hi\" \xe2\x80\x94 gr\xc3\xbc\xc3\x9f"
                                                  "e \\n literal"));
    EXPECT_EQ (m.createdAt, "Mar 5, 2:07 PM");
    EXPECT_FALSE (m.isOwn);
}

TEST (ChatSocket, ControlCharactersAreStrippedAndAnEmptyResultIsMarked)
{
    ChatPanel panel;
    panel.handleSocketFrame (R"(42/chat,["newMessageNotification",{"id":"m1","sender_id":"u2","message":"\u0001\u0002\u000b\u000f","created_at":""}])");
    panel.handleSocketFrame (R"(42/chat,["newMessage",{"id":"m2","sender_id":"u2","message":"a\tb\nc\u0007d","created_at":""}])");
    ASSERT_EQ (panel.getMessages().size(), 2);
    EXPECT_EQ (panel.getMessages()[0].message, "[Empty message]");
    EXPECT_EQ (panel.getMessages()[1].message, "a\tb\ncd");
    EXPECT_EQ (panel.getMessages()[0].senderName, "Unknown");
}

TEST (ChatSocket, TheTextScanReadsAPayloadThatIsNotJson)
{
    ChatPanel panel;
    panel.handleSocketFrame (R"(42/chat,["newMessage",{"id":"m3","sender_id":"u2","message":"half a frame)");
    ASSERT_EQ (panel.getMessages().size(), 1); // no closing quote: the value runs to the end
    EXPECT_EQ (panel.getMessages()[0].message, "half a frame");

    // The array's closing bracket is missing, so this is not valid JSON, yet the escaped \n must
    // still become a newline.
    panel.handleSocketFrame (R"(42/chat,["newMessage",{"id":"m4","sender_id":"u2","message":"line\none", "sender":{"username":"bob"}})");
    ASSERT_EQ (panel.getMessages().size(), 2);
    EXPECT_EQ (panel.getMessages()[1].message, "line\none");
    EXPECT_EQ (panel.getMessages()[1].senderName, "bob");
}

TEST (ChatSocket, OtherFramesAndEventsChangeNothing)
{
    ChatPanel panel;

    // Near misses: "40" names no namespace, "40/chatx" merely starts like /chat, and this
    // newMessage has an id but no text.
    for (auto* frame : { "0{\"sid\":\"x\"}", "3", "40", "40/chatx", "42/chat,[\"registerChatUserAck\",{\"ok\":true}]", "42/chat,[\"newMessage\",{\"id\":\"m\"}]", "42/chat,[\"error\",{\"message\":\"no\"}]" })
        panel.handleSocketFrame (frame);

    EXPECT_EQ (panel.getMessages().size(), 0);
    EXPECT_FALSE (panel.isNamespaceJoined());

    panel.handleSocketFrame ("40/chat,{\"sid\":\"abc\"}");
    EXPECT_TRUE (panel.isNamespaceJoined());
    EXPECT_EQ (panel.getStatusText(), "Chat Ready");
}
