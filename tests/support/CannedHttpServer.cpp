/*
 * Serves one fixed status and body to whatever connects on a local port, and records what was
 * asked. A background thread accepts connections one at a time and answers each before taking the
 * next, while the test reads the records through getters that copy them under the shared lock.
 */
#include "CannedHttpServer.h"

namespace lumivard::test
{

CannedHttpServer::CannedHttpServer (int status, juce::String replyBody, int limit)
    : juce::Thread ("Canned HTTP server"), statusCode (status), body (std::move (replyBody)), answerLimit (limit)
{
    // Starts at a random port from 20000 to 39999 and counts up until one can be bound, so servers
    // running side by side rarely collide. The port is settled before the thread starts to listen
    // on it.
    for (int candidate = 20000 + juce::Random::getSystemRandom().nextInt (20000); port == 0; ++candidate)
        if (listener.createListener (candidate, "127.0.0.1"))
            port = candidate;

    startThread();
}

CannedHttpServer::~CannedHttpServer()
{
    signalThreadShouldExit();
    // Closing the listener releases a thread waiting for a connection, which then gets null and
    // leaves its loop; the exit flag alone would not wake it.
    listener.close();
    stopThread (2000);
}

juce::String CannedHttpServer::getLastRequestBody() const
{
    const juce::ScopedLock sl (lock);
    return lastRequestBody;
}

juce::StringArray CannedHttpServer::getRequestLines() const
{
    const juce::ScopedLock sl (lock);
    return requestLines;
}

juce::String CannedHttpServer::getLastRequestLine() const
{
    const juce::ScopedLock sl (lock);
    return lastRequestLine;
}

void CannedHttpServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
            break;

        // The last allowed request closes the door before it is answered: whatever the client
        // does next is refused.
        const auto last = answerLimit > 0 && ++accepted >= answerLimit;

        // With a limit of 2, the first request leaves the count at 1 and the loop goes on; the
        // second reaches 2 and closes the listener. A limit of 0 never counts and never closes.
        if (last)
            listener.close();

        answer (*client);

        if (last)
            break;
    }
}

void CannedHttpServer::answer (juce::StreamingSocket& client)
{
    juce::MemoryBlock received;
    char buffer[4096];
    int headerEnd = -1;
    int contentLength = 0;

    // Read the head, then as much of the body as Content-Length announces.
    while (client.waitUntilReady (true, 2000) == 1)
    {
        const auto n = client.read (buffer, sizeof (buffer), false);

        if (n <= 0)
            break;

        received.append (buffer, (size_t) n);
        // Decoded anew after each read, since the blank line that ends the head may arrive split
        // across two reads.
        const auto text = received.toString();

        if (headerEnd < 0 && (headerEnd = text.indexOf ("\r\n\r\n")) >= 0)
        {
            for (const auto& line : juce::StringArray::fromLines (text.substring (0, headerEnd)))
                if (line.startsWithIgnoreCase ("Content-Length:"))
                    contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        }

        // The 4 is the blank line's own length: a head of 60 bytes announcing 10 more is complete
        // at 74. Without a Content-Length the request ends with its head.
        if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + 4 + contentLength)
            break;
    }

    {
        // Recorded before the reply goes out, so a client that has its answer finds its request
        // already listed.
        const juce::ScopedLock sl (lock);
        const auto text = received.toString();
        lastRequestLine = text.upToFirstOccurrenceOf ("\r\n", false, false);
        requestLines.add (lastRequestLine);
        lastRequestBody = headerEnd >= 0 ? text.substring (headerEnd + 4) : juce::String();
    }

    // Content-Length counts bytes, not characters: an accented letter may take two in UTF-8.
    const auto bodyUtf8 = body.toStdString();
    const auto reply = "HTTP/1.1 " + juce::String (statusCode) + " Canned\r\n"
                       + "Content-Type: application/json\r\n"
                       + "Content-Length: " + juce::String ((int) bodyUtf8.size()) + "\r\n"
                       + "Connection: close\r\n\r\n" + body;
    const auto replyUtf8 = reply.toStdString();

    // One send may take only part of a large reply.
    for (size_t sent = 0; sent < replyUtf8.size();)
    {
        if (client.waitUntilReady (false, 5000) != 1)
            break;

        const auto n = client.write (replyUtf8.data() + sent, (int) (replyUtf8.size() - sent));

        if (n <= 0)
            break;

        sent += (size_t) n;
    }
}

} // namespace lumivard::test
