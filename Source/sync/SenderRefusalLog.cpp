/*
 * Throttles the log per sender: a refusal inside the interval is only counted, and the first one
 * after it writes a line with that count and starts a new interval.
 */
#include "SenderRefusalLog.h"

bool SenderRefusalLog::refuse (const juce::String& sender, const juce::String& event, const juce::String& reason, juce::uint32 nowMs)
{
    auto found = senders.find (sender);

    if (found != senders.end() && nowMs - found->second.lastLoggedMs < intervalMs)
    {
        ++found->second.unlogged;
        return false;
    }

    if (found == senders.end())
    {
        if (senders.size() >= maxSenders)
        {
            auto oldest = senders.begin();

            // Ages are compared as unsigned differences from nowMs, so the order stays right when
            // the millisecond counter wraps to 0, where comparing the raw times would not.
            for (auto i = senders.begin(); i != senders.end(); ++i)
                if (nowMs - i->second.lastLoggedMs > nowMs - oldest->second.lastLoggedMs)
                    oldest = i;

            senders.erase (oldest);
        }

        found = senders.emplace (sender, Entry {}).first;
    }

    const auto unlogged = found->second.unlogged;
    found->second = { nowMs, 0 };
    juce::Logger::writeToLog ("SYNC: Refused " + event + " from " + (sender.isNotEmpty() ? sender : juce::String ("an unnamed sender")) + ": " + reason
                              + (unlogged > 0 ? " (" + juce::String (unlogged) + " more refused since the last line)" : juce::String()));
    return true;
}
