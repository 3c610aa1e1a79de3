/*
 * Collects a plug-in's parameter changes from whichever thread reports them and passes them on in
 * batches. A change goes into its parameter's slot in the pending array, and sendPendingUpdates
 * empties that array into the sink, called from the timer or directly when the change arrives on
 * the message thread. Gesture ends travel beside the values as a single flag, and are reported
 * after a flush so the values come first.
 */
#include "PluginParameterListener.h"

namespace lumivard
{
namespace
{
    // One flag per thread: a peer's value being applied on one thread doesn't hide an edit made at
    // the same moment on another.
    thread_local bool applyingQueuedChange = false;
}

PluginParameterListener::ScopedQueuedChange::ScopedQueuedChange()
    : previous (applyingQueuedChange)
{
    applyingQueuedChange = true;
}

PluginParameterListener::ScopedQueuedChange::~ScopedQueuedChange()
{
    // Restoring the earlier value instead of false keeps an outer scope in force when scopes nest.
    applyingQueuedChange = previous;
}

bool PluginParameterListener::isApplyingQueuedChange() noexcept
{
    return applyingQueuedChange;
}

PluginParameterListener::PluginParameterListener (juce::uint64 id, size_t slot, Sink sinkToUse)
    : trackId (id), slotIndex (slot), sink (std::move (sinkToUse))
{
    startTimer (flushIntervalMs);
}

PluginParameterListener::~PluginParameterListener()
{
    detachFromPlugin();
    stopTimer();
}

void PluginParameterListener::attachToPlugin (juce::AudioProcessor* processor)
{
    detachFromPlugin();

    if (processor == nullptr)
        return;

    const auto& parameters = processor->getParameters();

    // Sized before any callback can arrive; never resized while listening.
    numPending = parameters.size();
    // At least one entry is allocated even for a plug-in without parameters; markPending still
    // rejects every index then, since numPending is 0. Replacing the array drops unsent changes of
    // the last plug-in, whose indices would mean nothing here.
    pending = std::make_unique<Pending[]> ((size_t) juce::jmax (1, numPending));
    anyPending = false;
    plugin = processor;

    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->addListener (this);
}

void PluginParameterListener::detachFromPlugin()
{
    // Makes repeated calls harmless, so attachToPlugin and the destructor can call this without
    // checking.
    if (plugin == nullptr)
        return;

    for (auto* parameter : plugin->getParameters())
        if (parameter != nullptr)
            parameter->removeListener (this);

    plugin = nullptr;
}

void PluginParameterListener::markPending (int parameterIndex, float value) noexcept
{
    if (! juce::isPositiveAndBelow (parameterIndex, numPending))
        return;

    auto& entry = pending[(size_t) parameterIndex];
    entry.value.store (value, std::memory_order_relaxed);
    // The value is stored before its flag, so a reader that acquires the flag sees this value or a
    // newer one.
    entry.changed.store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);
}

void PluginParameterListener::parameterValueChanged (int parameterIndex, float newValue)
{
    if (isApplyingQueuedChange())
        return;

    markPending (parameterIndex, newValue);

    // The thread test comes first, so lastFlushTime is read here on the message thread only. After
    // a flush at 1000 ms, a change at 1010 waits for the timer, while one at 1016 goes out at
    // once.
    if (juce::MessageManager::existsAndIsCurrentThread()
        && juce::Time::currentTimeMillis() - lastFlushTime >= flushIntervalMs)
        sendPendingUpdates();
}

void PluginParameterListener::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (plugin == nullptr || isApplyingQueuedChange())
        return;

    if (! gestureIsStarting)
    {
        // May arrive on any thread: the message thread hears of it now or with the next flush.
        gestureEnded.store (true, std::memory_order_release);

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            sendPendingUpdates();
            reportGestureEnd();
        }

        return;
    }

    const auto& parameters = plugin->getParameters();

    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()) || parameters[parameterIndex] == nullptr)
        return;

    // The value at the start of a gesture is sent even if nothing has moved yet, and without
    // waiting for the interval.
    markPending (parameterIndex, parameters[parameterIndex]->getValue());

    if (juce::MessageManager::existsAndIsCurrentThread())
        sendPendingUpdates();
}

void PluginParameterListener::sendPendingUpdates()
{
    if (! anyPending.load (std::memory_order_acquire) || ! sink)
        return;

    // Cleared before the scan: a change arriving behind the scan's position sets it again and goes
    // out with the next flush, where clearing it afterwards would strand that change.
    anyPending.store (false, std::memory_order_relaxed);

    for (int index = 0; index < numPending; ++index)
    {
        auto& entry = pending[(size_t) index];

        // Several changes between flushes become one message: 0.2, 0.5 and 0.9 on one parameter
        // send only 0.9. The flag is taken before the value is loaded, so a later write raises it
        // again.
        if (! entry.changed.exchange (false, std::memory_order_acquire))
            continue;

        net::MsgSetParam message;
        message.trackId = trackId;
        message.slotIndex = slotIndex;
        message.paramIndex = index;
        message.value = entry.value.load (std::memory_order_relaxed);
        sink (message);
    }

    lastFlushTime = juce::Time::currentTimeMillis();
}

void PluginParameterListener::reportGestureEnd()
{
    if (gestureEnded.exchange (false, std::memory_order_acquire) && gestureEndSink)
        gestureEndSink();
}

void PluginParameterListener::timerCallback()
{
    sendPendingUpdates();
    reportGestureEnd();
}
} // namespace lumivard
