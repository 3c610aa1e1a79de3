/*
 * Holds one Socket.IO connection on the /sync namespace for the current project and makes
 * authenticated REST calls. joinProject stores the project and opens the socket; frames are parsed
 * on the socket's worker and posted to the message thread, where handleJoin announces the user and
 * handleMessage runs the callbacks. Broadcasts go out through sendMessage, which drops them unless
 * the connection is up and joined. Each connection takes a number from generation, which lets
 * posted calls and reconnect timers of an earlier one lapse. stateMutex guards the ids, owner flag
 * and client, while lifecycleMutex orders opening and closing. initialize has to precede
 * joinProject.
 */
#include "CloudSyncManager.h"

#include "SyncConnection.h"
#include "TransferWorkers.h"

#include "BackendEndpoint.h"
#include "SyncSupport.h"
#include "core/Json.h"

namespace
{
using lumivard::json::makeObject;
using lumivard::syncsupport::isObject;
using lumivard::syncsupport::log;

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}
} // namespace

CloudSyncManager& CloudSyncManager::getInstance()
{
    static CloudSyncManager instance;
    return instance;
}

CloudSyncManager::CloudSyncManager()
{
    // The weak reference's shared state is made here, once; later references only read it.
    const juce::WeakReference<CloudSyncManager> self (this);
    juce::ignoreUnused (self);
}

CloudSyncManager::~CloudSyncManager()
{
    shutdown();
}

// Stores the credentials without touching an open socket, which keeps the token it was built with.
// The next connect and each later REST request read the new values. The log shows whether they are
// present, not what they are.
void CloudSyncManager::initialize (const juce::String& newUserId, const juce::String& newAuthToken)
{
    log ("CloudSyncManager::initialize - userId=" + juce::String (newUserId.isNotEmpty() ? "(present)" : "(EMPTY!)")
         + " authToken=" + (newAuthToken.isNotEmpty() ? "(present)" : "(EMPTY!)"));
    std::lock_guard<std::mutex> guard (stateMutex);
    userId = newUserId;
    authToken = newAuthToken;
}

// Waits for a callback that handleMessage or fireConnectionChanged is running, because both hold
// callbackMutex during the call. The mutex is not recursive, so a callback must not call this
// itself.
void CloudSyncManager::setCallbacks (const SyncCallbacks& newCallbacks)
{
    std::lock_guard<std::mutex> guard (callbackMutex);
    callbacks = newCallbacks;
}

// Copies all three ids under one lock, so a caller gets a matching user, token and project even if
// another thread changes them right after. Callers then work without holding stateMutex.
CloudSyncManager::Ids CloudSyncManager::snapshotIds() const
{
    std::lock_guard<std::mutex> guard (stateMutex);
    return { userId, authToken, projectId };
}

bool CloudSyncManager::isSignedInAs (const juce::String& otherUserId, const juce::String& otherAuthToken) const
{
    const auto ids = snapshotIds();
    return ids.userId == otherUserId && ids.authToken == otherAuthToken;
}

juce::String CloudSyncManager::getProjectId() const
{
    std::lock_guard<std::mutex> guard (stateMutex);
    return projectId;
}

// leaveProject resets this flag, and joinProject leaves the current project first. When switching
// projects, set it after joinProject or it is lost.
void CloudSyncManager::setOwner (bool owner)
{
    std::lock_guard<std::mutex> guard (stateMutex);
    isOwner = owner;
}

bool CloudSyncManager::isStillProject (const juce::String& expected) const
{
    // An empty id is refused first; otherwise it would equal the empty projectId that stands for
    // no project and give true.
    return expected.isNotEmpty() && getProjectId() == expected;
}

//==============================================================================================
// Connection

bool CloudSyncManager::joinProject (const juce::String& newProjectId)
{
    std::lock_guard<std::recursive_mutex> lifecycle (lifecycleMutex);
    const auto ids = snapshotIds();
    log ("CloudSyncManager::joinProject - projectId=" + newProjectId + " userId=" + (ids.userId.isNotEmpty() ? "(present)" : "(EMPTY!)"));

    if (newProjectId.isEmpty() || ids.userId.isEmpty())
    {
        log ("CloudSyncManager::joinProject FAILED: missing projectId or userId");
        return false;
    }

    // Applies even when the new id equals the current one, so joining the same project again gives
    // a fresh connection. The recursive lifecycleMutex allows the nested call.
    if (ids.projectId.isNotEmpty())
        leaveProject();

    {
        std::lock_guard<std::mutex> guard (stateMutex);
        projectId = newProjectId;
    }

    connectWebSocket();
    return true;
}

void CloudSyncManager::leaveProject()
{
    std::lock_guard<std::recursive_mutex> lifecycle (lifecycleMutex);
    const auto ids = snapshotIds();

    if (ids.projectId.isEmpty())
        return;

    // Has to go out before the lines below: sendMessage needs the connected and joined flags and
    // the client, which disconnectWebSocket takes away. It also locks stateMutex itself, so that
    // lock must not be held here.
    sendMessage ("leaveProject", makeObject ({ { "projectId", ids.projectId }, { "userId", ids.userId } }));

    {
        std::lock_guard<std::mutex> guard (stateMutex);
        // With the project id empty, connectionLost and a pending reconnect timer give up instead
        // of reopening the socket.
        projectId.clear();
        isOwner = false;
    }

    disconnectWebSocket();
}

void CloudSyncManager::disconnectWebSocket()
{
    std::lock_guard<std::recursive_mutex> lifecycle (lifecycleMutex);
    running = false;
    connected = false;
    joined = false;
    // Makes calls already queued for the old connection stale, so postToMessageThread's check
    // discards them when they come up.
    ++generation;

    std::shared_ptr<lumivard::net::SocketIOClient> old;
    {
        std::lock_guard<std::mutex> guard (stateMutex);
        // Leaves client null, which makes sendMessage return early. A sender that has already
        // copied the pointer keeps the object alive until it is done.
        old = std::move (client);
    }

    // Stopped and joined outside the state lock: the worker's handlers never take the lifecycle lock.
    if (old != nullptr)
        old->stop();
}

void CloudSyncManager::shutdown()
{
    std::lock_guard<std::recursive_mutex> lifecycle (lifecycleMutex);
    leaveProject();
    // leaveProject returns early when no project is set, so the socket is closed here for that
    // case too. After a full leave this finds no client and only advances generation.
    disconnectWebSocket();

    std::lock_guard<std::mutex> guard (uploadedHashesMutex);
    uploadedHashes.clear();
}

// Runs the call later on the message thread, provided the manager still exists and its generation
// still matches. Both are checked at delivery rather than at posting, since the connection may be
// replaced while the call waits in the queue.
void CloudSyncManager::postToMessageThread (int connectionGeneration, std::function<void (CloudSyncManager&)> call)
{
    // Without a message manager, as before start-up or late in shutdown, there is no queue to
    // deliver to and the call is dropped.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    juce::WeakReference<CloudSyncManager> weak (this);
    juce::MessageManager::callAsync ([weak, connectionGeneration, call = std::move (call)] {
        if (auto* self = weak.get(); self != nullptr && self->generation.load() == connectionGeneration)
            call (*self);
    });
}

void CloudSyncManager::connectWebSocket()
{
    std::lock_guard<std::recursive_mutex> lifecycle (lifecycleMutex);

    if (running.load())
        disconnectWebSocket();

    running = true;
    joined = false;
    // Taken after any disconnect above, which advances the counter too. From 4, a reconnect goes
    // to 5 and then 6; the handlers below carry 6, and calls tagged 4 are dropped.
    const auto connectionGeneration = ++generation;
    const auto endpoint = lumivard::net::BackendEndpoint::current();
    const auto ids = snapshotIds();

    lumivard::net::SocketIOClient::Handlers handlers;

    handlers.onText = [this, connectionGeneration] (std::string&& frame) {
        if (frame.empty())
            return;

        // The namespace's connect acknowledgement, bare or followed by a payload. The character
        // after the name is checked so that a longer namespace such as "40/sync2" does not match.
        if (frame == "40/sync" || frame.rfind ("40/sync,", 0) == 0 || frame.rfind ("40/sync{", 0) == 0)
        {
            // Both flags are set before handleJoin is posted, because its sendMessage calls are
            // dropped while either is false.
            joined = true;
            connected = true;
            postToMessageThread (connectionGeneration, [] (CloudSyncManager& self) { self.handleJoin(); });
            return;
        }

        size_t payload = 0;

        // The offset skips the packet prefix but keeps the JSON array. In
        // 42/sync,["patternSync",{}] the array starts at byte 8, and in 42["patternSync",{}] at
        // byte 2. Other frames are ignored.
        if (frame.rfind ("42/sync,", 0) == 0)
            payload = 8;
        else if (frame.rfind ("42[", 0) == 0)
            payload = 2;
        else
            return;

        // Read from the frame's own bytes, here on the worker.
        const auto parsed = lumivard::json::parse (frame.data() + payload, frame.size() - payload, "a cloud sync message");

        if (! parsed.isArray() || parsed.size() < 1)
            return;

        // An event is an array with its name first and its data second. A name without data is
        // passed on with a void var.
        const auto name = parsed[0].toString();
        const auto data = parsed.size() > 1 ? parsed[1] : juce::var();
        postToMessageThread (connectionGeneration, [name, data] (CloudSyncManager& self) { self.handleMessage (name, data); });
    };

    handlers.onClose = [this, connectionGeneration] (int, const std::string&) {
        connected = false;
        joined = false;
        log ("Cloud: Disconnected");
        postToMessageThread (connectionGeneration, [] (CloudSyncManager& self) {
            self.fireConnectionChanged (false, "Disconnected");
            self.connectionLost();
        });
    };

    handlers.onError = [this, connectionGeneration] (const std::string&) {
        connected = false;
        joined = false;
        postToMessageThread (connectionGeneration, [] (CloudSyncManager& self) {
            self.fireConnectionChanged (false, "Connection error");
            self.connectionLost();
        });
    };

    auto newClient = std::make_shared<lumivard::net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/sync", ids.authToken.toStdString(),
                                                                      std::move (handlers), lumivard::net::FrameLimits::liveShareFrameBytes,
                                                                      lumivard::net::FrameLimits::syncReceivedFrameBytes);
    {
        // The client is published before it starts, since handleJoin may run soon afterwards and
        // sendMessage needs to find it.
        std::lock_guard<std::mutex> guard (stateMutex);
        client = newClient;
    }

    if (! endpoint.isValid() || ! newClient->start())
    {
        log ("CloudSyncManager: could not start the cloud sync socket");
        // running stays true here, so connectionLost treats this like a dropped connection and
        // schedules another attempt.
        postToMessageThread (connectionGeneration, [] (CloudSyncManager& self) { self.connectionLost(); });
    }
}

void CloudSyncManager::connectionLost()
{
    // Left, or opened anew meanwhile: nothing to win back.
    if (getProjectId().isEmpty() || ! running.load() || connected.load())
        return;

    // The count before the increment is passed, so the first loss after a successful join asks for
    // the delay of 0 failures, the next for 1. handleJoin resets it.
    const auto delay = SyncConnection::reconnectDelayAfter (failedReconnects++);
    const auto connectionGeneration = generation.load();
    log ("Cloud: Reconnecting in " + juce::String (delay) + " ms");

    juce::Timer::callAfterDelay (delay, [weak = juce::WeakReference<CloudSyncManager> (this), connectionGeneration] {
        auto* self = weak.get();

        // If an error and a close each set a timer, the first to fire reconnects and advances
        // generation, so the second stops here.
        if (self == nullptr || self->generation.load() != connectionGeneration || self->connected.load() || self->getProjectId().isEmpty())
            return;

        log ("Cloud: Reconnecting...");
        self->connectWebSocket();
    });
}

// Exceptions from the callback are swallowed, so they do not reach the message loop or keep
// connectionLost from running next.
void CloudSyncManager::fireConnectionChanged (bool isNowConnected, const juce::String& status)
{
    std::lock_guard<std::mutex> guard (callbackMutex);

    try
    {
        if (callbacks.onConnectionChanged)
            callbacks.onConnectionChanged (isNowConnected, status);
    }
    catch (...)
    {
    }
}

void CloudSyncManager::handleJoin()
{
    failedReconnects = 0;
    // Read at join time, so a reconnect announces the current user and project again.
    const auto ids = snapshotIds();
    sendMessage ("registerUser", makeObject ({ { "userId", ids.userId } }));
    sendMessage ("joinProject", makeObject ({ { "projectId", ids.projectId }, { "userId", ids.userId } }));
    log ("Cloud: Connected to sync server");
    fireConnectionChanged (true, "Connected");
}

void CloudSyncManager::sendMessage (const juce::String& event, const juce::var& data)
{
    // Messages are dropped while offline, not queued for the next connection.
    if (! connected.load() || ! joined.load())
        return;

    std::shared_ptr<lumivard::net::SocketIOClient> target;
    {
        std::lock_guard<std::mutex> guard (stateMutex);
        target = client;
    }

    if (target == nullptr)
        return;

    try
    {
        juce::Array<juce::var> packet { event, data };
        const auto frame = "42/sync," + lumivard::json::toCompactText (juce::var (packet));

        // The limit is compared with UTF-8 bytes, not characters, as accented text takes more
        // bytes than characters. An oversized message is logged and skipped, and the connection
        // stays open.
        if (const auto bytes = frame.getNumBytesAsUTF8(); bytes > target->getSendLimit())
            log ("CloudSyncManager: " + event + " not sent: its frame of " + juce::String ((juce::int64) bytes) + " bytes is larger than the "
                 + juce::String ((juce::int64) target->getSendLimit()) + " bytes the connection carries");
        else
            target->sendPacket (frame.toStdString());
    }
    catch (...)
    {
    }
}

void CloudSyncManager::handleMessage (const juce::String& event, const juce::var& data)
{
    std::lock_guard<std::mutex> guard (callbackMutex);

    try
    {
        // A missing isFromOwner counts as false.
        const auto fromOwner = [&data] { return static_cast<bool> (data.getProperty ("isFromOwner", false)); };

        if (event == "playlistSync")
        {
            if (callbacks.onPlaylistSync && isObject (data))
                callbacks.onPlaylistSync (data.getProperty ("items", {}), fromOwner());
        }
        else if (event == "patternSync")
        {
            if (callbacks.onPatternSync && isObject (data))
                callbacks.onPatternSync (data.getProperty ("patternId", {}).toString(), data.getProperty ("notes", {}), fromOwner());
        }
        else if (event == "audioUploaded")
        {
            // Reading a property from a var that is not an object gives the default, so the hash
            // is then empty. The checks below decide whether the callback runs.
            const auto hash = data.getProperty ("audioHash", {}).toString();

            if (callbacks.onAudioUploaded && isObject (data) && isValidAudioHash (hash))
                callbacks.onAudioUploaded (hash, data.getProperty ("originalFilename", {}).toString());
        }
        else if (event == "projectState")
        {
            // Unlike the other events, the data is handed over without an object check, so the
            // callback must cope with any var.
            if (callbacks.onProjectState)
                callbacks.onProjectState (data);
        }
        else if (event == "playlistSyncConflict" || event == "patternSyncConflict")
        {
            if (callbacks.onConflict && isObject (data))
                callbacks.onConflict (data.getProperty ("message", {}).toString());
        }
    }
    catch (...)
    {
    }
}

void CloudSyncManager::broadcastPlaylistSync (const juce::String& action, const juce::var& items)
{
    const auto ids = snapshotIds();

    if (! connected.load() || ids.projectId.isEmpty())
        return;

    sendMessage ("playlistSync", makeObject ({ { "projectId", ids.projectId },
                                               { "userId", ids.userId },
                                               { "action", action },
                                               { "items", items },
                                               { "timestamp", nowMs() } }));
}

void CloudSyncManager::broadcastPatternSync (const juce::String& patternId, const juce::String& action, const juce::var& notes)
{
    const auto ids = snapshotIds();

    if (! connected.load() || ids.projectId.isEmpty())
        return;

    sendMessage ("patternSync", makeObject ({ { "projectId", ids.projectId },
                                              { "patternId", patternId },
                                              { "userId", ids.userId },
                                              { "action", action },
                                              { "notes", notes },
                                              { "timestamp", nowMs() } }));
}

void CloudSyncManager::requestProjectState()
{
    const auto ids = snapshotIds();

    if (! connected.load() || ids.projectId.isEmpty())
        return;

    sendMessage ("requestProjectState", makeObject ({ { "projectId", ids.projectId }, { "userId", ids.userId } }));
}

// Sends the whole playlist and pattern set, and does nothing unless setOwner has marked this user
// as the owner.
void CloudSyncManager::broadcastOwnerState (const juce::var& playlistItems, const juce::var& patterns)
{
    const auto ids = snapshotIds();
    bool owner = false;
    {
        std::lock_guard<std::mutex> guard (stateMutex);
        owner = isOwner;
    }

    if (! connected.load() || ids.projectId.isEmpty() || ! owner)
        return;

    sendMessage ("broadcastOwnerState", makeObject ({ { "projectId", ids.projectId },
                                                      { "userId", ids.userId },
                                                      { "playlistItems", playlistItems },
                                                      { "patterns", patterns } }));
}

//==============================================================================================
// REST

lumivard::net::HttpResponse CloudSyncManager::rest (const juce::String& method, const juce::String& path, const juce::String& body, const Ids& ids)
{
    lumivard::net::HttpRequest request;
    request.method = method;
    request.url = lumivard::net::BackendEndpoint::current().httpsBase() + path;
    request.body = body;
    // The content type is added only when there is a body, which leaves a GET with the
    // authorization header alone.
    request.extraHeaders = "Authorization: Bearer " + ids.authToken + (body.isNotEmpty() ? "\r\nContent-Type: application/json" : "");
    request.connectionTimeoutMs = restTimeoutMs;
    request.numRedirects = maxRedirects;
    // Closing the window calls the request off (TransferWorkers::shutdown).
    const auto response = request.perform (TransferWorkers::getInstance().getCanceller().get());

    if (! response.hasStream)
    {
        if (method == "GET")
            log ("CloudSyncManager::httpGet - FAILED to create stream for: " + request.url);
        else
            log ("CloudSyncManager::httpPost - FAILED to create stream for: " + request.url + " (authToken "
                 + (ids.authToken.isNotEmpty() ? "present" : "EMPTY") + ")");
    }

    return response;
}

// Passes on the body alone, so a caller that must tell a failed request from an empty answer needs
// rest and its hasStream.
juce::String CloudSyncManager::httpGet (const juce::String& path)
{
    return rest ("GET", path, {}, snapshotIds()).body;
}

juce::String CloudSyncManager::httpPost (const juce::String& path, const juce::String& body)
{
    return rest ("POST", path, body, snapshotIds()).body;
}
