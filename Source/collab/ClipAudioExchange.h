#pragma once

#include "AudioDownloadQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

class CloudSyncManager;

/** Clip audio between collaborators: a clip added here with audio is uploaded through the cloud
    sync client and announced by its hash with "audioUploaded"; a collaborator's clip waits pending
    until the audio of its hash is fetched, with the retry schedule, or is marked failed.

    Entry points run on the message thread. Transfers run on the transfer-worker registry, whose
    waits end at once at shut-down; results come back through a weak reference. */
class ClipAudioExchange
{
public:
    /** A pending audio clip of the arrangement, in grid order. */
    struct PendingClip
    {
        int track = 0;
        float startBar = 0.0f;
        juce::String hash, patternName;
    };

    /** What the exchange needs of the workspace (message thread). */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual juce::String getProjectId() const = 0;
        virtual juce::String getUserId() const = 0;
        virtual juce::String getAuthToken() const = 0;
        virtual bool canSendSyncEvents() const = 0;
        virtual void sendSyncSocketMessage (const juce::String& json) = 0;
        virtual bool hasPlaylist() const = 0;
        virtual std::vector<PendingClip> getPendingAudioClips() const = 0;
        virtual void setPendingClipHash (int pendingIndex, const juce::String& hash) = 0;
        /** Clears the clip's pending state and renames it. */
        virtual void markPendingClipFailed (int pendingIndex, const juce::String& newName) = 0;
        /** The number of pending clips that took the cached audio of the hash. */
        virtual int reloadPendingAudio (const juce::String& hash) = 0;
    };

    /** 5, 5, 10, 10, 10 and six times 15 s: 130 s for an upload that may still be under way. */
    static const std::vector<int>& retryScheduleMs();
    static constexpr int lazyJoinSettleMs = 500;
    static constexpr float sameBarTolerance = 0.01f;

    ClipAudioExchange (Host& host, CloudSyncManager& cloud);
    ~ClipAudioExchange();

    /** A local clip add of an audio clip with audio. onStored (optional) learns the content hash
        on the message thread once the audio is stored, while the exchange still exists. */
    void startUpload (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& patternName, int track, float startBar,
                      std::function<void (const juce::String& hash)> onStored = {});

    /** A collaborator's "audioUploaded" notice. */
    void handleAudioUploadedNotification (const juce::String& senderId, const juce::String& hash, const juce::String& patternName, int track,
                                          float startBar);

    /** The cloud sync socket's notice of stored audio. */
    void handleCloudAudioAvailable (const juce::String& hash, const juce::String& originalFilename);

    /** A collaborator's added clip that names its hash but whose audio is not cached: one try. */
    void fetchForAddedClip (const juce::String& hash);

    /** Clips that arrived waiting for audio (a playlist received whole): fetched with the retry
        schedule, once per hash. */
    void fetchWaitingClips (const juce::StringArray& hashes);

    /** Picks the pending clip a notice tags: same track and bar first, else the first untagged.
        -1 when none; allTagged tells a pending clip exists that is tagged already. */
    static int chooseClipToTag (const std::vector<PendingClip>& clips, int track, float startBar, bool& allTagged);

    /** The pending clip a failed download marks: the first waiting for the hash or untagged. */
    static int chooseClipToFail (const std::vector<PendingClip>& clips, const juce::String& hash);

    /** True when a pending clip waits for the audio of the hash. */
    static bool isWaitedFor (const std::vector<PendingClip>& clips, const juce::String& hash);

    const AudioDownloadQueue& getDownloads() const { return downloads; }

private:
    enum class Kind
    {
        remoteAdd,
        uploadNotice,
        cloudNotice
    };

    struct Job
    {
        Kind kind;
        juce::String hash, name, projectId, userId, authToken;
    };

    void startDownload (Job job);
    static void runDownload (const Job& job, CloudSyncManager& cloud, juce::WeakReference<ClipAudioExchange> owner);
    void reloaded (Kind kind, const juce::String& hash);
    void failed (const juce::String& hash, const juce::String& name);

    Host& host;
    CloudSyncManager& cloud;
    AudioDownloadQueue downloads;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ClipAudioExchange)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipAudioExchange)
};
