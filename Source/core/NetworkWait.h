#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The check that keeps the message thread off the network: every place that waits for a reply,
    a transfer or a socket's close calls noteNetworkWait first. On the message thread that is a
    fault: a debug build stops at an assertion, every build logs it, and a test build's handler
    fails the test that caused it. */
namespace lumivard::net
{
using NetworkWaitHandler = std::function<void (const juce::String& what)>;

/** Reports a wait about to start when the caller is the message thread (and no ScopedNetworkWaitAllowed
    is active on it); elsewhere it does nothing. */
void noteNetworkWait (const juce::String& what);

/** Replaces what a network wait on the message thread does (the test build fails the test); an
    empty handler restores the assertion and the log line. Returns the handler it replaced. */
NetworkWaitHandler setNetworkWaitHandler (NetworkWaitHandler handler);

/** Lets the message thread wait on the network while it exists: for test fixtures that set up the
    backend before the gesture under test, never for the app itself. */
class ScopedNetworkWaitAllowed
{
public:
    ScopedNetworkWaitAllowed();
    ~ScopedNetworkWaitAllowed();

    JUCE_DECLARE_NON_COPYABLE (ScopedNetworkWaitAllowed)
};
} // namespace lumivard::net
