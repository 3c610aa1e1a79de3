/*
 * Keeps one user's friend list in step with the server and tells listeners when it changes.
 * setAuthToken resets everything but loads nothing, so reload has to follow it. Reload leads to
 * send and then replied, with at most one reload waiting behind the request in flight. Listeners
 * hear of the start of a load as well as its end and read the new state from the object itself.
 */
#include "FriendList.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"

#include <algorithm>

namespace
{
constexpr int friendListTimeoutMs = 10000;
}

void FriendList::setAuthToken (const juce::String& token)
{
    if (token == authToken)
        return;

    // Another user: nothing of the last one's list, or of its requests, carries over.
    requests.cancelAll();
    // The fields are reset before changed() at the end, so a listener never sees the new token
    // with the old friends.
    authToken = token;
    friends.clear();
    failure.clear();
    state = State::notLoaded;
    loadedOnce = reloadAfterReply = false;
    requestsSent = 0;
    changed();
}

void FriendList::reload()
{
    if (authToken.isEmpty())
        return;

    if (requests.isBusy())
    {
        // A flag, not a counter: three calls during one request still lead to a single further
        // load.
        reloadAfterReply = true;
        return;
    }

    send();
}

void FriendList::send()
{
    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/friend/list";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    request.connectionTimeoutMs = friendListTimeoutMs;
    ++requestsSent;
    state = State::loading;
    changed();
    requests.sendForJson (std::move (request), "the friend list", [this] (const auto& response, const auto& json) { replied (response, json); });
}

void FriendList::replied (const lumivard::net::HttpResponse& response, const juce::var& json)
{
    if (response.hasStream && response.statusCode == 200 && json.isArray())
    {
        friends.clear();

        for (const auto& entry : *json.getArray())
            if (entry.getDynamicObject() != nullptr)
                friends.push_back (FriendInfo::fromJson (entry));

        state = State::loaded;
        loadedOnce = true;
        failure.clear();
    }
    else
    {
        // The friends known so far stay: a failed load says nothing about them.
        state = State::failed;
        failure = response.isSuccess() ? juce::String ("The server's reply could not be read.") : lumivard::net::describeFailure (response);
    }

    // The flag is cleared before sending, so one waiting call causes one load. send() tells the
    // listeners itself, and they see "loading" rather than the outcome just stored.
    if (std::exchange (reloadAfterReply, false))
        return send();

    changed();
}

bool FriendList::contains (const juce::String& userId) const
{
    for (const auto& f : friends)
        if (f.user_id == userId)
            return true;

    return false;
}

void FriendList::addListener (Listener* l)
{
    // Adding the same listener twice has no effect, so it is told once per change and one removal
    // is enough.
    if (std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void FriendList::removeListener (Listener* l)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
}

void FriendList::changed()
{
    // A listener may go (or add another) while it is told: each is checked before it is called.
    const auto toTell = listeners;

    for (auto* l : toTell)
        if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
            l->friendListChanged (*this);
}
