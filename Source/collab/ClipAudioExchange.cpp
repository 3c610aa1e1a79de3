/*
 * Carries clip audio between this client and its peers. An upload stores a copy of the audio and
 * then announces its hash over the sync socket. An incoming notice tags a pending clip with the
 * hash, queues a download, and in the end has the host reload the clips that wait for it.
 * Transfers run on workers, which get the ids they need by value and come back through callAsync,
 * where a weak reference tells whether the exchange still exists. The host is used on the message
 * thread, not by the workers.
 */
#include "ClipAudioExchange.h"

#include "core/Json.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <algorithm>

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Lets the log tell whether an id was there without showing its value.
juce::String presence (const juce::String& value)
{
    return value.isEmpty() ? "(empty)" : "present";
}

/** Joins the job's project first when the client is in none; false when an id is missing. */
bool joinLazily (CloudSyncManager& cloud, const juce::String& projectId, const juce::String& userId, const juce::String& authToken,
                 const juce::String& logLine)
{
    // Membership of any project is enough, and the ids passed in are then not looked at.
    if (cloud.getProjectId().isNotEmpty())
        return true;

    if (projectId.isEmpty() || userId.isEmpty())
        return false;

    writeLog (logLine + projectId);
    cloud.initialize (userId, authToken);
    cloud.joinProject (projectId);
    // Gives the join time to settle before the transfer that follows. Its outcome is not checked:
    // true means that a project was already there or that a join was asked for.
    TransferWorkers::getInstance().waitFor (ClipAudioExchange::lazyJoinSettleMs);
    return true;
}
} // namespace

const std::vector<int>& ClipAudioExchange::retryScheduleMs()
{
    // The pauses between the tries of one download: 11 waits after the first try make at most 12
    // tries, and 5 + 5 + 3 x 10 + 6 x 15 gives 130 seconds of waiting.
    static const std::vector<int> waits { 5000, 5000, 10000, 10000, 10000, 15000, 15000, 15000, 15000, 15000, 15000 };
    return waits;
}

ClipAudioExchange::ClipAudioExchange (Host& hostToUse, CloudSyncManager& cloudToUse)
    : host (hostToUse), cloud (cloudToUse)
{
    // Asked when a waiting download gets its turn, since its clip may have gone by then. It holds
    // for downloads of added clips too, which are queued without a look at the pending clips.
    downloads.isStillWanted = [this] (const juce::String& hash) { return host.hasPlaylist() && isWaitedFor (host.getPendingAudioClips(), hash); };
}

ClipAudioExchange::~ClipAudioExchange() = default;

//==============================================================================================
// Upload

void ClipAudioExchange::startUpload (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& patternName, int track, float startBar,
                                     std::function<void (const juce::String& hash)> onStored)
{
    // The worker owns a copy: the clip may be moved or deleted meanwhile.
    auto copy = std::make_shared<juce::AudioBuffer<float>> (audio.getNumChannels(), audio.getNumSamples());

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        copy->copyFrom (channel, 0, audio, channel, 0, audio.getNumSamples());

    // Read here, before the worker starts, so that the worker need not touch the host. The client
    // goes along as a plain pointer that the weak reference does not cover, so it has to outlive
    // the worker.
    const auto projectId = host.getProjectId();
    const auto userId = host.getUserId();
    const auto authToken = host.getAuthToken();
    auto* client = &cloud;

    const auto started = TransferWorkers::getInstance().start ([owner = juce::WeakReference<ClipAudioExchange> (this), client, copy, sampleRate, patternName,
                                                                track, startBar, projectId, userId, authToken, onStored = std::move (onStored)] {
        try
        {
            writeLog ("AUDIO SYNC: Starting upload for " + patternName + " - CloudSync connected: " + (client->isConnected() ? "YES" : "NO")
                      + " - CloudSync hasProject: " + (client->getProjectId().isNotEmpty() ? "YES" : "NO"));

            // Missing ids are logged but do not end the job: the upload is still tried, and an
            // empty hash tells that it failed.
            if (projectId.isEmpty() || userId.isEmpty())
                writeLog ("AUDIO SYNC: CANNOT join - projectId=" + presence (projectId) + " userId=" + presence (userId));
            else
                joinLazily (*client, projectId, userId, authToken, "AUDIO SYNC: CloudSyncManager not in project, initializing and joining: ");

            const auto hash = client->uploadAudio (*copy, sampleRate, patternName + ".wav", projectId);

            if (hash.isEmpty())
            {
                writeLog ("AUDIO SYNC: Dezodi upload returned empty hash - upload failed or project not joined");
                return;
            }

            writeLog ("AUDIO SYNC: Dezodi upload complete, hash=" + hash);

            juce::MessageManager::callAsync ([owner, hash, patternName, track, startBar, onStored] {
                if (owner == nullptr)
                    return;

                // Comes before the test for sending, so the caller learns the hash even when no
                // notice can go out to the peers.
                if (onStored)
                    onStored (hash);

                if (! owner->host.canSendSyncEvents())
                    return;

                // Plain new is right here: the object is reference counted, and the juce::var made
                // from it further down takes it over. The same goes for the event object.
                auto* data = new juce::DynamicObject();
                data->setProperty ("projectId", owner->host.getProjectId());
                data->setProperty ("userId", owner->host.getUserId());
                data->setProperty ("audioHash", hash);
                data->setProperty ("originalFilename", patternName + ".wav");
                data->setProperty ("patternName", patternName);
                data->setProperty ("track", track);
                data->setProperty ("startBar", startBar);

                auto* event = new juce::DynamicObject();
                event->setProperty ("event", "audioUploaded");
                event->setProperty ("data", juce::var (data));
                owner->host.sendSyncSocketMessage (lumivard::json::toText (juce::var (event)));
                writeLog ("AUDIO SYNC: Sent audioUploaded notification for " + patternName + " track=" + juce::String (track));
            });
        }
        catch (const std::exception& e)
        {
            writeLog ("AUDIO SYNC: Exception during Dezodi upload: " + juce::String (e.what()));
        }
        catch (...)
        {
            writeLog ("AUDIO SYNC: Unknown exception during Dezodi upload");
        }
    });

    if (! started)
        writeLog ("AUDIO SYNC: Upload not started - shutting down");
}

//==============================================================================================
// Notices

int ClipAudioExchange::chooseClipToTag (const std::vector<PendingClip>& clips, int track, float startBar, bool& allTagged)
{
    allTagged = false;

    // A clip at the announced place comes first, even if it already has a hash, which the caller
    // then replaces. With an untagged clip at index 0 and a clip at track 2, bar 8 at index 1, a
    // notice for track 2, bar 8 chooses index 1. A negative track or bar skips this search.
    if (track >= 0 && startBar >= 0.0f)
        for (size_t i = 0; i < clips.size(); ++i)
            if (clips[i].track == track && std::abs (clips[i].startBar - startBar) < sameBarTolerance)
                return (int) i;

    // Reached when no place was given or none matched: the first clip without a hash takes the
    // notice.
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].hash.isEmpty())
            return (int) i;

    // Tells the two meanings of -1 apart: true when clips are pending but all have their hash,
    // false when none is pending.
    allTagged = ! clips.empty();
    return -1;
}

bool ClipAudioExchange::isWaitedFor (const std::vector<PendingClip>& clips, const juce::String& hash)
{
    return std::any_of (clips.begin(), clips.end(), [&hash] (const PendingClip& clip) { return clip.hash == hash; });
}

int ClipAudioExchange::chooseClipToFail (const std::vector<PendingClip>& clips, const juce::String& hash)
{
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].hash == hash || clips[i].hash.isEmpty())
            return (int) i;

    return -1;
}

void ClipAudioExchange::handleAudioUploadedNotification (const juce::String& senderId, const juce::String& hash, const juce::String& patternName, int track,
                                                         float startBar)
{
    // The sender's own notice needs no download.
    if (senderId == host.getUserId())
        return;

    writeLog ("AUDIO UPLOADED: Received notification for hash=" + hash + " pattern=" + patternName + " track=" + juce::String (track)
              + " bar=" + juce::String (startBar));

    // The hash names a cache file and a request path: nothing but a content hash passes.
    if (! host.hasPlaylist() || ! CloudSyncManager::isValidAudioHash (hash))
        return;

    bool allTagged = false;
    // The index counts in the host's pending list as it is now, so choosing and tagging have to
    // stay together in one message-thread call; a change of the list in between would tag another
    // clip.
    const auto index = chooseClipToTag (host.getPendingAudioClips(), track, startBar, allTagged);

    // With all clips tagged the notice is not dropped yet, as one of them may already carry this
    // very hash. The check further down decides that, and it asks the host for the list again
    // because the tag set here has to be in it.
    if (index >= 0)
    {
        host.setPendingClipHash (index, hash);
    }
    else if (! allTagged)
    {
        writeLog ("AUDIO UPLOADED: No pending audio clips found, nothing to download");
        return;
    }

    // Only audio that a clip here waits for is fetched: a notice of any other hash costs nothing.
    if (! isWaitedFor (host.getPendingAudioClips(), hash))
    {
        writeLog ("AUDIO UPLOADED: No clip waits for " + hash + ", nothing to download");
        return;
    }

    writeLog ("AUDIO UPLOADED: Starting download for hash: " + hash);
    // The pattern name goes along as the job's name, which is used should the clip have to be
    // marked as failed.
    startDownload ({ Kind::uploadNotice, hash, patternName, host.getProjectId(), host.getUserId(), host.getAuthToken() });
}

void ClipAudioExchange::handleCloudAudioAvailable (const juce::String& hash, const juce::String& originalFilename)
{
    if (hash.isEmpty() || ! CloudSyncManager::isValidAudioHash (hash))
        return;

    if (! host.hasPlaylist() || ! isWaitedFor (host.getPendingAudioClips(), hash))
        return;

    writeLog ("CLOUD SYNC: Audio available notification: " + hash + " (" + originalFilename + ")");
    startDownload ({ Kind::cloudNotice, hash, originalFilename, host.getProjectId(), host.getUserId(), host.getAuthToken() });
}

// Makes a single try and does not ask whether a clip waits. If an upload notice for the same hash
// arrives while that try runs, the queue puts the retrying download behind it.
void ClipAudioExchange::fetchForAddedClip (const juce::String& hash)
{
    if (! CloudSyncManager::isValidAudioHash (hash))
        return;

    writeLog ("DEZODI: Starting async download for: " + hash);
    startDownload ({ Kind::remoteAdd, hash, {}, host.getProjectId(), host.getUserId(), host.getAuthToken() });
}

void ClipAudioExchange::fetchWaitingClips (const juce::StringArray& hashes)
{
    // Each valid hash is requested once however many clips share it: A, A, B starts two downloads.
    // They run as cloud notices and so with retries, and without a name, so a clip that fails
    // keeps its own behind the mark.
    juce::StringArray distinct;

    for (const auto& hash : hashes)
        if (CloudSyncManager::isValidAudioHash (hash))
            distinct.addIfNotAlreadyThere (hash);

    for (const auto& hash : distinct)
        startDownload ({ Kind::cloudNotice, hash, {}, host.getProjectId(), host.getUserId(), host.getAuthToken() });
}

//==============================================================================================
// Downloads

void ClipAudioExchange::startDownload (Job job)
{
    auto* client = &cloud;
    const auto owner = juce::WeakReference<ClipAudioExchange> (this);
    const auto retries = job.kind != Kind::remoteAdd;
    // Copied beforehand because job is moved into the closure within the same call, and the order
    // in which arguments are evaluated is not fixed.
    const auto hash = job.hash;

    // The closure may run much later, when a slot becomes free; it then uses the project and user
    // ids from the time of queueing.
    downloads.add (hash, retries, [job = std::move (job), client, owner] {
        const auto started = TransferWorkers::getInstance().start ([job, client, owner] {
            // Catches its own exceptions, so the report to the queue below is posted after
            // failures as well. Without it the hash would stay in the running list and hold a slot
            // for good.
            runDownload (job, *client, owner);

            // However it ended, the next download may start.
            juce::MessageManager::callAsync ([owner, hash = job.hash] {
                if (owner != nullptr)
                    owner->downloads.finished (hash);
            });
        });

        // The queue takes back the slot when it gets false, so no finished call is owed for this
        // download.
        if (! started)
            writeLog ("AUDIO DOWNLOAD: Not started - shutting down");

        return started;
    });
}

// Runs on a worker and may block for minutes. It ends by posting reloaded or failed to the message
// thread; a failed single try is just logged, and a shut-down during a wait posts neither.
void ClipAudioExchange::runDownload (const Job& job, CloudSyncManager& cloud, juce::WeakReference<ClipAudioExchange> owner)
{
    const auto retrying = job.kind != Kind::remoteAdd;
    auto& workers = TransferWorkers::getInstance();

    try
    {
        if (job.kind == Kind::cloudNotice)
            writeLog ("AUDIO DOWNLOAD: Starting download for " + job.hash);

        // A single try does not join a project. A join that was not possible does not stop the
        // others either: the download is tried all the same.
        if (retrying && ! joinLazily (cloud, job.projectId, job.userId, job.authToken, "AUDIO DOWNLOAD: CloudSyncManager not in project, initializing: ")
            && job.kind == Kind::uploadNotice)
            writeLog ("AUDIO DOWNLOAD: Cannot initialize CloudSyncManager - missing credentials");

        // While retrying, a buffer without samples counts as not there yet; a single try accepts
        // it.
        auto succeeded = [retrying] (const std::unique_ptr<juce::AudioBuffer<float>>& buffer) {
            return buffer != nullptr && (! retrying || buffer->getNumSamples() > 0);
        };

        auto buffer = cloud.downloadAudio (job.hash, job.projectId);
        int attempt = 1;

        if (retrying)
        {
            const auto& waits = retryScheduleMs();

            for (size_t n = 0; ! succeeded (buffer) && n < waits.size(); ++n)
            {
                buffer.reset();
                writeLog ("AUDIO DOWNLOAD: Retry " + juce::String ((int) n + 1) + " - waiting " + juce::String (waits[n] / 1000)
                          + "s (large file may still be uploading)");

                // Shut-down ends the wait at once, and the worker with it.
                if (! workers.waitFor (waits[n]))
                    return;

                buffer = cloud.downloadAudio (job.hash, job.projectId);
                // The number of the try just made: after the first wait (n = 0) it is 2, after the
                // last (n = 10) it is 12.
                attempt = (int) n + 2;
            }
        }

        if (! succeeded (buffer))
        {
            // The clip stays pending and unmarked, so a later notice can still fetch its audio.
            if (! retrying)
            {
                writeLog ("DEZODI: Failed to download audio: " + job.hash);
                return;
            }

            if (job.kind == Kind::cloudNotice)
                writeLog ("AUDIO DOWNLOAD: TIMEOUT - Failed to download " + job.hash + " after 2 minutes. Marking clip as failed.");

            juce::MessageManager::callAsync ([owner, hash = job.hash, name = job.name] {
                if (owner != nullptr)
                    owner->failed (hash, name);
            });
            return;
        }

        if (job.kind == Kind::uploadNotice)
            writeLog ("AUDIO UPLOADED: Download successful for hash: " + job.hash + " (attempt " + juce::String (attempt) + ")");
        else if (job.kind == Kind::cloudNotice)
            writeLog ("AUDIO DOWNLOAD: Success for " + job.hash + " (attempt " + juce::String (attempt) + ")");

        // The hash goes back, not the buffer, which is freed when the worker ends; the host has to
        // find the audio by that hash.
        juce::MessageManager::callAsync ([owner, kind = job.kind, hash = job.hash] {
            if (owner != nullptr)
                owner->reloaded (kind, hash);
        });
    }
    catch (const std::exception& e)
    {
        writeLog ((job.kind == Kind::remoteAdd ? "DEZODI: Exception during audio download: " + job.hash
                                               : "AUDIO DOWNLOAD: Exception: " + juce::String (e.what())));
    }
    catch (...)
    {
        writeLog (job.kind == Kind::remoteAdd ? "DEZODI: Exception during audio download: " + job.hash : juce::String ("AUDIO DOWNLOAD: Unknown exception"));
    }
}

void ClipAudioExchange::reloaded (Kind kind, const juce::String& hash)
{
    // The playlist may have gone while the transfer ran.
    if (! host.hasPlaylist())
        return;

    try
    {
        const auto n = host.reloadPendingAudio (hash);

        // An added clip is logged when something was reloaded, whereas the two notice kinds also
        // log a count of 0.
        if (kind == Kind::remoteAdd && n > 0)
            writeLog ("DEZODI: Reloaded " + juce::String (n) + " clips with audio: " + hash);
        else if (kind == Kind::uploadNotice)
            writeLog ("AUDIO UPLOADED: Reloaded " + juce::String (n) + " clips with audio: " + hash);
        else if (kind == Kind::cloudNotice)
            writeLog ("CLOUD SYNC: Reloaded " + juce::String (n) + " clips with audio: " + hash);
    }
    catch (...)
    {
    }
}

void ClipAudioExchange::failed (const juce::String& hash, const juce::String& name)
{
    if (! host.hasPlaylist())
        return;

    // Index and name both refer to this copy of the list, so it has to be fetched and used within
    // the same call.
    const auto clips = host.getPendingAudioClips();
    const auto index = chooseClipToFail (clips, hash);

    if (index < 0)
        return;

    // The job's name wins when there is one; otherwise a clip named "Bass" becomes "[FAILED]
    // Bass".
    const auto newName = "[FAILED] " + (name.isNotEmpty() ? name : clips[(size_t) index].patternName);
    host.markPendingClipFailed (index, newName);
    writeLog ("AUDIO DOWNLOAD: Marked clip as failed: " + newName);
}
