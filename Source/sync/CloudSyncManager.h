#pragma once

#include "SocketIOClient.h"
#include "core/HttpRequest.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

/** The cloud sync client (CloudSyncManager.cpp: connection, events, REST; CloudSyncAudioTransfer.cpp:
    the clip audio transfers): while a cloud project is open it keeps its own Socket.IO connection to
    "/sync" (the cloud sync socket) for the owner's full playlist, project-state requests, conflict
    notices and shared-audio notices; it carries the REST calls of clip audio and moves clip audio
    through object storage by its content hash.

    One process-wide instance (getInstance); further instances exist only in tests, which need two
    clients in one process. Callbacks always run on the message thread.
*/
class CloudSyncManager
{
public:
    struct SyncCallbacks
    {
        std::function<void (const juce::var& items, bool isFromOwner)> onPlaylistSync;
        std::function<void (const juce::String& patternId, const juce::var& notes, bool isFromOwner)> onPatternSync;
        std::function<void (const juce::String& audioHash, const juce::String& originalFilename)> onAudioUploaded;
        std::function<void (const juce::var& state)> onProjectState;
        std::function<void (bool connected, const juce::String& status)> onConnectionChanged;
        std::function<void (const juce::String& message)> onConflict;
    };

    static CloudSyncManager& getInstance();

    CloudSyncManager();
    ~CloudSyncManager();

    void initialize (const juce::String& userId, const juce::String& authToken);
    void setCallbacks (const SyncCallbacks& newCallbacks);

    bool joinProject (const juce::String& projectId);
    void leaveProject();
    void connectWebSocket();
    void disconnectWebSocket();
    void shutdown();

    void sendMessage (const juce::String& event, const juce::var& data);
    void handleMessage (const juce::String& event, const juce::var& data);

    void broadcastPlaylistSync (const juce::String& action, const juce::var& items);
    void broadcastPatternSync (const juce::String& patternId, const juce::String& action, const juce::var& notes);
    void requestProjectState();
    void broadcastOwnerState (const juce::var& playlistItems, const juce::var& patterns);

    /** REST calls to the backend with the bearer token: the reply body whatever the status, or an
        empty text when no connection could be made. */
    juce::String httpGet (const juce::String& path);
    juce::String httpPost (const juce::String& path, const juce::String& body);

    bool isConnected() const { return connected.load(); }
    /** The socket opens with this user's sign-in (the last initialize). */
    bool isSignedInAs (const juce::String& userId, const juce::String& authToken) const;
    juce::String getProjectId() const;
    void setOwner (bool owner);

    //==================================================================================================
    // Clip audio through object storage

    /** The 16-bit PCM WAV file that carries the audio to object storage; empty when it cannot be
        made. The same samples and rate always give the same bytes. */
    static juce::MemoryBlock encodeTransferWav (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** SHA-256 of the transfer file (encodeTransferWav), 64 lower-case hex digits: the name the
        audio is stored and fetched under, which the server checks against the bytes it receives.
        Hashes that stored projects name from before (over the float samples) still fetch their
        audio. Touches no member. */
    static juce::String generateAudioHash (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** SHA-256 of some bytes, 64 lower-case hex digits. */
    static juce::String sha256Hex (const void* data, size_t size);

    /** Exactly 64 characters of 0-9 and a-f. */
    static bool isValidAudioHash (const juce::String& hash);

    /** Uploads the clip's audio; the hash under which collaborators can fetch it, or "" when it is
        not available to them. jobProjectId, when given, is the project the job was made for: the
        job is abandoned once the open project is another one. Blocks a worker thread. */
    juce::String uploadAudio (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& originalFilename,
                              const juce::String& jobProjectId = {});

    /** The audio of a hash, from the shared audio cache or object storage; null on failure. */
    std::unique_ptr<juce::AudioBuffer<float>> downloadAudio (const juce::String& hash, const juce::String& jobProjectId = {});

    /** Whether this run registered or found the hash in the project's storage. */
    bool hasUploadedHash (const juce::String& projectId, const juce::String& hash) const;

    /** A text with every query string replaced (pre-signed addresses are credentials), cut to
        about maxChars characters, for the log. */
    static juce::String redactForLog (const juce::String& text, int maxChars = 300);

    /** The command line of the PUT (without the program name), for one transfer file. */
    static juce::StringArray curlPutArguments (const juce::File& transferFile, const juce::String& uploadUrl);

    /** True for an absolute https address without white space or control characters. */
    static bool isAcceptableTransferUrl (const juce::String& url);

    /** The program that performs the PUT ("curl"); tests may point it elsewhere. */
    void setCurlProgram (const juce::String& program) { curlProgram = program; }

    static constexpr int restTimeoutMs = 30000;
    static constexpr int curlWaitMs = 120000;
    static constexpr int curlMaxTimeSeconds = 110;
    static constexpr int downloadTimeoutMs = 60000;
    static constexpr int maxRedirects = 5;

private:
    struct Ids
    {
        juce::String userId, authToken, projectId;
    };
    Ids snapshotIds() const;

    lumivard::net::HttpResponse rest (const juce::String& method, const juce::String& path, const juce::String& body, const Ids& ids);
    bool isStillProject (const juce::String& projectId) const;
    void postToMessageThread (int generation, std::function<void (CloudSyncManager&)> call);
    void handleJoin();
    void fireConnectionChanged (bool isConnected, const juce::String& status);

    /** The connection closed or failed while in a project: it is opened again after a wait that
        grows with each failure (bounded), on the message thread. */
    void connectionLost();

    juce::String uploadNow (const juce::AudioBuffer<float>& copy, const juce::MemoryBlock& transferWav, const juce::String& hash,
                            double sampleRate, const juce::String& originalFilename, const Ids& ids);
    std::unique_ptr<juce::AudioBuffer<float>> downloadNow (const juce::String& hash, const Ids& ids);
    bool putWithCurl (const juce::File& transferFile, const juce::String& uploadUrl);

    // Ids, owner flag and the client are guarded by stateMutex.
    mutable std::mutex stateMutex;
    juce::String userId, authToken, projectId;
    bool isOwner = false;
    std::shared_ptr<lumivard::net::SocketIOClient> client;

    std::atomic<bool> connected { false };
    std::atomic<bool> joined { false };
    std::atomic<bool> running { false };
    std::atomic<int> generation { 0 }; // posted calls of an older connection are dropped
    std::atomic<int> failedReconnects { 0 };

    std::recursive_mutex lifecycleMutex;

    std::mutex callbackMutex;
    SyncCallbacks callbacks;

    mutable std::mutex uploadedHashesMutex;
    std::set<std::string> uploadedHashes; // projectId + ":" + hash

    // Two transfers of one hash in one project wait for each other instead of sharing a file.
    std::mutex inFlightMutex;
    std::condition_variable inFlightDone;
    std::set<juce::String> inFlight;

    juce::String curlProgram { "curl" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CloudSyncManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloudSyncManager)
};
