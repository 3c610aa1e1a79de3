#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Logs refused events from peers at most once per sender per second, so that a flood of junk
    costs one log line a second and not one per frame. The line after a quiet second says how
    many refusals of that sender went unlogged. Message thread only. */
class SenderRefusalLog
{
public:
    static constexpr juce::uint32 intervalMs = 1000;

    /** Senders remembered at once; the oldest is forgotten past this (a hostile server could name
        any number of senders). */
    static constexpr size_t maxSenders = 256;

    /** Logs "SYNC: Refused " + event + " from " + sender + ": " + reason, unless a refusal of this
        sender was logged less than a second before nowMs. Returns whether it logged. */
    bool refuse (const juce::String& sender, const juce::String& event, const juce::String& reason,
                 juce::uint32 nowMs = juce::Time::getMillisecondCounter());

private:
    struct Entry
    {
        juce::uint32 lastLoggedMs = 0;
        int unlogged = 0;
    };

    std::map<juce::String, Entry> senders;
};
