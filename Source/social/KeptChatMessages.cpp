/*
 * Stores unconfirmed chat messages as one JSON document and reads them back under strict checks.
 * The document repeats the server and user id that fileFor hashes into the file name, and read
 * compares both before it looks at a message. Writing limits only the number of messages; ids,
 * rooms and lengths are checked on reading.
 */
#include "KeptChatMessages.h"

#include "core/AtomicFile.h"
#include "core/Json.h"

namespace
{
constexpr int maxRoomLength = 256;
constexpr int maxClientIdLength = 64;

/** A room of two users' ids joined by "_"; the user's own id is one of them. */
bool isRoomOf (const juce::String& room, const juce::String& userId)
{
    // The "_" is part of the comparison, so for user "u1" the rooms "u1_u7" and "u7_u1" pass but
    // "u10_u7" does not.
    return room.isNotEmpty() && room.length() <= maxRoomLength
           && (room.startsWith (userId + "_") || room.endsWith ("_" + userId));
}
} // namespace

juce::File KeptChatMessages::fileFor (const juce::String& server, const juce::String& userId)
{
    // A name from the pair, so that neither the address nor the id needs to be a file name.
    const auto name = juce::String::toHexString (juce::String (server + "\n" + userId).hashCode64());
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("LumivardStudio")
        .getChildFile ("unsent-chat")
        .getChildFile (name + ".json");
}

bool KeptChatMessages::isValidClientId (const juce::String& id)
{
    // The empty check is needed because containsOnly is true for an empty string.
    return id.isNotEmpty() && id.length() <= maxClientIdLength
           && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

int KeptChatMessages::serverLengthOf (const juce::String& text)
{
    // Bytes divided by the two-byte unit: a letter and an emoji need 2 + 4 bytes, which gives 3.
    return (int) (juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()) / sizeof (juce::CharPointer_UTF16::CharType));
}

bool KeptChatMessages::write (const juce::File& file, const juce::String& server, const juce::String& userId, const std::vector<Message>& messages)
{
    juce::Array<juce::var> list;

    for (const auto& m : messages)
    {
        // Messages past the limit are dropped from the end of the list.
        if (list.size() >= maxMessages)
            break;

        list.add (lumivard::json::makeObject ({ { "clientId", m.clientId }, { "room", m.room }, { "text", m.text } }));
    }

    const auto document = lumivard::json::makeObject ({ { "server", server }, { "userId", userId }, { "messages", list } });

    if (! file.getParentDirectory().createDirectory())
        return false;

    return AtomicFile::writeText (file, lumivard::json::toCompactText (document), "\n", AtomicFile::TemporaryName::hidden);
}

std::vector<KeptChatMessages::Message> KeptChatMessages::read (const juce::File& file, const juce::String& server, const juce::String& userId)
{
    std::vector<Message> kept;

    // The size is tested before loading, so an oversized file is never read into memory. An empty
    // user id would make isRoomOf accept any room that starts or ends with "_".
    if (! file.existsAsFile() || file.getSize() > maxFileBytes || userId.isEmpty())
        return kept;

    const auto document = lumivard::json::parse (file.loadFileAsString(), "the kept chat messages");

    if (document.getDynamicObject() == nullptr || document["server"].toString() != server || document["userId"].toString() != userId)
        return kept;

    if (const auto* list = document["messages"].getArray())
    {
        for (const auto& entry : *list)
        {
            // Counts accepted messages, so skipped entries do not use up the limit.
            if ((int) kept.size() >= maxMessages)
                break;

            // toString would turn a number such as 42 into "42", so the types are checked first.
            if (entry.getDynamicObject() == nullptr || ! entry["clientId"].isString() || ! entry["room"].isString() || ! entry["text"].isString())
                continue;

            Message m { entry["clientId"].toString(), entry["room"].toString(), entry["text"].toString() };

            // The length is measured on the trimmed text, while the message keeps its text
            // untrimmed.
            if (isValidClientId (m.clientId) && isRoomOf (m.room, userId) && m.text.trim().isNotEmpty() && serverLengthOf (m.text.trim()) <= maxTextLength)
                kept.push_back (std::move (m));
        }
    }

    return kept;
}
