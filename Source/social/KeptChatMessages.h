#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Chat messages that the server had not confirmed when the workspace closed, kept on this
    computer and sent again under the same ids at the user's next sign-in to the same server (the
    server stores each id once). One file per user and server in the app's data folder, written
    whole; what is read back is outside input, checked and bounded. Message thread only. */
class KeptChatMessages
{
public:
    struct Message
    {
        juce::String clientId, room, text;
    };

    static constexpr int maxMessages = 64;                       // as many as may wait unconfirmed
    static constexpr int maxTextLength = 10000;                  // the longest message the server takes, in UTF-16 units
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024; // the messages above, each escaped in full

    /** Where the messages of this user on this server are kept. */
    static juce::File fileFor (const juce::String& server, const juce::String& userId);

    /** Writes the messages (the first maxMessages); false when the file could not be written. */
    static bool write (const juce::File& file, const juce::String& server, const juce::String& userId, const std::vector<Message>& messages);

    /** The messages kept for this user on this server; none when the file is missing, larger than
        maxFileBytes, not this user's or unreadable. A message of another user's room, an id the
        server would refuse or a text it would not take is left out. */
    static std::vector<Message> read (const juce::File& file, const juce::String& server, const juce::String& userId);

    /** A text's length as the server counts it (a JavaScript string's length): UTF-16 units, two
        for a character beyond the Basic Multilingual Plane (most emoji). */
    static int serverLengthOf (const juce::String& text);

    /** 1 to 64 letters, digits, "-" or "_", as the server takes a message's id. */
    static bool isValidClientId (const juce::String& id);
};
