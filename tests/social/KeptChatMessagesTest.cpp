/*
 * Exercises the on-disk store of chat messages through its static functions: fileFor picks the
 * path, write saves a list for one server and user, and read returns the entries that pass its
 * checks. The first test sends two messages through write and read and compares them field by
 * field. The second skips write and puts hand-built text in the file, so read alone decides how
 * many entries survive. Both work under the temporary home folder and delete their file at the
 * end.
 */
#include "social/KeptChatMessages.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
const juce::String server ("https://localhost:8443"), me ("u-me"), friendId ("u-friend");
// A room is two user ids joined by an underscore, here "u-friend_u-me". The round trip also uses
// the opposite order, and both must be accepted.
const juce::String room = friendId + "_" + me;
const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"); // U+1F3B5, two UTF-16 units

juce::String entry (const juce::String& clientId, const juce::String& roomId, const juce::String& text)
{
    return "{\"clientId\": " + juce::JSON::toString (clientId) + ", \"room\": " + juce::JSON::toString (roomId) + ", \"text\": " + juce::JSON::toString (text) + "}";
}

// Entries are pasted in as raw JSON, not quoted again, so a case can put a bare 7 or null where a
// message object belongs.
juce::String document (const juce::String& serverText, const juce::String& userId, const juce::StringArray& entries)
{
    return "{\"server\": " + juce::JSON::toString (serverText) + ", \"userId\": " + juce::JSON::toString (userId) + ", \"messages\": [" + entries.joinIntoString (", ") + "]}";
}
} // namespace

TEST (KeptChatMessages, WhatIsKeptAtTheCloseIsReadBackForTheSameUserAndServerOnly)
{
    const auto file = KeptChatMessages::fileFor (server, me);
    EXPECT_TRUE (file.isAChildOf (temporaryHome()));
    // The path depends on the user and on the server: changing either one alone must give another
    // file.
    EXPECT_NE (file, KeptChatMessages::fileFor (server, friendId));
    EXPECT_NE (file, KeptChatMessages::fileFor ("https://elsewhere:8443", me));

    // The second message carries a newline, quotes and a non-ASCII character, so a fault in JSON
    // escaping or UTF-8 handling would change its text.
    const std::vector<KeptChatMessages::Message> kept { { "c-1", room, "first" }, { "c-2", me + "_" + friendId, juce::String::fromUTF8 ("line\nand \"quotes\" \xe2\x99\xab") } };
    ASSERT_TRUE (KeptChatMessages::write (file, server, me, kept));

    const auto read = KeptChatMessages::read (file, server, me);
    // Stops here on a mismatch, because the loop below indexes read by the size of kept.
    ASSERT_EQ (read.size(), kept.size());

    for (size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_EQ (read[i].clientId, kept[i].clientId);
        EXPECT_EQ (read[i].room, kept[i].room);
        EXPECT_EQ (read[i].text, kept[i].text);
    }

    // The path is the same as before, so only the server and user recorded inside the document can
    // make these reads come back empty.
    EXPECT_TRUE (KeptChatMessages::read (file, server, friendId).empty()) << "another user's sign-in sends none of them";
    EXPECT_TRUE (KeptChatMessages::read (file, "https://elsewhere:8443", me).empty()) << "nor one to another server";
    file.deleteFile();
}

// The file is outside input: what the server would refuse, or what is not this user's, is left out.
TEST (KeptChatMessages, AHostileFileGivesOnlyWhatTheServerWouldTake)
{
    const auto file = temporaryHome().getChildFile ("kept-test.json");
    // All seventy are valid with distinct ids, c0 to c69, so only the cap on the count can drop
    // any. The case holds while maxMessages is at most 70.
    juce::StringArray seventy;

    for (int i = 0; i < 70; ++i)
        seventy.add (entry ("c" + juce::String (i), room, "m" + juce::String (i)));

    struct Case
    {
        const char* what;
        juce::String text;
        size_t expected;
    };

    // Most rows change one thing in the good message. In "xu-me_u-b" the user's id appears, but
    // neither half equals it. The emoji rows come to 10 000 and 10 002 units. The last row is
    // valid JSON padded with spaces, so its size alone must refuse it.
    const Case cases[] = {
        { "one good message", document (server, me, { entry ("c-1", room, "hi") }), 1 },
        { "another user's document", document (server, friendId, { entry ("c-1", room, "hi") }), 0 },
        { "an id with a space", document (server, me, { entry ("c 1", room, "hi") }), 0 },
        { "an id of 65 characters", document (server, me, { entry (juce::String::repeatedString ("a", 65), room, "hi") }), 0 },
        { "a room of two other users", document (server, me, { entry ("c-1", "u-a_u-b", "hi") }), 0 },
        { "a room that only contains the id", document (server, me, { entry ("c-1", "x" + me + "_u-b", "hi") }), 0 },
        { "a blank text", document (server, me, { entry ("c-1", room, "  \n ") }), 0 },
        { "a text longer than the server takes", document (server, me, { entry ("c-1", room, juce::String::repeatedString ("x", KeptChatMessages::maxTextLength + 1)) }), 0 },
        // The server counts UTF-16 units: an emoji beyond the Basic Multilingual Plane is two.
        { "5 000 emoji, as many units as the server takes", document (server, me, { entry ("c-1", room, juce::String::repeatedString (emoji, 5000)) }), 1 },
        { "5 001 emoji, two units more than the server takes", document (server, me, { entry ("c-1", room, juce::String::repeatedString (emoji, 5001)) }), 0 },
        { "values of the wrong kind", document (server, me, { "{\"clientId\": 1, \"room\": [], \"text\": {}}", "7", "null" }), 0 },
        { "more messages than wait", document (server, me, seventy), (size_t) KeptChatMessages::maxMessages },
        { "not JSON", "{\"server\": ", 0 },
        { "nested past the parser's bound", juce::String::repeatedString ("[", 100000), 0 },
        { "larger than the bound", document (server, me, { entry ("c-1", room, "hi") }) + juce::String::repeatedString (" ", (int) KeptChatMessages::maxFileBytes), 0 },
    };

    for (const auto& c : cases)
    {
        // A failed write ends the test; otherwise the row would be judged on the previous row's
        // contents.
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (KeptChatMessages::read (file, server, me).size(), c.expected) << c.what;
    }

    file.deleteFile();
}
