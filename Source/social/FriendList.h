#pragma once

#include "core/PendingRequests.h"
#include "model/FriendInfo.h"

#include <juce_events/juce_events.h>

#include <vector>

/** The signed-in user's friends: one list for the whole workspace, which the chat panel, the top
    bar's live sharing and the friend windows show. It is loaded from "/friend/list" on the request
    service's workers and replaced whole by each reply; whoever learns that a friendship began or
    ended (a notice, an answer, a removal) asks it to load again. Message thread only. */
class FriendList
{
public:
    enum class State
    {
        notLoaded, // no token, or nothing asked yet
        loading,
        loaded,
        failed
    };

    struct Listener
    {
        virtual ~Listener() = default;
        /** The state or the friends changed. */
        virtual void friendListChanged (FriendList&) = 0;
    };

    FriendList() = default;

    /** A new token (another user) empties the list; the same token changes nothing. */
    void setAuthToken (const juce::String& token);
    const juce::String& getAuthToken() const { return authToken; }

    /** Asks the server for the list. Asked again while a request runs, it loads once more after
        that one: the answer in flight may predate what prompted the new request. */
    void reload();

    State getState() const { return state; }
    bool isLoading() const { return state == State::loading; }
    /** A load of this sign-in has succeeded: the friends are known (perhaps none). */
    bool hasLoaded() const { return loadedOnce; }
    /** Why the last load failed, in words for the user. */
    const juce::String& getFailure() const { return failure; }

    /** The friends of the last successful load, in the server's order (kept through a failed load). */
    const std::vector<FriendInfo>& getFriends() const { return friends; }
    bool contains (const juce::String& userId) const;

    void addListener (Listener*);
    void removeListener (Listener*);

    /** Requests sent since the token was set (for tests and the stall monitor). */
    int getNumRequestsSent() const { return requestsSent; }

private:
    void send();
    void replied (const lumivard::net::HttpResponse&, const juce::var& json);
    void changed();

    juce::String authToken;
    State state = State::notLoaded;
    bool loadedOnce = false, reloadAfterReply = false;
    juce::String failure;
    std::vector<FriendInfo> friends;
    int requestsSent = 0;
    std::vector<Listener*> listeners;
    lumivard::net::PendingRequests requests; // last: replies stop before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendList)
};
