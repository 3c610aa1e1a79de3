/*
 * Decides when the download of a hash may start. A new one is launched at once while a slot is
 * free, put behind a running single try of its own hash, or appended to the waiting line. When a
 * transfer reports its end, its slot goes to the follow-up of that hash first and then to the
 * front of the line.
 */
#include "AudioDownloadQueue.h"

#include <algorithm>

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

bool AudioDownloadQueue::add (const juce::String& hash, bool retries, Start start)
{
    if (const auto found = running.find (hash); found != running.end())
    {
        // A single try of this hash runs: a retrying download follows it, in case it fails.
        if (! retries || found->second || followUps.count (hash) > 0)
            return false;

        followUps[hash] = { hash, retries, std::move (start) };
        return true;
    }

    const auto queued = std::find_if (waiting.begin(), waiting.end(), [&] (const Download& d) { return d.hash == hash; });

    if (queued != waiting.end())
    {
        // Replaced in place, so the retrying download keeps the turn of the single try.
        if (retries && ! queued->retries)
            *queued = { hash, retries, std::move (start) };

        return false;
    }

    if ((int) running.size() < maxRunning)
        return launch ({ hash, retries, std::move (start) });

    if ((int) waiting.size() >= maxWaiting)
    {
        writeLog ("AUDIO DOWNLOAD: Dropped the download of " + hash + " - " + juce::String (maxRunning) + " run and " + juce::String (maxWaiting)
                  + " wait already");
        return false;
    }

    waiting.push_back ({ hash, retries, std::move (start) });
    return true;
}

bool AudioDownloadQueue::launch (Download download)
{
    // Entered before start() runs, so that the hash already counts as running during the call; a
    // start that fails gives the slot back.
    running[download.hash] = download.retries;

    if (download.start())
        return true;

    running.erase (download.hash);
    return false;
}

void AudioDownloadQueue::finished (const juce::String& hash)
{
    running.erase (hash);

    if (auto followUp = followUps.find (hash); followUp != followUps.end())
    {
        auto next = std::move (followUp->second);
        followUps.erase (followUp);
        launch (std::move (next));
    }

    startNext();
}

void AudioDownloadQueue::startNext()
{
    // A loop, because a dropped entry or a failed launch leaves the slot free for the one behind
    // it.
    while ((int) running.size() < maxRunning && ! waiting.empty())
    {
        auto next = std::move (waiting.front());
        waiting.pop_front();

        // The same hash may have been started meanwhile as a follow-up.
        if (running.count (next.hash) > 0)
            continue;

        if (isStillWanted && ! isStillWanted (next.hash))
        {
            writeLog ("AUDIO DOWNLOAD: Dropped the waiting download of " + next.hash + " - no clip waits for it any more");
            continue;
        }

        launch (std::move (next));
    }
}
