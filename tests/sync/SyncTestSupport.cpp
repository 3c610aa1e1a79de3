#include "SyncTestSupport.h"
#include "core/NetworkWait.h"

#include "core/HttpRequest.h"

#include <gtest/gtest.h>

namespace lumivard::test
{

juce::var backendCall (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body, int* status)
{
    net::HttpRequest request;
    request.method = method;
    request.url = backendUrl() + path;

    if (! body.isVoid())
        request.body = juce::JSON::toString (body);
    else if (method == "POST")
        request.body = "{}";

    request.extraHeaders = net::bearerHeaders (token, request.body.isNotEmpty());
    const net::ScopedNetworkWaitAllowed fixture;
    const auto reply = request.perform();

    if (status != nullptr)
        *status = reply.statusCode;

    return juce::JSON::parse (reply.body);
}

namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto result = std::make_unique<juce::DynamicObject>();

        for (const auto& [name, value] : members)
            result->setProperty (name, value);

        return juce::var (result.release());
    }
} // namespace

juce::String createProject (const BackendUser& owner, const juce::String& name)
{
    int status = 0;
    const auto reply = backendCall ("POST", "/project", owner.token, object ({ { "name", name } }), &status);
    EXPECT_EQ (status, 201);
    return reply.getProperty ("id", {}).toString();
}

void addMember (const BackendUser& owner, const juce::String& projectId, const BackendUser& member, const juce::String& role)
{
    int status = 0;
    const auto invitation = backendCall ("POST", "/project/invite", owner.token,
                                         object ({ { "projectId", projectId }, { "inviteeId", member.userId }, { "role", role } }), &status);
    ASSERT_EQ (status, 201);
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
    return count (text) > 0;
}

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

        if (! maker.start (makeCommand) || ! maker.waitForProcessToFinish (30000) || maker.getExitCode() != 0)
            return;
    }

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

    while (! output.endsWithChar ('\n') && output.length() < 64 && process.readProcessOutput (&c, 1) == 1)
        output += c;

    port = output.fromFirstOccurrenceOf ("port ", false, false).trim().getIntValue();
}

RefusedTlsServer::~RefusedTlsServer()
{
    process.kill();
    folder.deleteRecursively();
}

} // namespace lumivard::test
