#pragma once

#include "core/PendingRequests.h"
#include "sync/SocketIOClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/** The notification socket: the workspace's Socket.IO connection on the namespace "/ws".

    After a health check of the backend it connects (the login token in the CONNECT packet),
    subscribes to the user's invitation and friend-request notices and registers the user (each
    subscription carrying the token, never logged), and hands every event to the owner on the
    message thread. A connection that fails, that the server ends or whose server does not answer
    is opened again by itself, 1 s after the loss and then twice as long after each failure, at
    most 30 s apart, for as long as the user is signed in: the notices must come back after an
    outage of the backend. Only a server that refuses the sign-in (the namespace refused) three
    times in a row without a join ends the attempts. The retries are one-shot delayed calls.
*/
class NotificationSocket
{
public:
    static constexpr int healthTimeoutMs = 3000;
    /** Refusals of the sign-in in a row (without a join between them) after which no retry follows. */
    static constexpr int maxRefusals = 3;

    struct Handlers
    {
        /** A status text ("Notifications: ...") and its colour. */
        std::function<void (const juce::String& text, juce::Colour colour)> onStatus;
        /** A recognised event with its data (message thread, only while running unless it is
            "error" or "subscribed", which the socket handles itself). */
        std::function<void (const juce::String& name, const juce::var& data)> onEvent;
        /** Any other event as {"type": name, "data": data}, or a frame that is not Socket.IO. */
        std::function<void (const juce::String& text)> onNotice;
        /** Joined again after the connection was lost: what came meanwhile was never heard. */
        std::function<void()> onRejoined;
        /** The connection was joined, subscribed, lost, tried again or given up (message thread). */
        std::function<void()> onStateChanged;
    };

    explicit NotificationSocket (Handlers handlers);
    ~NotificationSocket();

    /** Another token or user than the connection was opened with ends that connection (and its
        retries); initialize() opens the next with these. */
    void setCredentials (const juce::String& token, const juce::String& userId);

    /** Opens the channel (message thread); returns at once while running or a client exists. */
    void initialize();
    /** Stops the client and joins its worker; no handler runs afterwards. */
    void close();
    /** Sends one event while joined; false otherwise. */
    bool send (const juce::String& eventName, const juce::var& data);

    /** GET "/health" with a 3000 ms connection time-out through the request service; onResult
        gets true on status 200, on the message thread (nothing once this socket is gone). */
    void testServerConnection (std::function<void (bool healthy)> onResult);

    /** "Server Not Found", "Connection Refused", "Connection Timeout" or "Error (code)", from the
        failure's reason and the operating system's error number. */
    static juce::String classifyError (const juce::String& message, int code);

    bool isRunning() const { return running.load(); }
    bool isJoined() const { return joined.load(); }
    /** A retry is scheduled: the connection was lost and is not back yet. */
    bool isReconnecting() const { return retryPending; }
    /** The attempts ended: the server refused the sign-in again and again. */
    bool hasGivenUp() const { return gaveUp; }
    bool hasClient() const { return client != nullptr; }
    bool isInvitationsSubscribed() const { return invitationsSubscribed.load(); }
    bool isFriendRequestsSubscribed() const { return friendRequestsSubscribed.load(); }
    /** Retries since the last join. */
    int getRetryCount() const { return retryCount.load(); }
    int getAttemptCount() const { return attempts; }

    /** The wait before the retry that follows this many failed attempts in a row. */
    static int retryDelayAfter (int failedAttempts);

private:
    void setStatus (const juce::String& text, juce::Colour colour);
    void stateChanged();
    void post (std::function<void (NotificationSocket&)> step);
    void handleFrame (const juce::String& text);     // worker thread
    void handleEventFrame (const std::string& text); // worker thread: a "42" packet, read in place
    void dispatch (const juce::String& name, const juce::var& data, bool withNamespace);
    void joinStep();
    void subscribedStep (const juce::var& data);
    void errorEventStep (const juce::var& data);
    void connectionLost (const juce::String& message, int code, bool refused);
    void retryStep();
    void releaseClient();
    void connectAfterHealthCheck (bool healthy);
    static lumivard::net::HttpRequest makeHealthRequest();
    static bool readHealth (const lumivard::net::HttpResponse& response);

    Handlers handlers;
    juce::String authToken, userId;
    std::unique_ptr<lumivard::net::SocketIOClient> client;
    std::atomic<bool> running { false }, joined { false }, invitationsSubscribed { false }, friendRequestsSubscribed { false };
    std::atomic<int> retryCount { 0 };
    int refusals = 0;                          // sign-ins refused since the last join (message thread)
    int attempts = 0;                          // openings that got past the health check (message thread)
    bool everJoined = false;                   // message thread: a join since initialize() or close()
    bool retryPending = false, gaveUp = false; // message thread
    int retryGeneration = 0;                   // message thread: a close ends the retry scheduled before it
    std::atomic<int> generation { 0 };         // posts of an older client are dropped
    bool closing = false;                      // message thread: close() asked for the end
    lumivard::net::PendingRequests healthCheck, healthTests;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NotificationSocket)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationSocket)
};
