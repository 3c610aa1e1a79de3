#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::test
{
/** A development backend of one test's own, which the test may end and start again (same port,
    same data) to see an outage in the middle of editing. While it exists, the test helpers and the
    app's server configuration (useTestBackend) point at it instead of the suite's shared one.
    Started and stopped through scripts/test-services; message thread only. */
class OwnBackend
{
public:
    /** The server's Socket.IO ping times; a client gives up on a server silent for their sum. */
    struct PingTimes
    {
        int intervalMs, timeoutMs;
    };

    /** As generous as the suite's shared backend: sockets hold on a busy machine. */
    static constexpr PingTimes steadyPings { 5000, 20000 };

    /** For a test that must see within seconds that a connection died without a word (or that
        pings are answered while a thread is held): a client notices a silent server after 3 s. */
    static constexpr PingTimes quickPings { 1000, 2000 };

    explicit OwnBackend (PingTimes pings = steadyPings);
    ~OwnBackend();

    bool isRunning() const { return url.isNotEmpty(); }
    const juce::String& getUrl() const { return url; }

    /** Ends the server and starts it again on the same port with the same data; true once it
        listens again. Also starts a halted server again. */
    bool restart();

    /** The server stops answering (it is frozen); its connections stay open. */
    bool suspend();

    /** The server ends at once, as in a crash (a frozen one too): whatever it had not handled is
        lost; its port and data stay for restart(). */
    bool halt();

    /** What the server logged so far: one line per request and socket event. */
    juce::String requestLog() const;

    static constexpr int serviceTimeoutMs = 60000;

private:
    bool run (const juce::StringArray& arguments);

    juce::File folder;
    juce::String url;

    JUCE_DECLARE_NON_COPYABLE (OwnBackend)
};
} // namespace lumivard::test
