/*
 * Sets up the surroundings a test process runs in and offers helpers that depend on them.
 * prepareProcessEnvironment() has to run first, because the temporary home and the environment
 * variables it sets are what later calls read. Addresses and displays come from small text files
 * in a services folder named by the environment; a test can put its own backend address in front
 * of the shared one. The remaining helpers run the message loop and create users on that backend.
 */
#include "TestEnvironment.h"

#include "app/ServerConfig.h"
#include "core/HttpRequest.h"
#include "core/NetworkWait.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumivard::test
{
namespace
{
    juce::File& homeFolder()
    {
        // Made on first use, so it does not depend on the order in which static objects are built;
        // it stays an empty File until the home exists.
        static juce::File folder;
        return folder;
    }

    juce::File servicesFolder()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {});
        return path.isNotEmpty() ? juce::File (path) : juce::File();
    }

    juce::String readServiceFile (const juce::String& name)
    {
        const auto folder = servicesFolder();

        if (folder == juce::File())
            return {};

        // Trimmed so that a line break at the end of the file does not become part of an address
        // or display name. A file that cannot be read gives an empty text.
        return folder.getChildFile (name).loadFileAsString().trim();
    }
} // namespace

void prepareProcessEnvironment()
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/lumivard-test-home-XXXXXX";

    if (auto* made = ::mkdtemp (pattern))
    {
        homeFolder() = juce::File (made);
        ::setenv ("HOME", made, 1);
        ::setenv ("XDG_CONFIG_HOME", (juce::String (made) + "/.config").toRawUTF8(), 1);
        ::unsetenv ("LUMIVARD_SERVER_URL");
    }

    // A test of the keyboard focus has a display of its own (see tests/CMakeLists.txt).
    const auto* ownDisplay = std::getenv ("LUMIVARD_TEST_DISPLAY");
    // With LUMIVARD_TEST_DISPLAY set to "focus", the file read is "focus/display" in the services
    // folder.
    const auto displayFile = ownDisplay != nullptr ? juce::String (ownDisplay) + "/display" : juce::String ("display");

    if (const auto display = readServiceFile (displayFile); display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
}

void cleanUpProcessEnvironment()
{
    // The first check keeps a process whose home could not be made from deleting anything; the
    // variable keeps the folder for a look after the run.
    if (homeFolder() != juce::File() && std::getenv ("LUMIVARD_KEEP_TEST_HOME") == nullptr)
        homeFolder().deleteRecursively();
}

juce::File temporaryHome()
{
    return homeFolder();
}

namespace
{
    juce::String& backendUrlOverride()
    {
        static juce::String url;
        return url;
    }
} // namespace

juce::String backendUrl()
{
    // The file is read anew on each call, so clearing the override is enough to get the shared
    // address back.
    return backendUrlOverride().isNotEmpty() ? backendUrlOverride() : readServiceFile ("backend-url");
}

void setBackendUrlOverride (const juce::String& url)
{
    backendUrlOverride() = url;
}

void useTestBackend()
{
    const auto url = backendUrl();
    ::setenv (ServerConfig::environmentOverride, url.toRawUTF8(), 1);
    // Has to follow the setenv above, so that the reload meets the new address.
    ServerConfig::getInstance().loadConfig();
}

juce::File artefactsFolder()
{
    auto path = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_ARTEFACTS", {});
    // The variable wins; next comes a sibling of the services folder, so "build/services" gives
    // "build/artefacts"; last a folder in the working directory.
    auto folder = path.isNotEmpty() ? juce::File (path)
                                    : (servicesFolder() != juce::File() ? servicesFolder().getSiblingFile ("artefacts")
                                                                        : juce::File::getCurrentWorkingDirectory().getChildFile ("artefacts"));
    folder.createDirectory();
    return folder;
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Tested before anything is dispatched: a condition that already holds returns without running
    // a message.
    while (! condition())
    {
        // The condition gets one last look, since the slice that passed the deadline may have
        // fulfilled it.
        if (juce::Time::getMillisecondCounter() > deadline)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::String uniqueName (const juce::String& prefix)
{
    return prefix + "_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).substring (0, 10);
}

std::function<void (const juce::String&)> networkWaitFailsTheTest()
{
    return [] (const juce::String& what) { ADD_FAILURE() << "the message thread waits on the network: " << what; };
}

BackendUser registerAndSignIn (const juce::String& namePrefix)
{
    // The requests below block the calling thread, so waiting on the network is allowed until this
    // function returns.
    const net::ScopedNetworkWaitAllowed fixture;
    BackendUser user;
    user.username = uniqueName (namePrefix);
    user.password = "pw-" + juce::Uuid().toString();
    user.email = user.username + "@example.test";

    const auto base = backendUrl();
    // The checks here do not stop the function: after a failure the test is marked failed and a
    // user comes back whose token and id may be empty.
    EXPECT_TRUE (base.isNotEmpty()) << "no test backend is running";

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("first_name", "Test");
    object->setProperty ("last_name", "User");
    object->setProperty ("username", user.username);
    object->setProperty ("email", user.email);
    object->setProperty ("password", user.password);

    net::HttpRequest request;
    request.method = "POST";
    request.url = base + "/auth/register";
    // The var takes over the released object by reference count and deletes it.
    request.body = juce::JSON::toString (juce::var (object.release()));
    request.extraHeaders = "Content-Type: application/json";
    const auto registered = request.perform();
    EXPECT_EQ (registered.statusCode, 201) << registered.body;

    auto login = std::make_unique<juce::DynamicObject>();
    login->setProperty ("username", user.username);
    login->setProperty ("password", user.password);
    login->setProperty ("hwid", "test");
    // The same request is used again, with its method and content type still in place.
    request.url = base + "/auth/login";
    request.body = juce::JSON::toString (juce::var (login.release()));
    const auto reply = request.perform();
    EXPECT_EQ (reply.statusCode, 200) << reply.body;

    const auto parsed = juce::JSON::parse (reply.body);
    user.token = parsed.getProperty ("token", {}).toString();
    user.userId = parsed.getProperty ("userId", {}).toString();
    return user;
}

} // namespace lumivard::test
