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
    message thread. A connection that fails or that the server ends is tried again at most three
    times, 2 s apart; a confirmed join resets the count. The retries are one-shot delayed calls.
*/
class NotificationSocket
{
public:
    static constexpr int healthTimeoutMs = 3000;
    static constexpr int retryDelayMs = 2000;
    static constexpr int maxRetries = 3;

    struct Handlers
    {
        /** A status text ("Notifications: ...") and its colour. */
        std::function<void (const juce::String& text, juce::Colour colour)> onStatus;
        /** A recognised event with its data (message thread, only while running unless it is
            "error" or "subscribed", which the socket handles itself). */
        std::function<void (const juce::String& name, const juce::var& data)> onEvent;
        /** Any other event as {"type": name, "data": data}, or a frame that is not Socket.IO. */
        std::function<void (const juce::String& text)> onNotice;
    };

    explicit NotificationSocket (Handlers handlers);
    ~NotificationSocket();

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
    bool hasClient() const { return client != nullptr; }
    bool isInvitationsSubscribed() const { return invitationsSubscribed.load(); }
    bool isFriendRequestsSubscribed() const { return friendRequestsSubscribed.load(); }
    int getRetryCount() const { return retryCount.load(); }
    int getAttemptCount() const { return attempts; }

private:
    void setStatus (const juce::String& text, juce::Colour colour);
    void post (std::function<void (NotificationSocket&)> step);
    void handleFrame (const juce::String& text);     // worker thread
    void handleEventFrame (const std::string& text); // worker thread: a "42" packet, read in place
    void dispatch (const juce::String& name, const juce::var& data, bool withNamespace);
    void joinStep();
    void subscribedStep (const juce::var& data);
    void errorEventStep (const juce::var& data);
    void connectionLost (const juce::String& message, int code);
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
    int attempts = 0;                  // openings that got past the health check (message thread)
    std::atomic<int> generation { 0 }; // posts of an older client are dropped
    bool closing = false;              // message thread: close() asked for the end
    lumivard::net::PendingRequests healthCheck, healthTests;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NotificationSocket)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationSocket)
};
