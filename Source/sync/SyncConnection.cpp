/*
 * Holds one Socket.IO client on the "/sync" namespace and passes what it receives to the owner's
 * hooks. The client's worker parses each frame and puts a call into an Inbox, which runInbox
 * empties on the message thread. What is sent, whether registration, room or edit, goes out
 * through sendShareMessage, which needs both the open WebSocket (shareConnection) and the answered
 * namespace join (shareSocketConnected). connectionGeneration ties queued calls and timers to one
 * connection, so raising it cancels those of the last one. A lost connection goes through
 * connectionLost and scheduleReconnect back to initializeShareSocket, and the join that follows
 * registers the user and rejoins the kept room.
 */
#include "SyncConnection.h"
#include "core/Json.h"

#include "BackendEndpoint.h"
#include "SyncSupport.h"
#include "core/Redact.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

using namespace lumivard::syncsupport;

namespace
{
// Bytes of a received frame that reach the log; a longer frame is still parsed whole.
constexpr int receiveLogBytes = 100;
}

SyncConnection::~SyncConnection()
{
    // Closing a running socket calls the connectionClosed and updateStatusBar hooks, so whatever
    // they capture has to be alive when this object is destroyed.
    closeShareSocket();
}

void SyncConnection::updateStatusBar()
{
    if (hooks.updateStatusBar)
        hooks.updateStatusBar();
}

//==============================================================================================
// Connection

void SyncConnection::initializeShareSocket()
{
    log ("[TOPBAR] initializeShareSocket() CALLED");

    // The flag is set just before the client starts, not when the server answers, so a second call
    // while the first is still connecting returns here too.
    if (shareSocketRunning.load())
    {
        log ("[TOPBAR] shareSocketRunning is true, returning early");
        return;
    }

    log ("[TOPBAR] === INITIALIZING SHARE SOCKET ===");
    const auto endpoint = lumivard::net::BackendEndpoint::current();
    log ("[TOPBAR] Endpoint: " + endpoint.host + ":" + juce::String (endpoint.port) + lumivard::net::SocketIOClient::socketIoPath);

    try
    {
        // A client left by a failed open is ended before it is replaced.
        if (shareSocket != nullptr)
            shareSocket->stop();

        shareSocket.reset();
        shareConnection = false;

        // The throw lands in the catch below, so a missing address is treated as a failed attempt:
        // a reconnect in progress plans its next try, while a first open just ends.
        if (! endpoint.isValid())
            throw std::runtime_error ("no backend address");

        log ("[TOPBAR] Creating WsClient...");
        // A new number for each client: calls queued and timers started under an earlier number
        // compare unequal and do nothing.
        const auto generation = ++connectionGeneration;
        juce::WeakReference<SyncConnection> weak (this);

        // Runs a call on the message thread only while this object exists and this connection is
        // still its current one. Calls wait in one queue of the connection, in order, and are run
        // for at most receiveSliceMs at a time: a burst of events from the server never holds the
        // window for longer than that, whatever each costs.
        auto inbox = std::make_shared<Inbox>();
        // May be called from the worker, so it touches only the queue; the weak reference is
        // resolved later, on the message thread. Without a message manager, as at shut-down, the
        // call is dropped because nothing would run it.
        auto post = [weak, generation, inbox] (std::function<void (SyncConnection&)> call) {
            if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
                return;

            if (inbox->add (std::move (call)))
                runInbox (weak, generation, inbox);
        };

        lumivard::net::SocketIOClient::Handlers handlers;

        handlers.onOpen = [this] {
            log ("[TOPBAR] on_open - WebSocket connected! Sending namespace join 40/sync");
            // Says only that the WebSocket is open. Sends still fail until the server answers the
            // namespace join and handleShareSocketMessage sets shareSocketConnected.
            shareConnection = true;
        };

        handlers.onText = [post] (std::string&& text) {
            // A cut after 100 bytes can fall inside a multi-byte character, so the piece is made
            // valid UTF-8 before it becomes log text.
            const auto logged = lumivard::json::withValidUtf8 (text.data(), std::min<std::size_t> (text.size(), receiveLogBytes));

            // Events are parsed here, on the worker, so that a large one never holds the message
            // thread; the message thread gets the parsed value. Posted before the log line: the
            // logger's lock may be held by the message thread, and an edit must not wait for it.
            if (isControlFrame (text))
            {
                const auto message = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
                post ([message] (SyncConnection& self) { self.handleShareSocketMessage (message); });
            }
            else
            {
                // A frame that holds no event queues nothing, but is still logged below.
                juce::String name;
                juce::var data;
                const auto fromPacket = text.rfind ("42", 0) == 0;

                if (unwrapEvent (text.data(), text.size(), name, data))
                    post ([name, data, fromPacket] (SyncConnection& self) { self.handleReceivedEvent (name, data, fromPacket); });
            }

            log ("[TOPBAR] on_message received: " + lumivard::redact (logged));
        };

        handlers.onClose = [post] (int code, const std::string& reason) {
            // The reason is copied into a juce::String because the reference lasts only for this
            // callback, while the queued call runs later.
            post ([code, reason = juce::String (reason)] (SyncConnection& self) {
                collab ("Socket CLOSED (" + juce::String (code) + "): " + reason);
                self.connectionLost();
            });
        };

        // A lost connection ends the socket as a close does, so that the state, the status bar and
        // later sends tell the truth and the socket can be opened again.
        handlers.onError = [post] (const std::string& error) {
            const auto text = juce::String (error);
            log ("SHARE SOCKET ERROR: " + text);
            post ([text] (SyncConnection& self) {
                log ("SHARE SOCKET ERROR (async): " + text);
                self.connectionLost();
            });
        };

        // The token is copied into the client here, so a later setAuthToken takes effect from the
        // next open. The two frame limits differ: the first is for frames sent, the second for
        // frames received.
        shareSocket = std::make_unique<lumivard::net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/sync", authToken.toStdString(),
                                                                       std::move (handlers), lumivard::net::FrameLimits::liveShareFrameBytes,
                                                                       lumivard::net::FrameLimits::syncReceivedFrameBytes);
        log ("[TOPBAR] WsClient created successfully");

        // closeShareSocket returns at once while this is false, so it has to be true before a
        // queued close or error reaches connectionLost.
        shareSocketRunning = true;
        log ("SHARE SOCKET: Starting socket thread...");

        if (! shareSocket->start())
            throw std::runtime_error ("cannot start the socket thread");

        log ("SHARE SOCKET: Thread started, attempting to connect to: " + juce::String (shareSocket->getEndpoint()));
    }
    catch (...)
    {
        log ("SHARE SOCKET ERROR: Failed to initialize socket");
        shareSocketRunning = false;

        // During a reconnect, a failed start counts as one more failed attempt and plans the next
        // with a longer wait. As running is already false, connectionLost skips the closing and
        // the owner's connectionClosed hook is not called again.
        if (reconnectPending)
            connectionLost();
    }
}

bool SyncConnection::Inbox::add (std::function<void (SyncConnection&)> call)
{
    // Queue and flag change under one lock, the one runInbox holds when it finds the queue empty.
    // Otherwise a call added between that test and the clearing of the flag would lie there with
    // no run planned.
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back (std::move (call));
    // Three calls added before the message thread gets to them return true, false, false, so one
    // run is planned for all three.
    return ! std::exchange (scheduled, true);
}

void SyncConnection::runInbox (juce::WeakReference<SyncConnection> weak, int generation, std::shared_ptr<Inbox> inbox)
{
    juce::MessageManager::callAsync ([weak, generation, inbox] {
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (;;)
        {
            // Declared outside the locked block so that the call runs after the lock is released;
            // the worker can go on adding meanwhile.
            std::function<void (SyncConnection&)> call;

            {
                const std::lock_guard<std::mutex> guard (inbox->lock);

                if (inbox->calls.empty())
                {
                    // The next add returns true again and plans a new run.
                    inbox->scheduled = false;
                    return;
                }

                call = std::move (inbox->calls.front());
                inbox->calls.pop_front();
            }

            // Tested for each call, not once per run, because an earlier call may have closed the
            // connection or destroyed the object. When a client reports both an error and a close,
            // the first raises the generation and the second is dropped, so one loss is not
            // counted twice. Dropped calls are still taken out of the queue.
            if (auto* self = weak.get(); self != nullptr && self->connectionGeneration == generation)
                call (*self);

            // The rest after whatever else waits (a timer, a repaint, the user's input).
            if (juce::Time::getMillisecondCounterHiRes() - started >= receiveSliceMs)
            {
                // scheduled stays true across this hand-over, so the worker plans no second run
                // beside it and the calls stay in order. The clock is read after a call, so each
                // run gets at least one done.
                runInbox (weak, generation, inbox);
                return;
            }
        }
    });
}

int SyncConnection::reconnectDelayAfter (int failedAttempts)
{
    // The clamp keeps the shift in range: a negative count becomes 0, and 1000 shifted by 16 is
    // 65,536,000, well inside 64 bits.
    const auto doublings = juce::jlimit (0, 16, failedAttempts);
    // Counts 0 to 4 give 1000, 2000, 4000, 8000 and 16000 ms; 5 would give 32000 and is cut to
    // 30000, as is every higher count.
    return (int) juce::jmin ((juce::int64) reconnectMaxDelayMs, (juce::int64) reconnectFirstDelayMs << doublings);
}

void SyncConnection::connectionLost()
{
    // Tells closeShareSocket to keep reconnectPending and failedReconnects, which a close on
    // purpose resets; otherwise each loss would start again at the shortest wait.
    losingConnection = true;
    closeShareSocket();
    losingConnection = false;

    // Without a token or a user there is nobody to reconnect for; the socket is closed by now and
    // no timer is started.
    if (authToken.isEmpty() || userId.isEmpty())
        return;

    // The first loss finds reconnectPending false and leaves the count at 0, so the first retry
    // waits 1 s. A loss while still reconnecting is a failed attempt: 1 waits 2 s, 2 waits 4 s.
    if (reconnectPending)
        ++failedReconnects;

    reconnectPending = true;
    scheduleReconnect();
}

void SyncConnection::scheduleReconnect()
{
    juce::WeakReference<SyncConnection> weak (this);
    // Read after closeShareSocket has raised it, so the timer belongs to the state after the loss;
    // any open that gets as far as making a client raises it again and makes this timer void.
    const auto generation = connectionGeneration;
    const auto delay = reconnectDelayAfter (failedReconnects);
    log ("SHARE SOCKET: Reconnecting in " + juce::String (delay) + " ms");

    juce::Timer::callAfterDelay (delay, [weak, generation] {
        auto* self = weak.get();

        // Closed by its owner, or opened otherwise, meanwhile: nothing to do.
        if (self == nullptr || self->connectionGeneration != generation || ! self->reconnectPending || self->shareSocketRunning.load())
            return;

        log ("SHARE SOCKET: Reconnecting...");
        self->initializeShareSocket();
    });
}

void SyncConnection::requestProjectStateAfterRejoin()
{
    if (projectRoomId.isEmpty())
        return;

    juce::WeakReference<SyncConnection> weak (this);
    const auto room = projectRoomId;

    // After the room's rejoin, so the server answers for the room this socket is in again.
    juce::Timer::callAfterDelay (rejoinDelayMs, [weak, room] {
        // The room is compared with the one kept at the start: after a switch of project within
        // the delay, the state of the old project is not asked for.
        if (auto* self = weak.get(); self != nullptr && self->shareSocketConnected.load() && self->projectRoomId == room)
        {
            self->sendShareMessage ("requestProjectState", makeObject ({ { "projectId", room } }));
            log ("SHARE SOCKET: Asked for the project state after reconnecting: " + room);
        }
    });
}

void SyncConnection::closeShareSocket()
{
    if (! shareSocketRunning.load())
        return;

    // Closed on purpose (sign-out, shut-down): not a connection to win back.
    if (! losingConnection)
    {
        // The next loss then counts as a first one again and starts at the 1 s wait.
        reconnectPending = false;
        failedReconnects = 0;
    }

    log ("SHARE SOCKET: Closing socket...");

    // Whatever the old connection still posts is dropped from here on.
    ++connectionGeneration;

    if (shareSocket != nullptr)
        shareSocket->stop();

    shareSocket.reset();
    shareConnection = false;
    shareSocketRunning = false;
    shareSocketConnected = false;
    shareUserRegistered = false;
    log ("SHARE SOCKET: Socket closed and cleaned up");

    // Called after all four flags are cleared, so an owner that asks for the state from inside the
    // hook already sees a closed connection.
    if (hooks.connectionClosed)
        hooks.connectionClosed();

    updateStatusBar();
}

void SyncConnection::handleShareSocketMessage (const juce::String& text)
{
    if (text.startsWith ("0{"))
        return;

    if (text.startsWith ("40/sync") || text == "40")
    {
        collab (">>> NAMESPACE /sync JOINED - Share socket ready!");

        // A repeated join reply stops here; otherwise the user would be registered and the room
        // joined a second time on the same connection.
        if (shareSocketConnected.exchange (true))
            return;

        juce::WeakReference<SyncConnection> weak (this);
        const auto generation = connectionGeneration;

        juce::MessageManager::callAsync ([weak, generation] {
            auto* self = weak.get();

            if (self == nullptr || self->connectionGeneration != generation)
                return;

            collab ("Triggering onShareSocketConnected (user registration)");
            // Read before it is cleared, since the choice below depends on it. The flag and the
            // count are reset at the join, not at the opening of the WebSocket, so a server that
            // accepts sockets but does not answer the join still gets growing waits.
            const auto wasReconnect = self->reconnectPending;
            self->reconnectPending = false;
            self->failedReconnects = 0;
            // Has to come before requestProjectStateAfterRejoin: both start a timer of
            // rejoinDelayMs, and the one that rejoins the room must be started first.
            self->onShareSocketConnected();

            // A server that orders edits is caught up with by the edit stream after the rejoin.
            if (wasReconnect && ! (self->hooks.ordersEdits && self->hooks.ordersEdits()))
                self->requestProjectStateAfterRejoin();

            self->updateStatusBar();
        });
        return;
    }

    // Pings are answered on the worker thread as they arrive; nothing is left to do here.
    if (text == "2" || text == "3")
        return;

    // The socket's own handler sends just control frames here, so this part serves callers that
    // pass an event frame as text.
    juce::String name;
    juce::var data;

    if (unwrapEvent (text, name, data))
        handleReceivedEvent (name, data, text.startsWith ("42"));
}

void SyncConnection::handleReceivedEvent (const juce::String& name, const juce::var& data, bool fromPacket)
{
    if (fromPacket)
        collab ("<<< RECV EVENT: " + name);

    if (hooks.onEvent)
        hooks.onEvent (name, data);
}

bool SyncConnection::isControlFrame (const std::string& text)
{
    // Has to match the cases of handleShareSocketMessage: a control frame missing here would be
    // parsed as an event on the worker, and its join reply would have no effect. rfind with
    // position 0 tests the start of the text without searching the rest.
    return text.rfind ("0{", 0) == 0 || text.rfind ("40/sync", 0) == 0 || text == "40" || text == "2" || text == "3";
}

bool SyncConnection::unwrapEvent (const juce::String& text, juce::String& name, juce::var& data)
{
    const auto* utf8 = text.toRawUTF8();
    return unwrapEvent (utf8, std::strlen (utf8), name, data);
}

bool SyncConnection::unwrapEvent (const char* text, size_t size, juce::String& name, juce::var& data)
{
    // For the frame 42/sync,["chat",{"a":1}] the payload starts at byte 8; for 42["chat",{"a":1}]
    // it starts at byte 2, which keeps the bracket. Both give the name chat and the object as
    // data.
    static const std::string namespaced = "42/sync,";
    const std::string_view frame (text, size);
    size_t payload = 0;

    if (frame.substr (0, namespaced.size()) == namespaced)
    {
        payload = namespaced.size();
    }
    else if (frame.substr (0, 3) == "42[")
    {
        payload = 2;
    }
    else
    {
        const auto parsed = lumivard::json::parse (text, size, "a sync socket frame");

        // Without a packet head the whole frame must be one object; a bare array or number is no
        // event.
        if (! isObject (parsed))
            return false;

        name = parsed.getProperty ("event", {}).toString();
        data = parsed.getProperty ("data", {});
        return name.isNotEmpty();
    }

    const auto parsed = lumivard::json::parse (text + payload, size - payload, "a sync socket frame");

    if (! parsed.isArray() || parsed.size() < 1)
        return false;

    name = parsed[0].toString();
    // An event sent without data, such as 42["ping"], is valid and yields a void value. Further
    // arguments after the second are ignored.
    data = parsed.size() > 1 ? parsed[1] : juce::var();
    return true;
}

bool SyncConnection::sendShareMessage (const juce::String& event, const juce::var& data)
{
    // Covers the time between the open WebSocket and the join reply as well. Nothing is queued for
    // later: the event is lost unless the caller acts on the false result.
    if (! hasConnection() || ! shareSocketConnected.load() || shareSocket == nullptr)
    {
        collab ("!!! SEND FAILED - not connected (event: " + event + ")");
        return false;
    }

    ++sentEvents;

    juce::Array<juce::var> packet;
    packet.add (event);
    packet.add (data);
    constexpr size_t packetHeadBytes = 8; // "42/sync,"
    // A join becomes 42/sync,["joinProject",{"projectId":"p1","userId":"u1"}], the same form that
    // unwrapEvent reads.
    const auto frame = "42/sync," + lumivard::json::toCompactText (juce::var (packet));
    juce::String failure;

    try
    {
        // Size is measured in UTF-8 bytes, as the frame travels, not in characters. Each JSON
        // value takes at least one byte, so a frame of no more bytes than the value limit cannot
        // exceed it, and the count over the whole text is skipped.
        const auto bytes = frame.getNumBytesAsUTF8();
        const auto limit = shareSocket->getSendLimit();
        const auto values = bytes > lumivard::net::FrameLimits::liveShareFrameValues
                                ? lumivard::net::FrameLimits::countValues (std::string_view (frame.toRawUTF8(), bytes).substr (packetHeadBytes))
                                : (size_t) 0;

        // A frame of exactly the limit still goes out. Size is tested before the number of values,
        // so a frame over both limits gives one notice, about its size.
        if (bytes > limit)
        {
            failure = event + " not sent: its frame of " + juce::String ((juce::int64) bytes) + " bytes is larger than the " + juce::String ((juce::int64) limit)
                      + " bytes the connection carries";
            tooLargeToSend (event, bytes, limit);
        }
        else if (values > lumivard::net::FrameLimits::liveShareFrameValues)
        {
            failure = event + " not sent: its frame of " + juce::String ((juce::int64) values) + " values holds more than the "
                      + juce::String ((juce::int64) lumivard::net::FrameLimits::liveShareFrameValues) + " the connection carries";
            tooManyValuesToSend (event, values);
        }
        else if (! shareSocket->sendPacket (frame.toStdString()))
        {
            failure = "the connection is not open";
        }
    }
    catch (const std::exception& e)
    {
        // Exceptions end here as a failure text, so callers need to look only at the returned
        // bool.
        failure = e.what();
    }
    catch (...)
    {
        failure = "Unknown exception";
    }

    // Logged once the frame is on its way: an edit does not wait for the log file.
    collab (">>> SEND EVENT: " + event + " (" + juce::String (frame.length()) + " bytes)");

    if (failure.isNotEmpty())
        collab ("!!! SEND ERROR: " + failure);

    return failure.isEmpty();
}

void SyncConnection::tooLargeToSend (const juce::String& event, size_t bytes, size_t limit)
{
    if (! hooks.showNotice)
        return;

    // One megabyte is 1,048,576 bytes here: 13,107,200 bytes read as "12.5 MB".
    const auto megabytes = [] (size_t n) { return juce::String ((double) n / (1024.0 * 1024.0), 1) + " MB"; };
    // These two events carry the project itself; for any other the notice speaks of a change.
    const auto isShare = event == "shareProject" || event == "shareProjectUpdate";
    hooks.showNotice ((isShare ? juce::String ("The project was not shared live: at ") : juce::String ("A change was not sent to your collaborators: at "))
                      + megabytes (bytes) + " it is larger than the " + megabytes (limit) + " the connection carries");
}

void SyncConnection::tooManyValuesToSend (const juce::String& event, size_t values)
{
    if (! hooks.showNotice)
        return;

    const auto isShare = event == "shareProject" || event == "shareProjectUpdate";
    hooks.showNotice ((isShare ? juce::String ("The project was not shared live: its ") : juce::String ("A change was not sent to your collaborators: its "))
                      + juce::String ((juce::int64) values) + " values are more than the "
                      + juce::String ((juce::int64) lumivard::net::FrameLimits::liveShareFrameValues) + " the connection carries");
}

//==============================================================================================
// Registration, project room, send API

void SyncConnection::registerUserWithSocket()
{
    if (userId.isEmpty())
    {
        collab ("registerUser: FAILED - userId is empty");
        return;
    }

    if (! hasConnection() || ! shareSocketConnected.load())
    {
        collab ("registerUser: FAILED - socket not connected");
        return;
    }

    collab (">>> SENDING registerUser (userId=" + userId + ")");
    log ("SHARE REGISTER: Registering user with share socket: " + userId);
    // Registration is not complete with this send; shareUserRegistered turns true when
    // onRegisterReply gets a successful answer.
    sendShareMessage ("registerUser", makeObject ({ { "userId", userId } }));
}

void SyncConnection::joinProjectRoom (const juce::String& projectId)
{
    if (projectId.isEmpty() || userId.isEmpty())
    {
        log ("JOIN PROJECT ROOM: Skipping - projectId or userId is empty");
        return;
    }

    // Kept before the connection is tested: if the join cannot be sent now, onShareSocketConnected
    // finds the room here and sends it after the next namespace join.
    projectRoomId = projectId;
    log ("JOIN PROJECT ROOM: Stored project room ID: " + projectId);

    if (hasConnection() && shareSocketConnected.load())
    {
        log ("JOIN PROJECT ROOM: Sending joinProject event for project: " + projectId);
        sendShareMessage ("joinProject", makeObject ({ { "projectId", projectId }, { "userId", userId } }));
    }
    else
    {
        log ("JOIN PROJECT ROOM: Socket not connected yet, will join when connected");
    }
}

void SyncConnection::leaveProjectRoom()
{
    if (projectRoomId.isEmpty())
        return;

    // Cleared even without a connection, so a rejoin timer that is already waiting finds a
    // different room and sends nothing.
    const auto room = std::exchange (projectRoomId, {});
    log ("LEAVE PROJECT ROOM: " + room);

    // Not connected: the server took the socket out of the room with the connection, and no
    // rejoin follows now that no room is kept.
    if (hasConnection() && shareSocketConnected.load())
        sendShareMessage ("leaveProject", makeObject ({ { "projectId", room }, { "userId", userId } }));
}

void SyncConnection::onShareSocketConnected()
{
    log ("SHARE SOCKET: onShareSocketConnected() called");
    // A registration belongs to one connection, so a new one starts unregistered until its own
    // reply arrives.
    shareUserRegistered = false;
    log ("SHARE SOCKET: Registering user and checking for pending shares...");

    registerUserWithSocket();

    // Runs right after the registration is sent, without waiting for its answer; onRegisterReply
    // calls it again on success.
    if (hooks.sendPendingShare)
        hooks.sendPendingShare();

    if (projectRoomId.isNotEmpty())
    {
        log ("SHARE SOCKET: Auto-rejoining project room: " + projectRoomId);
        juce::WeakReference<SyncConnection> weak (this);
        // Room and user are kept as they are now; when the timer fires, the room is compared with
        // the current one before anything is sent.
        const auto room = projectRoomId;
        const auto user = userId;

        juce::Timer::callAfterDelay (rejoinDelayMs, [weak, room, user] {
            auto* self = weak.get();

            if (self == nullptr || room.isEmpty() || ! self->shareSocketConnected.load())
                return;

            // Switched project meanwhile: joinProjectRoom already took the socket to the new room,
            // and joining the old one again would take it back out.
            if (self->projectRoomId != room)
            {
                log ("SHARE SOCKET: No rejoin of " + room + ": the socket moved to " + self->projectRoomId);
                return;
            }

            self->sendShareMessage ("joinProject", makeObject ({ { "projectId", room }, { "userId", user } }));
            log ("SHARE SOCKET: Sent auto-rejoin for project: " + room);
        });
    }

    updateStatusBar();
}

void SyncConnection::onRegisterReply (const juce::var& reply, bool viaNotificationSocket)
{
    const auto status = reply.getProperty ("status", {});
    // Success is the text "ok" in any case or the boolean true. A number such as 1, a missing
    // status or a reply that is not an object counts as a failure.
    const auto success = isObject (reply) && ((status.isString() && status.toString().equalsIgnoreCase ("ok")) || (status.isBool() && static_cast<bool> (status)));
    const auto message = textOf (reply, "message");

    if (success)
        collab (viaNotificationSocket ? "<<< registerUser (via MainComponent): SUCCESS - user registered"
                                      : "<<< registerUser: SUCCESS - user registered with server");
    else
        collab ((viaNotificationSocket ? "<<< registerUser (via MainComponent): FAILED - " : "<<< registerUser: FAILED - ") + message);

    if (success)
    {
        shareUserRegistered = true;

        if (hooks.registered)
            hooks.registered();

        if (hooks.sendPendingShare)
            hooks.sendPendingShare();

        return;
    }

    if (hooks.showWarning)
        hooks.showWarning ("Share Connection", "Could not register with collaboration server. " + message);
}

void SyncConnection::sendSyncSocketMessage (const juce::String& json)
{
    if (! hasConnection() || ! shareSocketConnected.load())
        return;

    // Takes an object such as {"event":"chat","data":{}} and sends it on as a packet; text without
    // an object or with an empty event name is dropped silently.
    const auto parsed = lumivard::json::parse (json, "a sync socket frame");

    if (! isObject (parsed))
        return;

    const auto event = parsed.getProperty ("event", {}).toString();

    if (event.isEmpty())
        return;

    sendShareMessage (event, parsed.getProperty ("data", {}));
}
