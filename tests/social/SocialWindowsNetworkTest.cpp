// The social windows behind a distant server: the development backend behind a proxy that holds
// every byte 75 ms each way, with a network wait of the message thread failing the test. Each
// window answers at once, says "Loading…" while its request runs and then shows what the server
// said; a window closed meanwhile drops the reply.
#include "SocialTestSupport.h"
#include "app/ServerConfig.h"
#include "core/NetworkWait.h"
#include "core/PendingRequests.h"
#include "core/RequestService.h"
#include "social/ChatPanel.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "social/InviteCollaboratorsModal.h"
#include "support/BackendFixtures.h"
#include "support/DelayProxy.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumivard::test;

namespace
{
constexpr int proxyDelayEachWayMs = 75;
constexpr int replyWaitMs = 30000;

int countLogLines (const juce::String& text)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
        if (line.contains (text))
            ++count;

    return count;
}

/** Ann's workspace talks to the backend through the proxy; bob is her friend, cat has asked to be. */
class SocialWindowsNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy = std::make_unique<DelayProxy> (backendUrl(), proxyDelayEachWayMs);
        ::setenv (ServerConfig::environmentOverride, proxy->getUrl().toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();

        ann = registerAndSignIn ("ann");
        bob = registerAndSignIn ("bob");
        cat = registerAndSignIn ("cat");
        makeFriends (ann, bob);
        callApi ("POST", "/friend/request", cat.token, object ({ { "receiverId", ann.userId } }));

        w = std::make_unique<TestWorkspace>();
        (*w)->setToken (ann.token, ann.userId);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return (*w)->getFriends().getList().hasLoaded(); }, replyWaitMs));
    }

    void TearDown() override
    {
        lumivard::net::setNetworkWaitHandler ({});

        if (w != nullptr)
            closeCollaborationWindows (*w->main);

        w.reset();
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }

    /** From here on a network wait of the message thread fails the test. */
    static void watchTheMessageThread() { lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest()); }

    /** Runs the Collaboration menu's entry and hands back the content of the window it opened. */
    template <typename Content>
    Content* open (const juce::String& item, const juce::String& title)
    {
        runCollaborationMenuItem (*w->main, item);
        return openWindowContent<Content> (*w->main, title);
    }

    /** Ann's server project, open in her workspace (made before the message thread is watched). */
    void openServerProject()
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->createProject ("Far Song");
        ASSERT_TRUE (runMessageLoopUntil ([this] { return (*w)->getActiveProjectId().isNotEmpty(); }, replyWaitMs));
    }

    std::unique_ptr<DelayProxy> proxy;
    BackendUser ann, bob, cat;
    std::unique_ptr<TestWorkspace> w;
};

bool listsUser (const std::vector<UserSearchResult>& results, const juce::String& id)
{
    return std::any_of (results.begin(), results.end(), [&id] (const auto& r) { return r.id == id; });
}
} // namespace

// Fault: each window asked the server while the message thread waited for the reply (a 150 ms round
// trip a time). Now each opens at once saying "Loading…", and the server's answer fills it.
TEST_F (SocialWindowsNetworkTest, EachWindowOpensAtOnceSaysLoadingAndThenShowsTheServersAnswer)
{
    struct Case
    {
        const char* name;
        std::function<juce::Component*()> open;
        std::function<juce::String (juce::Component&)> note;
        std::function<bool (juce::Component&)> showsTheAnswer;
    };

    const auto search = [] (juce::Component& c) -> UserSearchComponent& {
        if (auto* add = dynamic_cast<FriendAdd*> (&c))
            return add->getUserSearch();

        return dynamic_cast<InviteCollaboratorsModal&> (c).getUserSearch();
    };

    const Case cases[] = {
        { "friends", [this] { return open<FriendManagement> ("Friends List", "Friends"); },
          [] (juce::Component& c) { return dynamic_cast<FriendManagement&> (c).getNoteText(); },
          [this] (juce::Component& c) {
              const auto& friends = dynamic_cast<FriendManagement&> (c).getFriends();
              return friends.size() == 1 && friends[0].user_id == bob.userId;
          } },
        { "friend requests", [this] { return open<FriendRequestComponent> ("Friend Requests", "Friend Requests"); },
          [] (juce::Component& c) { return dynamic_cast<FriendRequestComponent&> (c).getSummaryText(); },
          [this] (juce::Component& c) {
              auto& requests = dynamic_cast<FriendRequestComponent&> (c);
              return requests.getPendingRequestCount() == 1 && requests.getReceivedRequests()[0].senderId == cat.userId
                     && requests.getSummaryText() == "1 pending request(s)";
          } },
        { "add friend", [this] { return open<FriendAdd> ("Add Friend", "Add Friend"); },
          [search] (juce::Component& c) { return search (c).getNoteText(); },
          [this, search] (juce::Component& c) { return search (c).getFriendIds() == juce::StringArray (bob.userId); } },
        { "invite collaborator", [this] { return open<InviteCollaboratorsModal> ("Invite Collaborators", "Invite Collaborator"); },
          [search] (juce::Component& c) { return search (c).getNoteText(); },
          [this, search] (juce::Component& c) { return search (c).getFriendIds() == juce::StringArray (bob.userId); } },
    };

    openServerProject();
    watchTheMessageThread();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* window = c.open();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (c.note (*window), lumivard::net::loadingText());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return c.showsTheAnswer (*window); }, replyWaitMs));
        EXPECT_EQ (c.note (*window), juce::String (c.name) == "friend requests" ? "1 pending request(s)" : "");
    }

    // A search says "Loading…" too; a newer query replaces the one that runs: only its reply shows.
    auto& finder = search (*openWindowContent<FriendAdd> (*w->main, "Add Friend"));
    finder.performSearch (bob.username);
    EXPECT_EQ (finder.getNoteText(), lumivard::net::loadingText());
    EXPECT_FALSE (finder.getSearchButton().isEnabled());
    finder.performSearch (cat.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! finder.isLoading(); }, replyWaitMs));
    EXPECT_TRUE (listsUser (finder.getResults(), cat.userId));
    EXPECT_FALSE (listsUser (finder.getResults(), bob.userId));
    EXPECT_TRUE (finder.getSearchButton().isEnabled());
    EXPECT_EQ (finder.getNoteText(), "");
}

// Fault: a click on a friend in the chat ran the join twice (the selection and the click each
// opened the conversation): two history reads, twice the read marks, two room joins.
TEST_F (SocialWindowsNetworkTest, AChatRowClickJoinsOnceAndTheHistoryArrivesWhileTheWindowAnswers)
{
    // Bob writes to ann first, from a chat of his own.
    ChatPanel bobsChat;
    bobsChat.setSize (360, 600);
    bobsChat.setAuth (bob.token, bob.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bobsChat.isNamespaceJoined() && bobsChat.getFriends().size() == 1; }, replyWaitMs));
    bobsChat.selectFriend (0);
    bobsChat.getMessageInput().setText ("across the sea");
    bobsChat.sendCurrentMessage();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bobsChat.getMessages().size() == 1; }, replyWaitMs));

    (*w)->setSize (1400, 900);
    (*w)->toggleChatPanel();
    auto& chat = *(*w)->getChatPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isVisible() && chat.isNamespaceJoined() && chat.getFriends().size() == 1; }, replyWaitMs));

    const auto historyPath = "GET /chat/history/between/" + ann.userId + "/" + bob.userId;
    const auto joinLine = "chat in joinRoomBetweenUsers";
    const auto joinsByAnn = [&] {
        int count = 0;

        for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
            if (line.contains (joinLine) && line.contains ("user=" + ann.userId))
                ++count;

        return count;
    };
    const auto joinsBefore = joinsByAnn();

    // A mouse click on the row, as the list box hands it on: the selection, then the click.
    watchTheMessageThread();
    auto& list = chat.getFriendsListBox();
    auto* row = list.getComponentAt (list.getRowPosition (0, true).getCentre());
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (list.getRowNumberOfComponent (row), 0);
    const auto centre = row->getLocalBounds().getCentre().toFloat();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, row, row, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    row->mouseDown (click);
    row->mouseUp (click);

    EXPECT_EQ (chat.getViewMode(), 1);
    EXPECT_EQ (chat.getTitleText(), bob.username);
    EXPECT_EQ (chat.getConversationNote(), lumivard::net::loadingText());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chat.isLoadingHistory(); }, replyWaitMs));
    ASSERT_EQ (chat.getMessages().size(), 1);
    EXPECT_EQ (chat.getMessages()[0].message, "across the sea");
    EXPECT_EQ (chat.getConversationNote(), "");

    // The room join goes out 500 ms after the click; a second one would follow right behind it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return joinsByAnn() > joinsBefore && countLogLines (historyPath) >= 1; }, replyWaitMs));
    pumpMessages (1500);
    EXPECT_EQ (joinsByAnn() - joinsBefore, 1);
    EXPECT_EQ (countLogLines (historyPath), 1);
}

// Sending a friend request, accepting one from the notice and inviting a collaborator reach the
// server and say what they said before, without the message thread waiting for the reply.
TEST_F (SocialWindowsNetworkTest, RequestsAndInvitationsReachTheServerWithTheSameTexts)
{
    openServerProject();
    watchTheMessageThread();

    // Ann finds dan in the Add Friend window and asks him.
    const auto dan = registerAndSignIn ("dan");
    auto* add = open<FriendAdd> ("Add Friend", "Add Friend");
    ASSERT_NE (add, nullptr);
    add->getUserSearch().performSearch (dan.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listsUser (add->getUserSearch().getResults(), dan.userId); }, replyWaitMs));
    add->getUserSearch().onUserSelected (add->getUserSearch().getResults()[0]);
    add->getSendButton().onClick();
    EXPECT_FALSE (add->getSendButton().isEnabled()) << "while the request runs";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->dialogs->messageTitles().contains ("Friend Request Sent"); }, replyWaitMs));
    EXPECT_TRUE (w->dialogs->messages.back().message.contains ("To: " + dan.username)) << w->dialogs->messages.back().message;
    EXPECT_EQ (callApi ("GET", "/friend/requests", dan.token)["received"][0]["sender"]["id"].toString(), ann.userId);

    // Cat's request, accepted from the notice.
    const auto requestId = callApi ("GET", "/friend/requests", ann.token)["received"][0]["id"].toString();
    ASSERT_TRUE (requestId.isNotEmpty());
    (*w)->acceptFriendRequest (requestId, cat.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->dialogs->messageTitles().contains ("Success"); }, replyWaitMs));

    for (const auto& m : w->dialogs->messages)
    {
        if (m.title == "Success")
        {
            EXPECT_EQ (m.message, "Friend request accepted! You are now friends with \"" + cat.username + "\".");
        }
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return (*w)->getFriends().getList().contains (cat.userId); }, replyWaitMs));

    // Bob, invited as a viewer; the window closes once the server took it.
    auto* invite = open<InviteCollaboratorsModal> ("Invite Collaborators", "Invite Collaborator");
    ASSERT_NE (invite, nullptr);
    invite->getUserSearch().performSearch (bob.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listsUser (invite->getUserSearch().getResults(), bob.userId); }, replyWaitMs));
    invite->getUserSearch().onUserSelected (invite->getUserSearch().getResults()[0]);
    invite->getRoleComboBox().setSelectedId (1, juce::sendNotificationSync);
    invite->buttonClicked (&invite->getSendButton());
    EXPECT_FALSE (invite->getSendButton().isEnabled()) << "while the invitation is on its way";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->dialogs->messageTitles().contains ("Invitation Sent"); }, replyWaitMs));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return (*w)->getCollaborationMenu().getOpenWindow ("Invite Collaborator") == nullptr; }, replyWaitMs));
    const auto sent = callApi ("GET", "/project/invitations", ann.token)["sent"];
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["role"].toString(), "viewer");
    EXPECT_EQ (sent[0]["inviteeId"].toString(), bob.userId);
}

// A window closed while its request runs gets no reply: no dialog, no crash.
TEST_F (SocialWindowsNetworkTest, AWindowClosedWhileItsRequestRunsDropsTheReply)
{
    const auto dan = registerAndSignIn ("dan");
    watchTheMessageThread();

    struct Case
    {
        const char* name;
        std::function<void()> start; // opens the window and starts its request
        juce::String title, unwantedDialog;
    };

    const Case cases[] = {
        { "friends", [this] { open<FriendManagement> ("Friends List", "Friends"); }, "Friends", "Load Friends Failed" },
        { "add friend", [this, &dan] {
             auto* add = open<FriendAdd> ("Add Friend", "Add Friend");
             UserSearchResult picked;
             picked.id = dan.userId;
             picked.username = dan.username;
             add->getUserSearch().onUserSelected (picked);
             add->addFriend();
         },
          "Add Friend", "Friend Request Sent" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.start();
        auto* window = (*w)->getCollaborationMenu().getOpenWindow (c.title);
        ASSERT_NE (window, nullptr);
        ASSERT_GT (lumivard::net::RequestService::getInstance().getNumActive(), 0);
        delete window;

        // Every transfer has ended, and what it posted to the message thread has run: to nothing.
        ASSERT_TRUE (runMessageLoopUntil ([] { return lumivard::net::RequestService::getInstance().getNumActive() == 0; }, replyWaitMs));
        pumpMessages (200);
        EXPECT_FALSE (w->dialogs->messageTitles().contains (c.unwantedDialog));
    }
}

// Fault: a list whose request failed was shown as an empty one, or not at all. Behind a server that
// never answers, each social window that loads a list says that it could not be loaded and why,
// with Retry; once the server answers again, Retry brings the list.
TEST_F (SocialWindowsNetworkTest, AFailedListShowsItsReasonInsteadOfAnEmptyListAndRetryLoadsIt)
{
    (*w)->setSize (1400, 900);
    (*w)->toggleChatPanel();
    auto& chat = *(*w)->getChatPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getFriends().size() == 1; }, replyWaitMs));
    proxy->setMode (DelayProxy::Mode::blackHole);

    FriendManagement* friends = nullptr;
    FriendRequestComponent* requests = nullptr;
    FriendAdd* add = nullptr;
    FriendAdd* finder = nullptr;

    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::function<LoadFailureNote&()> note;
        juce::String told;
        std::function<bool()> showsTheList;
    };

    const Case cases[] = {
        { "friends", [&] { friends = open<FriendManagement> ("Friends List", "Friends"); }, [&]() -> LoadFailureNote& { return friends->getFailureNote(); },
          "Your friends could not be loaded. Could not connect to the server.", [&] { return friends->getFriends().size() == 1; } },
        { "friend requests", [&] { requests = open<FriendRequestComponent> ("Friend Requests", "Friend Requests"); },
          [&]() -> LoadFailureNote& { return requests->getFailureNote(); }, "The friend requests could not be loaded. Could not connect to the server.",
          [&] { return requests->getPendingRequestCount() == 1 && requests->getSummaryText() == "1 pending request(s)"; } },
        { "add friend's marks", [&] { add = open<FriendAdd> ("Add Friend", "Add Friend"); },
          [&]() -> LoadFailureNote& { return add->getUserSearch().getFailureNote(); }, "Your friends could not be loaded. Could not connect to the server.",
          [&] { return add->getUserSearch().getFriendIds() == juce::StringArray (bob.userId); } },
        { "chat friends", [&] { chat.loadFriends(); }, [&]() -> LoadFailureNote& { return chat.getFriendsFailureNote(); },
          "Your friends could not be loaded. Could not connect to the server.", [&] { return chat.getFriendList().getState() == FriendList::State::loaded; } },
    };

    for (const auto& c : cases)
        c.open();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::all_of (std::begin (cases), std::end (cases), [] (const Case& c) { return c.note().isShowingFailure(); }); }, 120000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.note().getText(), c.told);
    }

    proxy->setMode (DelayProxy::Mode::forward);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.note().getRetryButton().triggerClick();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return c.showsTheList() && ! c.note().isShowingFailure(); }, replyWaitMs));
    }

    // A search and a conversation's history fail the same way, each on its own.
    proxy->setMode (DelayProxy::Mode::blackHole);
    finder = add;
    finder->getUserSearch().performSearch (cat.username);
    chat.selectFriend (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return finder->getUserSearch().getFailureNote().isShowingFailure() && chat.getHistoryFailureNote().isShowingFailure(); }, 120000));
    EXPECT_EQ (finder->getUserSearch().getFailureNote().getText(), "The search could not be done. Could not connect to the server.");
    EXPECT_EQ (chat.getHistoryFailureNote().getText(), "The conversation could not be loaded. Could not connect to the server.");
    EXPECT_TRUE (finder->getUserSearch().getResults().empty());

    proxy->setMode (DelayProxy::Mode::forward);
    finder->getUserSearch().getFailureNote().getRetryButton().triggerClick();
    chat.getHistoryFailureNote().getRetryButton().triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return listsUser (finder->getUserSearch().getResults(), cat.userId); }, replyWaitMs));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! chat.isLoadingHistory() && ! chat.getHistoryFailureNote().isShowingFailure(); }, replyWaitMs));
}
