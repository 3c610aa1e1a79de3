#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::test
{

/** A plain-HTTP server on 127.0.0.1 that answers every request with one fixed reply.

    Only for replies that the development backend never gives (a malformed login reply, say);
    everything else is tested against the real backend.
*/
class CannedHttpServer : private juce::Thread
{
public:
    /** With a positive answerLimit the server stops listening after that many answers, so that
        later connections are refused (a server that went away between two requests). */
    CannedHttpServer (int statusCode, juce::String body, int answerLimit = 0);
    ~CannedHttpServer() override;

    juce::String getUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    /** The body of the last request received. */
    juce::String getLastRequestBody() const;
    juce::String getLastRequestLine() const;

    /** The request line of every request received, in order. */
    juce::StringArray getRequestLines() const;

private:
    void run() override;
    void answer (juce::StreamingSocket&);

    juce::StreamingSocket listener;
    int port = 0;
    const int statusCode;
    const juce::String body;
    const int answerLimit;
    int accepted = 0; // server thread only
    mutable juce::CriticalSection lock;
    juce::String lastRequestBody, lastRequestLine;
    juce::StringArray requestLines;
};

} // namespace lumivard::test
