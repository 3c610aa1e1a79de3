/*
 * Moves whole playlists between the host and the cloud client. Client callbacks are posted to the
 * message thread behind a weak reference; a push uploads audio on a worker, then returns to the
 * message thread to serialise and send; an incoming state ends in applyDocument(). While
 * applyingCloudState is set, neither a push nor another playlist sync begins. Once the host
 * reports ordered edits, the periodic and on-connect pushes and the incoming states stop here.
 */
#include "CloudProjectSync.h"

#include "core/Json.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <mutex>

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** Held by a push's worker for its whole upload loop: two pushes never upload side by side. */
std::mutex& pushLock()
{
    // One lock for the whole process, so pushes of different instances also take turns.
    static std::mutex lock;
    return lock;
}

/** Posts the work to the message thread, where it runs only while the sync still exists. */
template <typename Work>
void post (juce::WeakReference<CloudProjectSync> weak, Work work)
{
    juce::MessageManager::callAsync ([weak, work] {
        if (auto* sync = weak.get())
        {
            // An exception from the work ends here instead of travelling up into the message loop
            // that called it.
            try
            {
                work (*sync);
            }
            catch (...)
            {
            }
        }
    });
}
} // namespace

CloudProjectSync::CloudProjectSync (Host& hostToUse, CloudSyncManager& cloudToUse, ClipAudioExchange& audioToUse)
    : host (hostToUse), cloud (cloudToUse), audio (audioToUse)
{
}

CloudProjectSync::~CloudProjectSync()
{
    detach();
}

void CloudProjectSync::detach()
{
    // Only an instance that installed callbacks removes them; destroying one that never
    // initialised leaves the client's callbacks alone.
    if (installed)
        cloud.setCallbacks ({});

    installed = false;
    // A delayed call that is already scheduled cannot be recalled; it finds this flag false, does
    // nothing and schedules no successor.
    periodicSyncActive = false;
}

void CloudProjectSync::initializeCloudSync()
{
    const auto userId = host.getUserId();
    // The log tells whether a token is present, never its value.
    writeLog ("CLOUD SYNC: Initializing - userId: " + (userId.isNotEmpty() ? userId : juce::String ("(empty)"))
              + ", authToken: " + (host.getAuthToken().isNotEmpty() ? "(present)" : "(EMPTY!)"));
    cloud.initialize (userId, host.getAuthToken());

    // The client calls these under its callback lock: each only posts its work.
    const juce::WeakReference<CloudProjectSync> weak (this);
    CloudSyncManager::SyncCallbacks callbacks;
    callbacks.onPlaylistSync = [weak] (const juce::var& items, bool fromOwner) {
        post (weak, [items, fromOwner] (CloudProjectSync& s) { s.handleCloudPlaylistSync (items, fromOwner); });
    };
    // Pattern syncs are deliberately ignored; only playlists and project states are taken in.
    callbacks.onPatternSync = [] (const juce::String&, const juce::var&, bool) {};
    callbacks.onAudioUploaded = [weak] (const juce::String& hash, const juce::String& name) {
        post (weak, [hash, name] (CloudProjectSync& s) { s.audio.handleCloudAudioAvailable (hash, name); });
    };
    callbacks.onProjectState = [weak] (const juce::var& state) { post (weak, [state] (CloudProjectSync& s) { s.handleProjectState (state); }); };
    callbacks.onConnectionChanged = [weak] (bool connected, const juce::String&) {
        post (weak, [connected] (CloudProjectSync& s) {
            // Set ahead of the early returns below, so the status also follows disconnects and
            // ordered projects.
            s.host.setConnectionStatus (connected);

            // Ordered edits: the state is the server's, and the sync socket catches up with it.
            if (! connected || s.host.getActiveProjectId().isEmpty() || s.host.isOrdered())
                return;

            // Not known yet: a playlist pushed now could start an ordered project's state in place
            // of the owner's whole copy, which the sync socket sends once it has joined.
            if (! s.host.isOrderKnown())
            {
                writeLog ("CLOUD SYNC: Connected - the playlist waits until the sync socket knows whether the server orders edits");
                // orderMayBeKnown() consumes this flag once the answer is in.
                s.pushWhenOrderKnown = true;
                return;
            }

            if (s.cloudOwner)
                s.broadcastPlaylistToCloud();
            else
                s.cloud.requestProjectState(); // now the request reaches the server
        });
    };
    callbacks.onConflict = [weak] (const juce::String& message) { post (weak, [message] (CloudProjectSync& s) { s.handleConflictNotice (message); }); };
    cloud.setCallbacks (callbacks);
    installed = true;

    startPeriodicSyncTimer();
    writeLog ("CLOUD SYNC: Initialized callbacks and started periodic timer");
}

void CloudProjectSync::joinCloudProject (const juce::String& projectId, bool asOwner)
{
    writeLog ("CLOUD SYNC: joinCloudProject called - projectId=" + projectId + " asOwner=" + (asOwner ? "YES" : "NO"));
    cloud.setOwner (asOwner);
    // The client and this object each keep the role; this copy decides whether a new connection
    // pushes the playlist or asks for the state.
    cloudOwner = asOwner;

    if (cloud.joinProject (projectId))
        writeLog ("CLOUD SYNC: Joined project " + projectId + " as " + (asOwner ? "owner" : "collaborator"));
    else
        writeLog ("CLOUD SYNC: Failed to join project " + projectId + " - check if userId/authToken are set");
}

void CloudProjectSync::leaveCloudProject()
{
    periodicSyncActive = false;
    cloud.leaveProject();
    cloudOwner = false;
    writeLog ("CLOUD SYNC: Left project");
}

void CloudProjectSync::followSignIn()
{
    // Never initialised by this workspace, or already the same sign-in: nothing was opened with another.
    if (! installed || cloud.isSignedInAs (host.getUserId(), host.getAuthToken()))
        return;

    // A sign-out leaves the project but keeps installed set, so a later sign-in still passes the
    // check above.
    if (host.getAuthToken().isEmpty() || host.getUserId().isEmpty())
        return leaveCloudProject();

    cloud.initialize (host.getUserId(), host.getAuthToken());

    // With no project open there is no socket to reopen; the new sign-in is simply in place for
    // the next join.
    if (cloud.getProjectId().isNotEmpty())
        cloud.connectWebSocket();
}

void CloudProjectSync::startPeriodicSyncTimer()
{
    // Tests and sets in one step: a second call while the timer runs returns here, so there is
    // only one chain of delayed calls.
    if (periodicSyncActive.exchange (true))
        return;

    juce::Timer::callAfterDelay (periodicSyncIntervalMs, [weak = juce::WeakReference<CloudProjectSync> (this)] {
        if (weak != nullptr && weak->periodicSyncActive)
            weak->performPeriodicSync();
    });
}

void CloudProjectSync::performPeriodicSync()
{
    if (! periodicSyncActive)
        return;

    // All conditions are read afresh on each tick, so a change of role, project or ordering takes
    // effect without restarting the timer.
    if (cloud.isConnected() && cloudOwner && host.getActiveProjectId().isNotEmpty() && host.isOrderKnown() && ! host.isOrdered())
    {
        writeLog ("CLOUD SYNC: Performing periodic sync...");

        try
        {
            broadcastPlaylistToCloud();
        }
        catch (...)
        {
        }
    }

    // Each call is a one-shot that schedules the next, also after a tick that was skipped or
    // threw, so pushing resumes by itself once the conditions hold again.
    juce::Timer::callAfterDelay (periodicSyncIntervalMs, [weak = juce::WeakReference<CloudProjectSync> (this)] {
        if (weak != nullptr && weak->periodicSyncActive)
            weak->performPeriodicSync();
    });
}

void CloudProjectSync::broadcastPlaylistToCloud()
{
    // The last condition keeps a half-applied cloud state from being sent back as if it were the
    // local playlist.
    if (! cloud.isConnected() || ! host.hasPlaylist() || applyingCloudState)
        return;

    writeLog ("CLOUD SYNC: Broadcasting playlist to cloud...");
    // The bare this relies on pushPlaylist() calling send only after its weak reference proved the
    // sync still exists.
    pushPlaylist ([this] (const juce::var& playlist) {
        // The uploads took a while: a server found to order meanwhile takes no playlist from here.
        if (host.isOrderKnown() && ! host.isOrdered())
            cloud.broadcastPlaylistSync ("fullSync", playlist);
    });
}

void CloudProjectSync::orderMayBeKnown()
{
    if (! pushWhenOrderKnown || ! host.isOrderKnown())
        return;

    // Cleared before the conditions are checked: the wait is over even when no push follows, for
    // example because the server orders or the connection has dropped.
    pushWhenOrderKnown = false;

    if (cloudOwner && cloud.isConnected() && host.getActiveProjectId().isNotEmpty() && ! host.isOrdered())
        broadcastPlaylistToCloud();
}

void CloudProjectSync::uploadAudioThen (std::function<void (const juce::var&)> send)
{
    // On this return send is never called, so a caller must not count on it to learn the outcome.
    if (! host.hasPlaylist() || applyingCloudState)
        return;

    writeLog ("CLOUD SYNC: Uploading the clips' audio for the project's first state...");
    pushPlaylist (std::move (send));
}

// Works in three steps: collects the audio on the message thread, uploads it on a worker, then
// back on the message thread stores the hashes, serialises and calls send. Serialising last means
// that edits made during the uploads are included.
void CloudProjectSync::pushPlaylist (std::function<void (const juce::var&)> send)
{
    auto uploads = host.collectAudioUploads();
    // The worker uses this pointer without the weak reference, which covers only the sync: the
    // client has to outlive running transfers.
    auto* client = &cloud;
    // Read now, so all uploads go to the project open at the start, even if another is opened
    // meanwhile.
    const auto projectId = host.getActiveProjectId();

    const auto started = TransferWorkers::getInstance().start ([uploads = std::move (uploads), client, projectId, weak = juce::WeakReference<CloudProjectSync> (this), send] {
        std::map<juce::String, juce::String> hashes;
        {
            // The enclosing braces release the lock before the result is posted; it guards the
            // uploads only.
            std::lock_guard<std::mutex> guard (pushLock());

            for (const auto& entry : uploads)
            {
                // Shut-down abandons the whole push: nothing is posted, so no playlist goes out
                // with part of its audio uploaded.
                if (TransferWorkers::getInstance().isStopping())
                    return;

                // Caught per entry: one failed upload does not stop the others, and the playlist
                // is still sent, without a new hash for that name.
                try
                {
                    const auto hash = client->uploadAudio (*entry.audio, entry.sampleRate, entry.name + ".wav", projectId);

                    if (hash.isNotEmpty())
                    {
                        hashes[entry.name] = hash;
                        writeLog ("CLOUD SYNC: Uploaded audio: " + entry.name + " -> " + hash);
                    }
                }
                catch (...)
                {
                }
            }
        }

        juce::MessageManager::callAsync ([weak, hashes, send] {
            auto* sync = weak.get();

            // Both are checked again because the workspace may have closed or lost its playlist
            // during the uploads.
            if (sync == nullptr || ! sync->host.hasPlaylist())
                return;

            try
            {
                // Must come before serialising, since the playlist names its audio by these
                // hashes. It has its own try, so a failure here does not hold back the send.
                sync->host.setCloudAudioHashes (hashes);
            }
            catch (...)
            {
            }

            try
            {
                send (sync->host.serializePlaylist());
                writeLog ("CLOUD SYNC: Playlist broadcast complete");
            }
            catch (...)
            {
            }
        });
    });

    // send is not called in this case and nothing is queued; an owner's regular push gets another
    // chance at the next periodic tick.
    if (! started)
        writeLog ("CLOUD SYNC: Push dropped - no worker could be started");
}

void CloudProjectSync::handleCloudPlaylistSync (const juce::var& playlist, bool isFromOwner)
{
    if (! host.hasPlaylist() || playlist.getDynamicObject() == nullptr || applyingCloudState || host.isOrdered())
        return;

    // A full sync only fills an empty playlist: with 0 clips it is applied, with 1 or more the
    // local clips win and it is dropped.
    if (const auto n = host.getClipCount(); n >= 1)
    {
        writeLog ("CLOUD SYNC: Ignoring full state sync during active session (have " + juce::String (n) + " clips)");
        return;
    }

    writeLog ("CLOUD SYNC: Receiving INITIAL playlist sync from " + juce::String (isFromOwner ? "owner" : "collaborator"));
    applyPlaylist (playlist);
}

void CloudProjectSync::applyPlaylist (const juce::var& playlist)
{
    // The var made from this pointer below takes shared ownership, so it needs no delete.
    auto* document = new juce::DynamicObject();
    document->setProperty ("playlist", playlist);
    document->setProperty ("name", host.getProjectName());
    applyDocument (juce::var (document));
}

void CloudProjectSync::applyDocument (const juce::var& document)
{
    // Stays set for the whole load, so a push or sync triggered from inside it returns early. The
    // reset sits after the catch because a flag left set by a throw would block every later push.
    applyingCloudState = true;

    try
    {
        // The clips must be loaded before those lacking audio can be marked; if loading throws, no
        // fetch starts.
        host.applyCloudDocument (document);

        // The received clips name their audio by hash only: fetch what this machine lacks.
        audio.fetchWaitingClips (host.markClipsWaitingForAudio());
    }
    catch (...)
    {
    }

    applyingCloudState = false;
}

void CloudProjectSync::handleProjectState (const juce::var& state)
{
    // Ordered edits: the sync socket takes states (restores and catch-ups) in their order.
    if (host.isOrdered())
        return;

    // Read and cleared at once, so one conflict notice affects only the next state that arrives.
    const auto afterConflict = std::exchange (awaitingConflictState, false);
    const auto playlist = state.getDynamicObject() != nullptr ? state.getProperty ("playlist", {}) : juce::var();

    if (playlist.getDynamicObject() == nullptr)
    {
        applyingCloudState = false;
        return;
    }

    // After a conflict notice a playlist with clips is the user's to settle; otherwise the state
    // only fills an empty playlist.
    if (afterConflict && host.hasPlaylist() && host.getClipCount() > 0)
    {
        // This snapshot is what the user compares with the server's playlist, and what the choice
        // is tested against below.
        const auto local = host.serializePlaylist();
        host.resolvePlaylistConflict (local, playlist, [weak = juce::WeakReference<CloudProjectSync> (this), local] (const juce::var& chosen) {
            // Compared by content: choosing the local playlist applies nothing, so edits made
            // while the question was open survive. Another choice goes straight to
            // applyPlaylist(), past the empty-playlist rule that would reject it.
            if (weak != nullptr && lumivard::json::toCompactText (chosen) != lumivard::json::toCompactText (local))
                weak->applyPlaylist (chosen);
        });
        return;
    }

    // The second argument only words the log line; the empty-playlist rule applies here as well.
    handleCloudPlaylistSync (playlist, true);
    applyingCloudState = false;
}

void CloudProjectSync::handleConflictNotice (const juce::String& message)
{
    // Ordered edits: the server's order settles the conflict alike on every member.
    if (host.isOrdered())
    {
        writeLog ("CLOUD SYNC: Conflict notice - " + message + " - the server's order settles it");
        return;
    }

    writeLog ("CLOUD SYNC: Conflict notice - " + message + " - requesting project state");
    // Set before the request, so the state that answers it finds the flag however soon it comes.
    awaitingConflictState = true;
    cloud.requestProjectState();
}
