/*
 * Reports network waits that start on the message thread, through a replaceable handler or, when
 * that is empty, a log line and an assertion. One lock guards the handler, while allowances are
 * counted per thread, so scopes can nest and do not affect other threads.
 */
#include "NetworkWait.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace lumivard::net
{
namespace
{
    std::mutex handlerLock;
    thread_local int allowances = 0;

    NetworkWaitHandler& handler()
    {
        static NetworkWaitHandler current;
        return current;
    }

    bool isMessageThread()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->isThisTheMessageThread();
    }
} // namespace

void noteNetworkWait (const juce::String& what)
{
    if (allowances > 0 || ! isMessageThread())
        return;

    // Copied under the lock but called outside it, so a handler may itself call
    // setNetworkWaitHandler without deadlock.
    NetworkWaitHandler current;
    {
        const std::lock_guard<std::mutex> guard (handlerLock);
        current = handler();
    }

    if (current)
    {
        current (what);
        return;
    }

    juce::Logger::writeToLog ("ERROR: the message thread waits on the network: " + what);
    jassertfalse;
}

NetworkWaitHandler setNetworkWaitHandler (NetworkWaitHandler newHandler)
{
    const std::lock_guard<std::mutex> guard (handlerLock);
    // After the swap the parameter holds the previous handler, ready to return.
    std::swap (handler(), newHandler);
    return newHandler;
}

ScopedNetworkWaitAllowed::ScopedNetworkWaitAllowed()
{
    ++allowances;
}

ScopedNetworkWaitAllowed::~ScopedNetworkWaitAllowed()
{
    --allowances;
}
} // namespace lumivard::net
