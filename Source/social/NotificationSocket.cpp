/*
 * Keeps one Socket.IO connection for notices alive, from health check through join and
 * subscription to the retry after a loss. An opening runs from initialize() through the health
 * reply to connectAfterHealthCheck(), which starts the client; its frames are parsed on the worker
 * and cross to the message thread through post(). The owner's handlers, the credentials and the
 * retry schedule are used on the message thread. Two counters drop stale work: generation for
 * posted steps, retryGeneration for scheduled retries. Credentials have to be set before
 * initialize(), which opens nothing without a token and a user id.
 */
#include "NotificationSocket.h"

#include "SocialApi.h"
#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Json.h"
#include "core/Redact.h"
#include "sync/BackendEndpoint.h"
#include "sync/SyncConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
constexpr const char* wsNamespace = "/ws";
// Start of a Socket.IO event packet in the namespace. It is matched on incoming frames and put
// before outgoing ones, and its length tells where the JSON array begins.
constexpr const char* namespacedPrefix = "42/ws,";

void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String yesNo (bool value)
{
    return value ? "YES" : "NO";
}

// The second list counts only for packets that carried the namespace prefix. A "shareProject"
// without it is not recognised, so dispatch() passes it on as a notice text instead.
bool isRecognised (const juce::String& name, bool withNamespace)
{
    static const juce::StringArray both { "projectInvitationReceived", "friendRequestReceived", "projectInvitationStatusChanged",
                                          "friendRequestStatusChanged", "error", "subscribed" };
    static const juce::StringArray namespacedOnly { "shareProject", "shareProjectAck", "shareProjectUpdate", "registerUser", "permissionChanged", "permissionRemoved" };
    return both.contains (name) || (withNamespace && namespacedOnly.contains (name));
}
} // namespace

NotificationSocket::NotificationSocket (Handlers handlersIn) : handlers (std::move (handlersIn)) {}

NotificationSocket::~NotificationSocket()
{
    handlers = {}; // the owner is going: nothing is reported to it any more
    // The client's handlers hold a plain this, so the worker has to end before the members are
    // destroyed.
    close();
}

// The same token and user leave a live connection alone. A change closes whatever is open, being
// checked or waiting for a retry, and nothing reopens until initialize() is called.
void NotificationSocket::setCredentials (const juce::String& token, const juce::String& newUserId)
{
    // The server binds a connection to the user of its first token: another sign-in's notices need
    // a connection of their own, and the last user's must not reach this window any more.
    if ((token != authToken || newUserId != userId) && (running || client != nullptr || retryPending))
        close();

    authToken = token;
    userId = newUserId;
}

void NotificationSocket::setStatus (const juce::String& text, juce::Colour colour)
{
    if (handlers.onStatus)
        handlers.onStatus (text, colour);
}

void NotificationSocket::stateChanged()
{
    if (handlers.onStateChanged)
        handlers.onStateChanged();
}

// Carries a step from the worker to the message thread. The generation is read here, on the
// calling thread, and compared when the step runs: a step posted at generation 4 is dropped if
// close() has made it 5 meanwhile.
void NotificationSocket::post (std::function<void (NotificationSocket&)> step)
{
    // Without a message manager, as during shutdown, no loop would run the step.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    juce::WeakReference<NotificationSocket> weak (this);
    const auto current = generation.load();
    juce::MessageManager::callAsync ([weak, current, step = std::move (step)] {
        if (auto* self = weak.get(); self != nullptr && self->generation == current)
            step (*self);
    });
}

lumivard::net::HttpRequest NotificationSocket::makeHealthRequest()
{
    const auto url = BackendAddress::get() + "/health";
    logLine ("Testing server connection: " + BackendAddress::withoutCredentials (url));
    lumivard::net::HttpRequest request;
    request.url = url;
    request.connectionTimeoutMs = healthTimeoutMs;
    return request;
}

// Healthy means that a reply arrived and its status is exactly 200; a 204 counts as a failure.
// Both kinds of check, the opening's and the owner's, are judged here.
bool NotificationSocket::readHealth (const lumivard::net::HttpResponse& response)
{
    if (response.hasStream && response.statusCode == 200)
    {
        logLine (juce::String::fromUTF8 ("\xe2\x9c\x93 Server health check passed - Status: ") + juce::String (response.statusCode));
        logLine ("  Response: " + lumivard::redact (response.body.substring (0, 300)));
        return true;
    }

    logLine (juce::String::fromUTF8 ("\xe2\x9c\x97 Server health check failed - Status: ") + juce::String (response.statusCode));

    if (response.hasStream)
        logLine ("  Response: " + lumivard::redact (response.body.substring (0, 300)));

    return false;
}

// Uses a request set of its own, so the cancelAll() on healthCheck in initialize() and close()
// does not touch a test the owner asked for. The result changes nothing in the connection's state.
void NotificationSocket::testServerConnection (std::function<void (bool healthy)> onResult)
{
    healthTests.send (makeHealthRequest(), [onResult = std::move (onResult)] (const lumivard::net::HttpResponse& response) {
        const auto healthy = readHealth (response);

        if (onResult)
            onResult (healthy);
    });
}

// The first matching group wins, and within a group either the text or the code is enough. The
// text search is case-sensitive. An empty message with code ECONNREFUSED gives "Connection
// Refused"; one with code 5 matches no group and gives "Error (5)".
juce::String NotificationSocket::classifyError (const juce::String& message, int code)
{
    if (message.contains ("resolve") || message.contains ("host") || code == 2)
        return "Server Not Found";

    if (message.contains ("refused") || message.contains ("connection") || code == 61 || code == 10061 || code == ECONNREFUSED)
        return "Connection Refused";

    if (message.contains ("timeout") || code == 10060 || code == 110 || code == ETIMEDOUT)
        return "Connection Timeout";

    return "Error (" + juce::String (code) + ")";
}

// Only begins the opening: the client is created later, once the health reply is in, so a return
// from here does not mean connected. The outcome shows through onStatus and onStateChanged.
void NotificationSocket::initialize()
{
    logLine ("=== initializeInvitationWebSocket CALLED ===");
    logLine ("invitationWsRunning: " + juce::String (running ? "true" : "false"));
    logLine ("authToken empty: " + yesNo (authToken.isEmpty()));
    logLine ("userId empty: " + yesNo (userId.isEmpty()));
    logLine ("invitationWsClient exists: " + yesNo (client != nullptr));

    if (running)
        return logLine ("SKIPPING: WebSocket already running");

    // No retry is scheduled here, as waiting would not bring the credentials; the owner sets them
    // and calls again.
    if (authToken.isEmpty() || userId.isEmpty())
    {
        logLine ("SKIPPING: Missing credentials - authToken: " + juce::String (authToken.isEmpty() ? "EMPTY" : "OK") + ", userId: "
                 + juce::String (userId.isEmpty() ? "EMPTY" : "OK"));
        return setStatus ("Notifications: Missing Credentials", juce::Colours::red);
    }

    // After a loss the old client stays until retryStep() releases it, so a call during that wait
    // ends here and leaves the reconnection to the scheduled retry.
    if (client != nullptr)
        return logLine ("SKIPPING: WebSocket client already exists");

    // Set before the health check is sent, so that a second call while the check is under way is
    // turned away above.
    running = true;

    // Only an opening after close() resets the counters. A retry arrives with closing false and
    // keeps retryCount, which is what lets the delay grow from one failure to the next.
    if (std::exchange (closing, false))
    {
        // Opened anew after a close (a new sign-in): nothing of the old connection counts.
        everJoined = false;
        retryCount = 0;
        refusals = 0;
    }

    gaveUp = false;
    logLine (retryCount != 0 ? "Retrying WebSocket connection (attempt " + juce::String (retryCount.load()) + ")"
                             : juce::String ("Starting fresh WebSocket connection attempt"));
    setStatus ("Notifications: Connecting...", juce::Colours::orange);
    logLine ("Testing server connection before WebSocket...");

    // The check runs on the request service; the opening goes on when its reply arrives.
    healthCheck.cancelAll();
    // The reply goes on with this object directly; close() cancels this request set before it
    // releases the client.
    healthCheck.send (makeHealthRequest(), [this] (const lumivard::net::HttpResponse& response) { connectAfterHealthCheck (readHealth (response)); });
}

// Second half of the opening, entered with running already true from initialize().
void NotificationSocket::connectAfterHealthCheck (bool healthy)
{
    // Closed while the check ran.
    if (! running || closing || client != nullptr)
        return;

    if (! healthy)
    {
        logLine (juce::String::fromUTF8 ("\xe2\x9c\x97 Server health check failed - cannot establish WebSocket"));
        // Cleared before the retry is arranged: were it still true, retryStep() would take the
        // socket for connected and skip.
        running = false;
        setStatus ("Notifications: Server Unreachable", juce::Colours::red);

        // The server may be down for a while: it is asked again, later each time.
        connectionLost ("server unreachable", 0, false);
        return;
    }

    const auto endpoint = lumivard::net::BackendEndpoint::current();

    if (! endpoint.isValid())
    {
        logLine ("ERROR: Cannot initialize WebSocket - no valid URL");
        // An unusable address ends the opening without a retry; it takes another initialize() to
        // try again.
        running = false;
        return setStatus ("Notifications: Invalid URL", juce::Colours::red);
    }

    logLine ("=== INITIALIZING WEBSOCKET ===");
    logLine ("Endpoint: " + endpoint.host + ":" + juce::String (endpoint.port) + lumivard::net::SocketIOClient::socketIoPath);
    logLine ("User ID: " + userId);
    logLine ("Auth Token present: " + yesNo (authToken.isNotEmpty()));
    logLine ("Retry count: " + juce::String (retryCount.load()));
    // Raised before the new client exists, so its posts carry the new number and any left from an
    // earlier client no longer match.
    ++generation;
    ++attempts;

    // The handlers run on the worker: they touch only the atomics and post to the message thread.
    lumivard::net::SocketIOClient::Handlers socketHandlers;
    // Only the transport is open at this point. Nothing can be sent until the server confirms the
    // namespace with a "40" frame, which is where joined becomes true.
    socketHandlers.onOpen = [this] {
        joined = false;
        logLine (juce::String::fromUTF8 ("\xe2\x9c\x93 WebSocket connection opened, joining namespace /ws..."));
        post ([] (NotificationSocket& self) { self.setStatus ("Notifications: Connecting...", juce::Colours::orange); });
    };
    socketHandlers.onText = [this] (std::string&& text) {
        // An exception ends here rather than in the client's worker: the frame that caused it is
        // lost, and the connection is left as it was.
        try
        {
            // An event (a relayed live share may be large) is parsed from the frame's own bytes.
            if (text.rfind ("42", 0) == 0)
                handleEventFrame (text);
            else
                handleFrame (juce::String::fromUTF8 (text.data(), (int) text.size()));
        }
        catch (const std::exception& e)
        {
            logLine ("ERROR: Exception in WebSocket message handler: " + juce::String (e.what()));
        }
    };
    socketHandlers.onClose = [this] (int code, const std::string& reason) {
        // running is already false when close() asked for the end or onError reported the failure,
        // so one loss is not handled twice.
        if (! running)
            return;

        joined = false;
        invitationsSubscribed = false;
        friendRequestsSubscribed = false;
        running = false;
        logLine ("WebSocket connection closed");
        // The client reports a refused namespace (a sign-in the server does not take) as 4401.
        post ([code, why = juce::String (reason)] (NotificationSocket& self) {
            self.setStatus ("Notifications: Disconnected", juce::Colours::red);
            // Only 4401 counts towards maxRefusals. Any other close code, such as 1006, leads to a
            // retry however often it comes.
            self.connectionLost (why, code, code == 4401);
        });
    };
    socketHandlers.onError = [this] (const std::string& error) {
        // Classified by the failure's own words and error number: the full text names the
        // endpoint, whose host ("localhost") would read as a failed look-up.
        const auto failure = client != nullptr ? client->getLastFailure() : lumivard::net::WebSocketClient::Failure {};
        const auto reason = juce::String (failure.reason.empty() ? error : failure.reason);
        logLine ("WebSocket error: " + lumivard::redact (juce::String (error)) + " (code: " + juce::String (failure.code) + ")");
        // Cleared before the loss is posted, so an onClose that follows this error returns at its
        // first check.
        running = false;
        joined = false;
        post ([reason, code = failure.code] (NotificationSocket& self) {
            self.setStatus ("Notifications: " + classifyError (reason, code), juce::Colours::red);
            self.connectionLost (reason, code, false);
        });
    };

    try
    {
        // The server relays live shares here when the recipient has no sync socket: the sync cap.
        client = std::make_unique<lumivard::net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, wsNamespace, authToken.toStdString(),
                                                                  std::move (socketHandlers), lumivard::net::FrameLimits::liveShareFrameBytes);
    }
    catch (const std::exception& e)
    {
        logLine ("ERROR: Exception creating WebSocket client: " + juce::String (e.what()));
        client.reset();
        running = false;
        return setStatus ("Notifications: Init Failed", juce::Colours::red);
    }

    // Has to be true before the worker starts, because handleFrame(), handleEventFrame() and
    // onClose ignore whatever arrives while it is false.
    running = true;
    logLine ("=== CREATING WEBSOCKET THREAD ===");

    if (! client->start())
    {
        logLine ("ERROR: Failed to create WebSocket thread: start failed");
        running = false;
        return setStatus ("Notifications: Thread Creation Failed", juce::Colours::red);
    }

    logLine ("=== WEBSOCKET THREAD CREATED SUCCESSFULLY ===");
    logLine ("=== initializeInvitationWebSocket COMPLETED ===");
}

// Sorts a frame by its leading digits: "0" is the handshake, "3" a pong, "4" a message whose
// second digit gives the Socket.IO type. The longer prefixes are tested before the bare "4", or a
// join would be treated as a notice.
void NotificationSocket::handleFrame (const juce::String& text)
{
    if (! running || text.isEmpty())
        return;

    // Frames carry notices and never the token (the server does not echo it); logged redacted anyway.
    logLine ("Received Socket.IO packet type: " + text.substring (0, 1) + ", full message: " + lumivard::redact (text.substring (0, 2000)));

    if (text == "0" || text.startsWith ("0{"))
        return logLine ("Socket.IO handshake received, ignoring");

    if (text == "3")
        return logLine ("Received pong");

    // A join may carry a payload, as in 40/ws,{"sid":"a"}, hence the prefix test.
    if (text == "40" || text.startsWith ("40/ws"))
    {
        logLine (juce::String::fromUTF8 ("\xe2\x9c\x93\xe2\x9c\x93\xe2\x9c\x93 Socket.IO namespace /ws join confirmed: ") + text);
        // Set on the worker before the step is posted, since joinStep() sends at once and send()
        // refuses while joined is false.
        joined = true;
        // A join ends the run of failures, so the next loss starts again from the shortest delay.
        retryCount = 0;
        post ([] (NotificationSocket& self) {
            self.setStatus ("Notifications: Connected", juce::Colours::orange);
            self.refusals = 0;
            // The subscriptions are sent before the owner is told to read again, so that a notice
            // created in between is less likely to fall into a gap.
            self.joinStep();

            // Notices sent while the connection was down were never heard: the owner reads again.
            if (std::exchange (self.everJoined, true) && self.running && self.handlers.onRejoined)
                self.handlers.onRejoined();

            self.stateChanged();
        });
        return;
    }

    if (text.startsWith ("42"))
        return handleEventFrame (text.toStdString());

    if (text.startsWithChar ('4'))
    {
        // Keeps the part from the first bracket on: 43/ws,1["ok"] reaches the owner as ["ok"]. A
        // packet without a bracket is only logged.
        if (text.indexOfChar (1, '[') >= 0)
            post ([notice = text.fromFirstOccurrenceOf ("[", true, false)] (NotificationSocket& self) {
                if (self.running && self.handlers.onNotice)
                    self.handlers.onNotice (notice);
            });
        else
            logLine ("WARNING: actualMessage is empty and event not handled directly, cannot handle");

        return;
    }

    // Whatever has no Socket.IO prefix goes to the owner whole and unchanged.
    post ([text] (NotificationSocket& self) {
        if (self.running && self.handlers.onNotice)
            self.handlers.onNotice (text);
    });
}

void NotificationSocket::handleEventFrame (const std::string& text)
{
    if (! running)
        return;

    constexpr size_t loggedBytes = 2000;
    // The cut at 2000 bytes can fall inside a multi-byte character, so the piece is made valid
    // UTF-8 before it becomes a string.
    logLine ("Received Socket.IO packet type: 4, full message: " + lumivard::redact (lumivard::json::withValidUtf8 (text.data(), std::min (text.size(), loggedBytes))));

    const auto withNamespace = text.rfind (namespacedPrefix, 0) == 0;
    // Finds where the JSON begins: 42/ws,["a",1] starts at 6, the length of the prefix, while
    // 42["a",1] starts at 2, its first bracket.
    const auto start = withNamespace ? std::strlen (namespacedPrefix) : text.find ('[');

    // Covers both a packet without a bracket and a bare prefix with nothing behind it.
    if (start == std::string::npos || start >= text.size())
        return logLine ("ERROR: No '[' found in message");

    const auto parsed = lumivard::json::parse (text.data() + start, text.size() - start, "notification event");
    auto* array = parsed.getArray();

    if (array == nullptr)
        return logLine (withNamespace ? "ERROR: Failed to parse JSON from 42/ws, message" : "ERROR: Parsed JSON is not an array");

    // An event is [name, data]. One without data, such as ["a"], is dropped, and elements after
    // the second are ignored.
    if (array->size() < 2)
        return logLine ("ERROR: Event array size < 2, size=" + juce::String (array->size()));

    const auto name = array->getReference (0).toString();
    logLine ("Event name: " + name);
    dispatch (name, array->getReference (1), withNamespace);
}

// Still on the worker, so each branch only posts. "error" and "subscribed" are taken out first:
// isRecognised() knows them too and would send them to onEvent.
void NotificationSocket::dispatch (const juce::String& name, const juce::var& data, bool withNamespace)
{
    if (name == "error")
        return post ([data] (NotificationSocket& self) { self.errorEventStep (data); });

    if (name == "subscribed")
        return post ([data] (NotificationSocket& self) { self.subscribedStep (data); });

    if (isRecognised (name, withNamespace))
    {
        logLine (juce::String::fromUTF8 ("\xe2\x9c\x93\xe2\x9c\x93\xe2\x9c\x93 RECEIVED ") + name + (withNamespace ? " EVENT!" : " EVENT (no namespace format)!"));
        // running is tested again when the step runs, because the connection may have ended while
        // the step was queued.
        return post ([name, data] (NotificationSocket& self) {
            if (self.running && self.handlers.onEvent)
                self.handlers.onEvent (name, data);
        });
    }

    // An unknown event is not lost: name "a" with data 5 becomes an object with type "a" and data
    // 5, handed to onNotice as JSON text.
    auto wrapper = lumivard::social::makeObject ({ { "type", name }, { "data", data } });
    const auto text = lumivard::social::toJsonText (wrapper);
    logLine ("Formatted message for handler: " + lumivard::redact (text.substring (0, 2000)));
    post ([text] (NotificationSocket& self) {
        if (! self.running)
            return logLine ("WARNING: WebSocket stopped before handling message");

        logLine ("=== CALLING HANDLER ===");

        if (self.handlers.onNotice)
            self.handlers.onNotice (text);
    });
}

// Runs after every join, the first and the later ones, because a new connection has to subscribe
// again. The results of send() are not used here; the server's "subscribed" events are what set
// the two flags.
void NotificationSocket::joinStep()
{
    if (! running)
        return logLine ("WARNING: WebSocket stopped before subscription");

    // The token proves the user id of each subscription; it is never logged.
    const auto data = lumivard::social::makeObject ({ { "userId", userId }, { "token", authToken } });
    logLine ("=== SENDING SUBSCRIPTION ===");
    logLine ("UserId: " + userId);
    logLine ("Token present: " + yesNo (authToken.isNotEmpty()));
    logLine ("Sending WebSocket subscription: subscribeProjectInvitations");
    send ("subscribeProjectInvitations", data);
    logLine ("Sending WebSocket subscription: subscribeFriendRequests");
    send ("subscribeFriendRequests", data);
    logLine ("[SHARE] Sending registerUser event for collaboration");
    send ("registerUser", data);
}

// True means that the client took the packet, not that the server acted on it. Nothing is queued:
// an event refused before the join has to be sent again by the caller.
bool NotificationSocket::send (const juce::String& eventName, const juce::var& data)
{
    if (! joined || client == nullptr)
    {
        logLine ("WARNING: Cannot send WebSocket message - not connected");
        return false;
    }

    // Event name and data form one JSON array, so "registerUser" goes out as
    // 42/ws,["registerUser",{...}].
    juce::Array<juce::var> packet { eventName, data };
    logLine ("Sending WebSocket message (Socket.IO format with namespace): " + eventName);
    const auto sent = client->sendPacket ((namespacedPrefix + lumivard::social::toJsonText (packet)).toStdString());

    if (sent)
        logLine (juce::String::fromUTF8 ("\xe2\x9c\x93 Successfully sent WebSocket message: ") + eventName);
    else
        logLine ("ERROR: Failed to send WebSocket message: " + eventName);

    return sent;
}

// The confirmations may come in either order and add up: "projectInvitations" alone shows Ready
// (Invitations), and "friendRequests" after it shows Ready (All). Another channel is named in the
// status only while neither flag is set.
void NotificationSocket::subscribedStep (const juce::var& data)
{
    if (data.getDynamicObject() == nullptr)
        return;

    const auto channel = data.getProperty ("channel", {}).toString();
    logLine ("Subscribed to channel: " + channel);

    if (channel == "projectInvitations")
        invitationsSubscribed = true;
    else if (channel == "friendRequests")
        friendRequestsSubscribed = true;

    const auto invitations = invitationsSubscribed.load(), friendsToo = friendRequestsSubscribed.load();
    const auto text = invitations && friendsToo ? juce::String ("Notifications: Ready (All)")
                      : invitations             ? juce::String ("Notifications: Ready (Invitations)")
                      : friendsToo              ? juce::String ("Notifications: Ready (Friends)")
                                                : "Notifications: Subscribed to " + channel;
    setStatus (text, juce::Colours::lightgreen);
    stateChanged();
}

// Only changes the status text. The connection stays open and no retry starts, since an error
// event is not a loss.
void NotificationSocket::errorEventStep (const juce::var& data)
{
    juce::String text ("Error");

    if (data.getDynamicObject() != nullptr)
    {
        // The server's words when it gave some; its raw data goes only to the log.
        static constexpr int maxMessageLength = 200;
        // Line breaks and tabs become spaces one for one, which keeps the status on a single line.
        // Trimming comes before the cut, so leading blanks do not use up the 200 characters.
        const auto message = data.getProperty ("message", {}).toString().replaceCharacters ("\r\n\t", "   ").trim().substring (0, maxMessageLength);
        logLine ("Error message: " + lumivard::redact (message.isNotEmpty() ? message : lumivard::social::toJsonText (data)));

        if (message.isNotEmpty())
            text = message;
    }

    setStatus ("Notifications: Error - " + text, juce::Colours::red);
}

// Takes its schedule from SyncConnection, so a change to the delays there applies here as well.
int NotificationSocket::retryDelayAfter (int failedAttempts)
{
    return SyncConnection::reconnectDelayAfter (failedAttempts);
}

void NotificationSocket::connectionLost (const juce::String& message, int code, bool refused)
{
    // At most one retry waits at a time; a second report during the wait neither counts as a
    // failure nor shortens it.
    if (closing || retryPending)
        return;

    logLine ("WebSocket connection lost: " + lumivard::redact (message) + " (code: " + juce::String (code) + ")");

    // A token the server does not take stays refused: after a few refusals the attempts end.
    if (refused && ++refusals >= maxRefusals)
    {
        logLine ("Max retry count reached. Stopping connection attempts.");
        gaveUp = true;
        setStatus ("Notifications: Failed (Max Retries)", juce::Colours::red);
        return stateChanged();
    }

    // The delay uses the count before it is raised: the first loss waits retryDelayAfter (0) and
    // is logged as attempt 1, the next waits retryDelayAfter (1).
    const auto delay = retryDelayAfter (retryCount.load());
    const auto attempt = ++retryCount;
    retryPending = true;
    logLine ("Scheduling WebSocket retry (attempt " + juce::String (attempt) + ") in " + juce::String (delay) + " ms...");
    juce::WeakReference<NotificationSocket> weak (this);
    // A delayed call cannot be taken back, so it carries the retryGeneration of its scheduling. If
    // close() raises that from 2 to 3, the old call does nothing, even when a newer retry has set
    // retryPending again.
    juce::Timer::callAfterDelay (delay, [weak, scheduledIn = retryGeneration] {
        if (auto* self = weak.get(); self != nullptr && self->retryGeneration == scheduledIn)
        {
            // Cleared before the step, or a loss reported during it would be ignored by
            // connectionLost() and no further retry would follow.
            self->retryPending = false;
            self->retryStep();
            self->stateChanged();
        }
    });

    stateChanged();
}

void NotificationSocket::retryStep()
{
    // The owner may have called initialize() during the wait, for instance after a failed health
    // check, which leaves no client behind; that opening is then kept.
    if (authToken.isEmpty() || userId.isEmpty() || running || closing)
        return logLine ("Skipping retry - already connected or missing credentials");

    logLine ("Attempting to reconnect WebSocket...");
    // initialize() returns early while a client exists, so the dead one has to go first.
    releaseClient();
    initialize();
}

void NotificationSocket::releaseClient()
{
    // Raised first, so steps the old client has already queued no longer match and are dropped.
    ++generation;

    if (client != nullptr)
        client->stop();

    client.reset();
    // Cleared after the worker has been stopped, as a join frame handled late could otherwise set
    // joined again.
    joined = false;
    invitationsSubscribed = false;
    friendRequestsSubscribed = false;
}

void NotificationSocket::close()
{
    // Both flags change before the client is stopped: its onClose then returns at once, and
    // connectionLost() schedules nothing. closing stays true until the next initialize().
    closing = true;
    running = false;
    retryPending = false;
    ++retryGeneration;
    healthCheck.cancelAll();
    releaseClient();
    stateChanged();
}
