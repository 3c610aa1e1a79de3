/*
 * Backs the sync tests with accounts' relations, log inspection, a raw client and two scripted
 * Node servers. The setup helpers drive the backend over HTTP with each acting user's token, so
 * later socket traffic meets real projects, members and friends. Both servers are child processes
 * that print their port on one line; the constructor reads it, and a port still at 0 means the
 * start failed. The raw client's socket handler fills counters that test code polls while running
 * the message loop, so a test constructs it, waits for the join, then emits.
 */
#include "SyncTestSupport.h"
#include "core/NetworkWait.h"

#include "core/HttpRequest.h"
#include "core/Json.h"
#include "sync/BackendEndpoint.h"
#include "sync/FrameLimits.h"
#include "sync/SocketIOClient.h"

#include <gtest/gtest.h>

#include <map>

namespace lumivard::test
{

namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto result = std::make_unique<juce::DynamicObject>();

        for (const auto& [name, value] : members)
            result->setProperty (name, value);

        // The var takes the released pointer and shares ownership by reference count, so nothing
        // here deletes the object.
        return juce::var (result.release());
    }
} // namespace

juce::String createProject (const BackendUser& owner, const juce::String& name)
{
    int status = 0;
    const auto reply = backendCall ("POST", "/project", owner.token, object ({ { "name", name } }), &status);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    // After a failure the caller still gets a string, empty when the reply has no id.
    EXPECT_EQ (status, 201);
    return reply.getProperty ("id", {}).toString();
}

void addMember (const BackendUser& owner, const juce::String& projectId, const BackendUser& member, const juce::String& role)
{
    int status = 0;
    const auto invitation = backendCall ("POST", "/project/invite", owner.token,
                                         object ({ { "projectId", projectId }, { "inviteeId", member.userId }, { "role", role } }), &status);
    // A failed ASSERT leaves only this helper; the calling test carries on unless it checks for
    // fatal failures itself.
    ASSERT_EQ (status, 201);
    // The invitee's own token accepts, as the owner's token only created the invitation.
    backendCall ("POST", "/project/invitation/" + invitation.getProperty ("id", {}).toString() + "/accept", member.token, {}, &status);
    ASSERT_EQ (status, 200);
}

void befriend (const BackendUser& a, const BackendUser& b)
{
    int status = 0;
    const auto request = backendCall ("POST", "/friend/request", a.token, object ({ { "receiverId", b.userId } }), &status);
    ASSERT_EQ (status, 201);
    backendCall ("POST", "/friend/request/" + request.getProperty ("id", {}).toString() + "/accept", b.token, {}, &status);
    ASSERT_EQ (status, 200);
}

// Remembers the current logger before installing itself. Nested captures must therefore end in
// reverse order, or an older logger is put back too early.
LogCapture::LogCapture()
    : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

LogCapture::~LogCapture()
{
    juce::Logger::setCurrentLogger (previous);
}

void LogCapture::logMessage (const juce::String& message)
{
    std::lock_guard<std::mutex> guard (lock);
    collected.add (message);
}

bool LogCapture::contains (const juce::String& text) const
{
    // Takes no lock here: count() locks the same non-recursive mutex, and holding it already would
    // deadlock.
    return count (text) > 0;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int LogCapture::count (const juce::String& text) const
{
    std::lock_guard<std::mutex> guard (lock);
    int n = 0;

    for (const auto& line : collected)
        if (line.contains (text))
            ++n;

    return n;
}

juce::StringArray LogCapture::lines() const
{
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::lock_guard<std::mutex> guard (lock);
    return collected;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    collected.clear();
}

RefusedTlsServer::RefusedTlsServer (const juce::String& kind)
    : folderHolder (juce::String(), juce::TemporaryFile::useHiddenFile), folder (folderHolder.getFile())
{
    folder.createDirectory();
    auto cert = folder.getChildFile ("cert.pem").getFullPathName();
    auto key = folder.getChildFile ("key.pem").getFullPathName();

    if (kind == "wrong-name")
    {
        // The development backend's trusted certificate names localhost and 127.0.0.1, so the
        // same server reached as 127.0.0.2 presents a certificate for another name.
        host = "127.0.0.2";
        const auto certs = juce::File (LUMIVARD_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("dev-backend/certs");
        cert = certs.getChildFile ("localhost.pem").getFullPathName();
        key = certs.getChildFile ("localhost-key.pem").getFullPathName();
    }
    else
    {
        juce::ChildProcess maker;
        const juce::StringArray makeCommand { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                                              "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert };

        // Returning early leaves port at 0, which isRunning() reports as false.
        if (! maker.start (makeCommand) || ! maker.waitForProcessToFinish (30000) || maker.getExitCode() != 0)
            return;
    }

    // With "node -e" the extra arguments start at process.argv[1]: certificate, key, host.
    // Listening on port 0 lets the system pick a free one. The empty 'error' handler matters
    // because Node ends the process on an unhandled socket error, and a refusing client can cause
    // one.
    const juce::String script =
        "const tls = require ('node:tls'); const fs = require ('node:fs');"
        "const server = tls.createServer ({ cert: fs.readFileSync (process.argv[1]), key: fs.readFileSync (process.argv[2]) }, (s) => s.on ('error', () => {}));"
        "server.on ('tlsClientError', () => {});"
        "server.listen (0, process.argv[3], () => { console.log ('port ' + server.address().port); });"
        "setInterval (() => {}, 60000);";

    if (! process.start (juce::StringArray { "node", "-e", script, cert, key, host }, juce::ChildProcess::wantStdOut))
        return;

    // One byte at a time: a read of more waits for bytes the server never writes.
    juce::String output;
    char c = 0;

    // Stops at the newline, at 64 characters, or when the process ends without output. "port
    // 51234" gives 51234; text without "port " gives 0.
    while (! output.endsWithChar ('\n') && output.length() < 64 && process.readProcessOutput (&c, 1) == 1)
        output += c;

    port = output.fromFirstOccurrenceOf ("port ", false, false).trim().getIntValue();
}

RefusedTlsServer::~RefusedTlsServer()
{
    // The server is stopped before its folder goes. For "wrong-name" the certificates lie outside
    // this folder and stay untouched.
    process.kill();
    folder.deleteRecursively();
}

HostileSocketServer::HostileSocketServer (const std::vector<Frame>& frames)
{
    const auto root = juce::File (LUMIVARD_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
    const auto certs = root.getChildFile ("dev-backend/certs");
    const auto ws = root.getChildFile ("dev-backend/node_modules/ws");
    juce::Array<juce::var> plan;

    for (const auto& f : frames)
        plan.add (juce::Array<juce::var> { f.event, f.bytes, f.dense });

    // Each frame is head, padding and tail. For event "x" and 100 bytes, the head takes 37 and the
    // tail 3, leaving 60 fill characters. A dense frame has a tail of 5, so 58 remain and 19
    // repeats of "{}," fill 57: it can fall up to two bytes short. A size below head plus tail
    // still sends both whole. Lengths are counted in characters, which equal bytes only for ASCII
    // event names.
    const juce::String script =
        "const https = require ('node:https'); const fs = require ('node:fs');"
        "const { WebSocketServer } = require (process.argv[1]);"
        "const plan = JSON.parse (process.argv[3]);"
        "const server = https.createServer ({ cert: fs.readFileSync (process.argv[2] + '/localhost.pem'), key: fs.readFileSync (process.argv[2] + '/localhost-key.pem') });"
        "const wss = new WebSocketServer ({ server, maxPayload: 1 << 20 });"
        "const frame = (event, bytes, dense) => { const head = '42/sync,[' + JSON.stringify (event) + ',{\"projectId\":\"p\",\"pad\":' + (dense ? '[' : '\"');"
        "  const tail = dense ? '{}]}]' : '\"}]'; const room = Math.max (0, bytes - head.length - tail.length);"
        "  return head + (dense ? '{},'.repeat (Math.floor (room / 3)) : 'x'.repeat (room)) + tail; };"
        "wss.on ('connection', (ws) => { ws.on ('error', () => {});"
        "  ws.send ('0{\"sid\":\"s\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000000000000}');"
        "  ws.on ('message', (data) => { if (! data.toString ().startsWith ('40')) return;"
        "    ws.send ('40/sync,{\"sid\":\"n\"}'); for (const [event, bytes, dense] of plan) ws.send (frame (event, bytes, dense)); }); });"
        "server.listen (0, '127.0.0.1', () => { console.log ('port ' + server.address ().port); });"
        "setInterval (() => {}, 60000);";

    if (! process.start (juce::StringArray { "node", "-e", script, ws.getFullPathName(), certs.getFullPathName(), juce::JSON::toString (juce::var (plan), true) },
                         juce::ChildProcess::wantStdOut))
        return;

    juce::String output;
    char c = 0;

    while (! output.endsWithChar ('\n') && output.length() < 64 && process.readProcessOutput (&c, 1) == 1)
        output += c;

    port = output.fromFirstOccurrenceOf ("port ", false, false).trim().getIntValue();
}

HostileSocketServer::~HostileSocketServer()
{
    process.kill();
}

// Owned jointly by the peer and its text handler. The flag is atomic so it can be polled without
// the lock, which guards the map.
struct RawSyncPeer::Shared
{
    std::atomic<bool> joined { false };
    mutable std::mutex lock;
    std::map<juce::String, int> received;
};

RawSyncPeer::RawSyncPeer (const BackendUser& u)
    : user (u), shared (std::make_shared<Shared>())
{
    net::SocketIOClient::Handlers handlers;
    // Captures the shared state by value instead of this, so the handler never touches the peer
    // itself.
    handlers.onText = [shared = shared] (std::string&& text) {
        if (net::SocketIOClient::isJoinReply (text, "/sync"))
            shared->joined = true;

        static const std::string prefix = "42/sync,";

        if (text.rfind (prefix, 0) != 0)
            return;

        // Skips the 8-character prefix, leaving the [event, data] array whose first element is the
        // name to count.
        const auto packet = lumivard::json::parse (juce::String::fromUTF8 (text.data() + prefix.size(), (int) (text.size() - prefix.size())), "a test frame");

        if (packet.isArray() && packet.size() > 0)
        {
            std::lock_guard<std::mutex> guard (shared->lock);
            ++shared->received[packet[0].toString()];
        }
    };

    const auto endpoint = net::BackendEndpoint::fromUrl (backendUrl());
    // It sends and takes the frames a member's sync socket does.
    client = std::make_unique<net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/sync", user.token.toStdString(), std::move (handlers),
                                                    net::FrameLimits::liveShareFrameBytes, net::FrameLimits::syncReceivedFrameBytes);
    client->start();
}

RawSyncPeer::~RawSyncPeer()
{
    client->stop();
}

bool RawSyncPeer::waitUntilJoined()
{
    return runMessageLoopUntil ([this] { return shared->joined.load(); }, 60000);
}

bool RawSyncPeer::emit (const juce::String& event, const juce::String& dataJson)
{
    // The event name is quoted as JSON but the data is pasted in as given, so malformed data
    // reaches the wire unchanged.
    return client->sendPacket (("42/sync,[" + juce::JSON::toString (event) + "," + dataJson + "]").toStdString());
}

bool RawSyncPeer::joinProject (const juce::String& projectId)
{
    // Read before sending, so a fast acknowledgement is not mistaken for an old one. On a second
    // join this is 1 and the wait ends at 2.
    const auto before = received ("joinProjectAck");
    return emit ("joinProject", "{\"projectId\":" + juce::JSON::toString (projectId) + "}")
           && runMessageLoopUntil ([&] { return received ("joinProjectAck") > before; }, 60000);
}

int RawSyncPeer::received (const juce::String& event) const
{
    std::lock_guard<std::mutex> guard (shared->lock);
    // Uses find because operator[] would insert an entry and cannot be called on a const map; an
    // unseen event counts as 0.
    const auto found = shared->received.find (event);
    return found != shared->received.end() ? found->second : 0;
}

} // namespace lumivard::test
