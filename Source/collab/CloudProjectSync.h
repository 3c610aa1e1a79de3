#pragma once

#include "ClipAudioExchange.h"

#include <atomic>
#include <map>

/** The workspace's side of the cloud sync client: installs its callbacks, joins the cloud project
    as owner or collaborator, pushes the owner's whole playlist (after putting every clip's audio
    into object storage) on connecting and every 30 s, gives a member whose playlist is empty the
    owner's playlist or the project state, and asks for the project state after a conflict notice.
    Message thread, except the push's uploads, which run on a transfer worker. */
class CloudProjectSync
{
public:
    struct UploadEntry
    {
        juce::String name;
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        double sampleRate = 44100.0;
    };

    class Host
    {
    public:
        virtual ~Host() = default;
        virtual juce::String getUserId() const = 0;
        virtual juce::String getAuthToken() const = 0;
        virtual juce::String getActiveProjectId() const = 0;
        virtual juce::String getProjectName() const = 0;
        virtual void setConnectionStatus (bool connected) = 0;
        virtual bool hasPlaylist() const = 0;
        virtual int getClipCount() const = 0;
        /** One entry per audio clip with decoded audio, in clip order. */
        virtual std::vector<UploadEntry> collectAudioUploads() const = 0;
        virtual void setCloudAudioHashes (const std::map<juce::String, juce::String>& hashByPatternName) = 0;
        virtual juce::var serializePlaylist() const = 0;
        /** Loads {"playlist", "name"} keeping the editing lock; may throw. */
        virtual void applyCloudDocument (const juce::var& document) = 0;
        /** Marks the clips whose audio is missing as waiting for their hash; returns the hashes. */
        virtual juce::StringArray markClipsWaitingForAudio() = 0;
        /** The user settles a conflict between the local playlist and the server's; the chosen
            playlist reaches the callback. */
        virtual void resolvePlaylistConflict (const juce::var& localPlaylist, const juce::var& serverPlaylist,
                                              std::function<void (const juce::var&)> onChosen) = 0;
        /** The server orders the project's edits and keeps their merged state (the sync socket
            found so): full playlists, states and conflicts are the sync socket's then. */
        virtual bool isOrdered() const { return false; }
        /** The sync socket heard whether the server orders edits (its room join was answered, now
            or before): until then no full playlist may go out, since on a server that orders it
            would start the project's state in place of the owner's whole copy. */
        virtual bool isOrderKnown() const { return true; }
    };

    static constexpr int periodicSyncIntervalMs = 30000;

    CloudProjectSync (Host& host, CloudSyncManager& cloud, ClipAudioExchange& audio);
    ~CloudProjectSync();

    void initializeCloudSync();
    void joinCloudProject (const juce::String& projectId, bool asOwner);
    void leaveCloudProject();
    /** Another sign-in, or none: the cloud sync socket opened with the last user's token ends; an
        open cloud project's socket opens again with the signed-in user's, and a sign-out leaves it. */
    void followSignIn();
    void startPeriodicSyncTimer();
    void stopPeriodicSyncTimer() { periodicSyncActive = false; }
    void performPeriodicSync();
    void broadcastPlaylistToCloud();
    void handleCloudPlaylistSync (const juce::var& playlist, bool isFromOwner);
    void handleProjectState (const juce::var& state);
    void handleConflictNotice (const juce::String& message);

    /** Puts every audio clip's audio into object storage, then hands the playlist (which names the
        audio by hash) to send: the start of a project's state on a server that orders edits. */
    void uploadAudioThen (std::function<void (const juce::var& playlist)> send);

    /** The sync socket's edit stream changed: once it knows that the server does not order, the
        owner's push that waited for that goes out. */
    void orderMayBeKnown();

    /** Applies a document ({"playlist", ...}) as a cloud state is applied, and fetches the audio
        its clips name that this machine lacks. */
    void applyDocument (const juce::var& document);

    /** Stops the client calling back, for teardown. */
    void detach();

    bool isCloudOwner() const { return cloudOwner; }
    bool isApplyingCloudState() const { return applyingCloudState; }
    bool isPeriodicSyncActive() const { return periodicSyncActive.load(); }

private:
    void applyPlaylist (const juce::var& playlist);
    void pushPlaylist (std::function<void (const juce::var& playlist)> send);

    Host& host;
    CloudSyncManager& cloud;
    ClipAudioExchange& audio;
    bool cloudOwner = false;
    bool applyingCloudState = false;
    bool installed = false;
    bool awaitingConflictState = false;
    bool pushWhenOrderKnown = false; // connected as owner before the sync socket knew whether the server orders
    std::atomic<bool> periodicSyncActive { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CloudProjectSync)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloudProjectSync)
};
