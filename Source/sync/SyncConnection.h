#pragma once

#include "SocketIOClient.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

/** The sync socket's connection: its Socket.IO client on the namespace "/sync", the unwrapping of
    received frames into events, the user's registration and the project room that is joined and
    joined again after every namespace join.

    Everything here runs on the message thread except the client's worker, which only logs, sets
    shareConnection and posts.
*/
class SyncConnection
{
public:
    /** What the connection calls in its owner; an unset member does nothing. */
    struct Hooks
    {
        std::function<void (const juce::String& event, const juce::var& data)> onEvent; // every received event
        std::function<void()> updateStatusBar;                                          // joined or closed
        std::function<void()> sendPendingShare;                                         // after each registration attempt of a join, and after a successful reply
        std::function<void()> registered;                                               // a registration succeeded: the connection (perhaps a new one) carries shares again
        std::function<void (const juce::String& title, const juce::String& text)> showWarning;
        std::function<void()> connectionClosed;                    // the connection ended (on purpose or not)
        std::function<bool()> ordersEdits;                         // the server orders edits: the edit stream catches up itself
        std::function<void (const juce::String& text)> showNotice; // a line in the status bar
    };

    SyncConnection() = default;
    ~SyncConnection();

    void setHooks (Hooks newHooks) { hooks = std::move (newHooks); }

    void initializeShareSocket();
    void closeShareSocket();
    void handleShareSocketMessage (const juce::String& text);
    /** True when the frame was handed to the open connection (which may still lose it). */
    bool sendShareMessage (const juce::String& event, const juce::var& data);
    void sendSyncSocketMessage (const juce::String& json);

    void registerUserWithSocket();
    void joinProjectRoom (const juce::String& projectId);
    /** Leaves the project room (the workspace left its server project); no rejoin follows. */
    void leaveProjectRoom();
    void onShareSocketConnected();
    void onRegisterReply (const juce::var& reply, bool viaNotificationSocket);

    void setAuthToken (const juce::String& token) { authToken = token; }
    void setUserId (const juce::String& id) { userId = id; }
    void clearRegistered() { shareUserRegistered = false; }

    bool hasClient() const { return shareSocket != nullptr; }
    bool hasConnection() const { return shareConnection.load(); }
    bool isShareSocketRunning() const { return shareSocketRunning.load(); }
    bool isShareSocketConnected() const { return shareSocketConnected.load(); }
    bool isShareUserRegistered() const { return shareUserRegistered.load(); }

    const juce::String& getAuthToken() const { return authToken; }
    const juce::String& getUserId() const { return userId; }
    const juce::String& getProjectRoomId() const { return projectRoomId; }

    static constexpr int rejoinDelayMs = 500;

    /** A lost connection is opened again after 1 s, then after twice the wait each time, at most
        30 s apart, for as long as the user is signed in. */
    static constexpr int reconnectFirstDelayMs = 1000;
    static constexpr int reconnectMaxDelayMs = 30000;

    /** The wait before the attempt after this many failed ones. */
    static int reconnectDelayAfter (int failedAttempts);

    /** Events handed to the socket since it was created (tests count what a client sends). */
    int getSentEventCount() const { return sentEvents.load(); }

    /** True while a lost connection is being opened again. */
    bool isReconnecting() const { return reconnectPending; }
    int getFailedReconnects() const { return failedReconnects; }

    /** The event of a text frame: "42/sync,[name, data]", "42[name, data]", or an object
        {"event": name, "data": value} with a non-empty name; false for anything else. */
    static bool unwrapEvent (const juce::String& text, juce::String& name, juce::var& data);
    static bool unwrapEvent (const char* text, size_t size, juce::String& name, juce::var& data);

    /** True for the frames that the message thread takes as text (the open packet, the join reply,
        pings and pongs); every other frame is read on the socket's worker. */
    static bool isControlFrame (const std::string& text);

    /** An event read from a frame: logged when it came as a "42" packet, then dispatched. */
    void handleReceivedEvent (const juce::String& name, const juce::var& data, bool fromPacket);

    /** The longest the message thread spends at once on what the server sent; the rest follows
        after the other messages that wait. */
    static constexpr double receiveSliceMs = 8.0;

private:
    /** What the connection's worker hands the message thread, in order. */
    struct Inbox
    {
        /** True when the queue was idle: the caller schedules a run. */
        bool add (std::function<void (SyncConnection&)> call);

        std::mutex lock;
        std::deque<std::function<void (SyncConnection&)>> calls;
        bool scheduled = false;
    };

    static void runInbox (juce::WeakReference<SyncConnection> weak, int generation, std::shared_ptr<Inbox> inbox);

    void updateStatusBar();

    /** The server, the network or a ping time-out ended the connection: try again, waiting longer
        after each failure (bounded), without waiting for an edit. */
    void connectionLost();
    void scheduleReconnect();
    void requestProjectStateAfterRejoin();

    /** Tells the user, in the status bar, that an event was too large to send. */
    void tooLargeToSend (const juce::String& event, size_t bytes, size_t limit);
    void tooManyValuesToSend (const juce::String& event, size_t values);

    // Connection state (the worker writes only shareConnection and posts the rest).
    std::unique_ptr<lumivard::net::SocketIOClient> shareSocket;
    std::atomic<bool> shareConnection { false };
    std::atomic<bool> shareSocketRunning { false };
    std::atomic<bool> shareSocketConnected { false };
    std::atomic<bool> shareUserRegistered { false };
    int connectionGeneration = 0; // posted calls of an older connection are dropped
    std::atomic<int> sentEvents { 0 };
    int failedReconnects = 0;
    bool reconnectPending = false; // the connection was lost and is not back yet
    bool losingConnection = false;

    juce::String authToken, userId, projectRoomId;
    Hooks hooks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SyncConnection)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncConnection)
};
