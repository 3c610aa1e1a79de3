#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>

/** The downloads of clip audio by content hash: one transfer per hash at a time, at most
    maxRunning transfers at once and maxWaiting more waiting their turn; a download past that is
    dropped with a log line, so that peers' notices cannot start threads or requests without
    bound. A download that retries for an upload still under way replaces a single try of the
    same hash that waits, or follows one that runs. Message thread only. */
class AudioDownloadQueue
{
public:
    static constexpr int maxRunning = 3;
    static constexpr int maxWaiting = 32;

    AudioDownloadQueue() = default;

    /** Starts the transfer (on a worker); false when it could not start. The transfer must call
        finished with its hash on the message thread when it ends, however it ends. */
    using Start = std::function<bool()>;

    /** Queues a download of the hash; false when it is not needed (the same download runs or
        waits) or was dropped (the queue is full). */
    bool add (const juce::String& hash, bool retries, Start start);

    /** A transfer ended: the next one starts. */
    void finished (const juce::String& hash);

    /** Asked before a waiting download starts: false drops it (no clip waits for that audio any
        more). Unset, every download is wanted. */
    std::function<bool (const juce::String& hash)> isStillWanted;

    int getRunningCount() const { return (int) running.size(); }
    int getWaitingCount() const { return (int) waiting.size(); }

private:
    struct Download
    {
        juce::String hash;
        bool retries = false;
        Start start;
    };

    void startNext();
    bool launch (Download download);

    std::map<juce::String, bool> running; // hash -> whether that transfer retries
    std::map<juce::String, Download> followUps;
    std::deque<Download> waiting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDownloadQueue)
};
