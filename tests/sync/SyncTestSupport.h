#pragma once

#include "support/BackendFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

namespace lumivard::net
{
class SocketIOClient;
}

namespace lumivard::test
{

/** A project owned by the user; returns its id. */
juce::String createProject (const BackendUser& owner, const juce::String& name);

/** Makes the user a member with the role, through an invitation that it accepts. */
void addMember (const BackendUser& owner, const juce::String& projectId, const BackendUser& member, const juce::String& role);

/** Makes the two users friends through an accepted friend request. */
void befriend (const BackendUser& a, const BackendUser& b);

/** Collects every log line while it exists (any thread), then puts the previous logger back. */
class LogCapture : public juce::Logger
{
public:
    LogCapture();
    ~LogCapture() override;

    bool contains (const juce::String& text) const;
    int count (const juce::String& text) const;
    juce::StringArray lines() const;
    void clear();

protected:
    void logMessage (const juce::String& message) override;

private:
    juce::Logger* previous = nullptr;
    mutable std::mutex lock;
    juce::StringArray collected;
};

/** A signed-in client that speaks the sync socket's wire directly, as a hostile peer would: it
    joins "/sync" with its user's token and sends whatever frames a test gives it. Frames the server
    sends it are counted by event name. */
class RawSyncPeer
{
public:
    explicit RawSyncPeer (const BackendUser& user);
    ~RawSyncPeer();

    /** Waits (message loop running) until the namespace is joined. */
    bool waitUntilJoined();

    /** Sends "42/sync," + [event, data] with the data as JSON text, unchecked. */
    bool emit (const juce::String& event, const juce::String& dataJson);

    /** Joins the project's room and waits for the server's acknowledgement. */
    bool joinProject (const juce::String& projectId);

    int received (const juce::String& event) const;

    const BackendUser user;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<net::SocketIOClient> client;
};

/** A scripted Socket.IO server that a hostile backend could be: it announces a message limit of
    1 TB, answers the namespace join of "/sync", then sends the frames of its turn to each
    connection ("42/sync,[event, {"projectId": "p", "pad": "..."}]" padded to the size in bytes;
    a dense frame pads with "pad": [{},{}, ...], a value every three bytes).
    Node, with the development backend's certificate and WebSocket package, on loopback. */
class HostileSocketServer
{
public:
    struct Frame
    {
        juce::String event;
        int bytes;
        bool dense = false;
    };

    explicit HostileSocketServer (const std::vector<Frame>& frames);
    ~HostileSocketServer();

    /** "https://127.0.0.1:<port>", or empty when it did not start. */
    juce::String getUrl() const { return port > 0 ? "https://127.0.0.1:" + juce::String (port) : juce::String(); }

private:
    juce::ChildProcess process;
    int port = 0;
};

/** A one-off TLS server (Node) with a certificate that the client must refuse: "wrong-name" (a
    trusted certificate that names another host than the one reached) or "untrusted" (self-signed).
    It accepts TLS and nothing else. */
class RefusedTlsServer
{
public:
    explicit RefusedTlsServer (const juce::String& kind);
    ~RefusedTlsServer();

    int getPort() const { return port; }
    const juce::String& getHost() const { return host; }
    bool isRunning() const { return port > 0; }

private:
    juce::TemporaryFile folderHolder;
    juce::File folder;
    juce::ChildProcess process;
    juce::String host { "127.0.0.1" };
    int port = 0;
};

} // namespace lumivard::test
