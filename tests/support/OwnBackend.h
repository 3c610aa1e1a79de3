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
    OwnBackend();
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
    bool run (const juce::String& action);

    juce::File folder;
    juce::String url;

    JUCE_DECLARE_NON_COPYABLE (OwnBackend)
};
} // namespace lumivard::test
