/*
 * Sends HTTP requests to the test backend and collects socket notices for the cloud tests. The
 * project, invitation and role helpers go through backendRequest, which blocks until the reply is
 * there. NoticeListener keeps a socket of its own: the socket's thread subscribes after the join
 * reply and queues events, while the test thread waits on a condition variable and takes events
 * out by name. The queue and the subscribed flag are shared by both threads and guarded by one
 * mutex.
 */
#include "CloudTestSupport.h"
#include "core/NetworkWait.h"

#include "sync/BackendEndpoint.h"
#include "sync/SocketIOClient.h"

#include <condition_variable>

namespace lumivard::test
{
net::HttpResponse backendRequest (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body)
{
    net::HttpRequest request;
    request.method = method;
    request.url = backendUrl() + path;
    request.extraHeaders = net::bearerHeaders (token, ! body.isVoid());

    // A void body sends no body, while an empty object is not void and goes out as "{}".
    if (! body.isVoid())
        request.body = juce::JSON::toString (body);

    // Must stay alive until perform returns, so that this wait is not counted against a test that
    // holds a ScopedNetworkWaitCheck.
    const net::ScopedNetworkWaitAllowed fixture;
    return request.perform();
}

namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& m : members)
            o->setProperty (m.first, m.second);

        // The var takes over the reference-counted object, which goes away with the last var that
        // refers to it.
        return juce::var (o);
    }
} // namespace

juce::String createServerProject (const BackendUser& owner, const juce::String& name)
{
    const auto reply = backendRequest ("POST", "/project", owner.token, object ({ { "name", name } }));
    // A reply that is not JSON or has no "id" gives an empty string, so callers can test the id
    // instead of a status.
    return juce::JSON::parse (reply.body)["id"].toString();
}

juce::String sendInvitation (const BackendUser& owner, const juce::String& projectId, const BackendUser& invitee, const juce::String& role)
{
    const auto reply = backendRequest ("POST", "/project/invite", owner.token,
                                       object ({ { "projectId", projectId }, { "inviteeId", invitee.userId }, { "role", role } }));
    return juce::JSON::parse (reply.body)["id"].toString();
}

bool inviteAndAccept (const BackendUser& owner, const juce::String& projectId, const BackendUser& member, const juce::String& role)
{
    const auto id = sendInvitation (owner, projectId, member, role);

    // Without an id the path below would be "/project/invitation//accept".
    if (id.isEmpty())
        return false;

    // The member's own token accepts, not the owner's. Exactly 200 counts as success.
    return backendRequest ("POST", "/project/invitation/" + id + "/accept", member.token, juce::var (new juce::DynamicObject())).statusCode == 200;
}

juce::String backendRole (const BackendUser& asker, const juce::String& projectId, const juce::String& userId)
{
    const auto reply = juce::JSON::parse (backendRequest ("GET", "/project/" + projectId + "/permissions", asker.token).body);

    // getArray is null when the reply is not a list, such as an error object; the result is then
    // empty, as for a user who is not listed.
    if (auto* entries = reply.getArray())
        for (const auto& entry : *entries)
            if (entry["userId"].toString() == userId)
                return entry["role"].toString();

    return {};
}

ScopedNetworkWaitCheck::ScopedNetworkWaitCheck()
{
    net::setNetworkWaitHandler (networkWaitFailsTheTest());
}

ScopedNetworkWaitCheck::~ScopedNetworkWaitCheck()
{
    // Clears the handler instead of restoring an earlier one, so the end of an inner check also
    // ends an outer one.
    net::setNetworkWaitHandler ({});
}

void saveSnapshotImage (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds());
    const auto file = artefactsFolder().getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an old picture would otherwise stay in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

struct NoticeListener::Impl
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<juce::String, juce::var>> events;
    bool subscribed = false;
    std::unique_ptr<net::SocketIOClient> socket;
};

NoticeListener::NoticeListener (const BackendUser& user) : impl (std::make_unique<Impl>())
{
    const auto endpoint = net::BackendEndpoint::current();
    // The handler keeps a raw pointer to Impl, which owns the socket and so the handler's target
    // outlives the running socket.
    auto* state = impl.get();
    net::SocketIOClient::Handlers handlers;
    handlers.onText = [state, userId = user.userId, token = user.token] (std::string&& text) {
        const auto frame = juce::String::fromUTF8 (text.data(), (int) text.size());

        if (net::SocketIOClient::isJoinReply (text, "/ws"))
        {
            auto data = object ({ { "userId", userId }, { "token", token } });
            state->socket->sendRaw ("42/ws," + juce::JSON::toString (juce::var (juce::Array<juce::var> { juce::var ("subscribeProjectInvitations"), data })).toStdString());
            return;
        }

        if (! frame.startsWith ("42/ws,"))
            return;

        // Cuts at the first comma only: 42/ws,["subscribed",{}] leaves ["subscribed",{}].
        const auto parsed = juce::JSON::parse (frame.fromFirstOccurrenceOf (",", false, false));

        if (! parsed.isArray() || parsed.size() < 1)
            return;

        const std::lock_guard<std::mutex> guard (state->lock);

        // The confirmation sets the flag and is not queued, so waitFor does not find it.
        if (parsed[0].toString() == "subscribed")
            state->subscribed = true;
        else
            state->events.emplace_back (parsed[0].toString(), parsed[1]);

        state->changed.notify_all();
    };
    // The socket is stored before start, because the handler sends through state->socket.
    impl->socket = std::make_unique<net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/ws", user.token.toStdString(), handlers);
    impl->socket->start();
}

NoticeListener::~NoticeListener()
{
    impl->socket->stop();
}

bool NoticeListener::waitUntilSubscribed (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (impl->lock);
    // The predicate is tested before waiting, so a confirmation that came earlier returns at once.
    return impl->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return impl->subscribed; });
}

juce::var NoticeListener::waitFor (const juce::String& eventName, int timeoutMs)
{
    std::unique_lock<std::mutex> guard (impl->lock);
    juce::var found;
    impl->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] {
        for (auto it = impl->events.begin(); it != impl->events.end(); ++it)
        {
            if (it->first == eventName)
            {
                found = it->second;
                // Taking the event out makes a second call wait for the next one of that name;
                // events with other names stay queued.
                impl->events.erase (it);
                return true;
            }
        }

        return false;
    });
    return found;
}
} // namespace lumivard::test
