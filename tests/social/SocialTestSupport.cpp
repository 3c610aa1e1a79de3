/*
 * Sets up server state for the social tests over plain HTTP and works the workspace's
 * Collaboration menu for them. The friend, project and scripted-reply helpers build their JSON
 * with object and send it through callApi, which returns only once the request has ended, so a
 * test can rely on the outcome in its next line. UsingTestBackend changes process-wide state, the
 * server configuration and the network wait handler, and resets both when destroyed, so it belongs
 * before the objects that depend on it.
 */
#include "SocialTestSupport.h"
#include "core/NetworkWait.h"

#include "app/ServerConfig.h"
#include "core/HttpRequest.h"

#include <gtest/gtest.h>

namespace lumivard::test
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto o = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    // The var takes over the released pointer and shares the object by reference count.
    return juce::var (o.release());
}

juce::var callApi (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body, int* status)
{
    net::HttpRequest request;
    request.method = method;
    request.url = backendUrl() + path;

    if (! body.isVoid())
        request.body = juce::JSON::toString (body);

    request.extraHeaders = net::bearerHeaders (token, ! body.isVoid());
    // perform blocks this thread, often the message thread, where the handler set by
    // UsingTestBackend would otherwise fail the test.
    const net::ScopedNetworkWaitAllowed fixture;
    const auto response = request.perform();

    if (status != nullptr)
        *status = response.statusCode;

    // A reply that is not JSON parses to a void var, whose members read as empty, so only the
    // status tells a failure.
    return juce::JSON::parse (response.body);
}

void scriptReplies (const BackendUser& user, const juce::String& method, const juce::String& path, std::initializer_list<int> statuses)
{
    juce::Array<juce::var> replies;

    // One reply per status, in the order given: { 500, 200 } queues a 500, then a 200.
    for (auto s : statuses)
        replies.add (object ({ { "status", s }, { "body", object ({ { "message", "scripted" } }) } }));

    int status = 0;
    callApi ("POST", "/test/replies", user.token, object ({ { "method", method }, { "path", path }, { "replies", replies } }), &status);
    ASSERT_EQ (status, 201);
}

void makeFriends (const BackendUser& a, const BackendUser& b)
{
    int status = 0;
    const auto request = callApi ("POST", "/friend/request", a.token, object ({ { "receiverId", b.userId } }), &status);
    // A fatal failure leaves only this helper; the calling test runs on.
    ASSERT_EQ (status, 201) << juce::JSON::toString (request);
    callApi ("POST", "/friend/request/" + request["id"].toString() + "/accept", b.token, {}, &status);
    ASSERT_EQ (status, 200);
}

juce::String createServerProject (const BackendUser& owner, const juce::String& name)
{
    int status = 0;
    const auto project = callApi ("POST", "/project", owner.token, object ({ { "name", name } }), &status);
    // ASSERT_EQ needs a function returning void, so this check is non-fatal.
    EXPECT_EQ (status, 201);
    return project["id"].toString();
}

juce::String InstalledDialogs::textOf (const juce::String& title) const
{
    for (const auto& m : messages)
        if (m.title == title)
            return m.message;

    return {};
}

void runCollaborationMenuItem (MainComponent& main, const juce::String& text)
{
    juce::PopupMenu menu;
    main.getCollaborationMenu().addItems (menu);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action();

    FAIL() << "no item " << text;
}

void closeCollaborationWindows (MainComponent& main)
{
    // Windows are found by title, so one with a title not listed here stays open.
    for (auto* title : { "Friend Requests", "Project Invitations", "Invite Collaborator", "Project Permissions", "Add Friend", "Friends" })
        if (auto* window = main.getCollaborationMenu().getOpenWindow (title))
            delete window;
}

void createProjectAsSetUp (TestWorkspace& w, const juce::String& name)
{
    const net::ScopedNetworkWaitAllowed setUp;
    w.createProject (name);
}

UsingTestBackend::UsingTestBackend()
{
    useTestBackend();
    // The social windows never wait on the network: a wait of the message thread fails the test.
    net::setNetworkWaitHandler (networkWaitFailsTheTest());
}

UsingTestBackend::~UsingTestBackend()
{
    net::setNetworkWaitHandler ({});
    ::unsetenv (ServerConfig::environmentOverride);
    // Reloaded after the variable is gone, so the override is no longer read.
    ServerConfig::getInstance().loadConfig();
}
} // namespace lumivard::test
