#include "SocialTestSupport.h"
#include "app/StatusBar.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/ProjectInvitationComponent.h"
#include "core/BackendAddress.h"
#include "social/ChatPanel.h"
#include "social/FriendRequestComponent.h"
#include "social/KeptChatMessages.h"
#include "social/NotificationSocket.h"
#include "support/OwnBackend.h"
#include "support/TestWorkspace.h"
#include "sync/BackendEndpoint.h"
#include "sync/SocketIOClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumivard::test;

namespace
{
constexpr int waitMs = 60000;

/** Waits for a condition without running the message loop: the workspace's timers and posts stand
    still meanwhile, so that what happens in between is certain to happen while it is away. */
bool waitWithoutMessages (const std::function<bool()>& condition, int timeoutMs = waitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

/** Another user's chat connection on a worker of its own: it sends while the message loop stands still. */
class OtherChatter
{
public:
    explicit OtherChatter (const BackendUser& user)
    {
        lumivard::net::SocketIOClient::Handlers handlers;
        handlers.onText = [this] (std::string&& text) {
            if (text.rfind ("42/chat,[\"newMessage\"", 0) == 0)
                ++echoes;
        };
        const auto endpoint = lumivard::net::BackendEndpoint::current();
        client = std::make_unique<lumivard::net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/chat", user.token.toStdString(), std::move (handlers));
        client->start();
    }

    /** Sends one message into the room and waits for the server's echo. */
    bool send (const juce::String& room, const juce::String& text)
    {
        if (! waitWithoutMessages ([this] { return client->isJoined(); }))
            return false;

        const auto before = echoes.load();
        juce::Array<juce::var> packet { juce::var ("sendMessage"), object ({ { "room", room }, { "message", text } }) };
        client->sendPacket (("42/chat," + juce::JSON::toString (juce::var (packet), true)).toStdString());
        return waitWithoutMessages ([this, before] { return echoes.load() > before; });
    }

private:
    std::unique_ptr<lumivard::net::SocketIOClient> client;
    std::atomic<int> echoes { 0 };
};

/** Signs a workspace in and waits until its notification and chat sockets are up. */
void signIn (TestWorkspace& w, const BackendUser& user)
{
    w->setToken (user.token, user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getNotificationSocket().isInvitationsSubscribed() && w->getChatPanel()->isNamespaceJoined(); }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getChatPanel()->isFriendsListLoaded(); }, waitMs));
}

int rowOf (const ChatPanel& panel, const juce::String& userId)
{
    for (int i = 0; i < panel.getFriends().size(); ++i)
        if (panel.getFriends()[i].userId == userId)
            return i;

    return -1;
}

int timesShown (const ChatPanel& panel, const juce::String& text)
{
    int n = 0;

    for (const auto& m : panel.getMessages())
        n += m.message == text ? 1 : 0;

    return n;
}

int timesStored (const BackendUser& a, const BackendUser& b, const juce::String& text)
{
    const auto list = callApi ("GET", "/chat/history/between/" + a.userId + "/" + b.userId + "?page=1&limit=100", a.token)["messages"];
    int n = 0;

    for (int i = 0; i < list.size(); ++i)
        n += list[i]["message"].toString() == text ? 1 : 0;

    return n;
}

juce::String labelsOf (TestWorkspace& w)
{
    const auto& bar = *w->getStatusBar();
    return bar.getCloudLabel().getText() + " | " + bar.getNotificationsLabel().getText() + " | " + bar.getChatLabel().getText();
}
} // namespace

// Fault: after a backend outage the chat socket never came back, and a message sent as the server
// went was lost: the input cleared, the status read "Disconnected: " with no reason, and the text
// existed only in an internal list. Now the chat comes back by itself, sends the message again
// (stored once), reads the open conversation and the unread counts it missed, and says why it
// went and what waits.
TEST (SocialOutage, TheChatComesBackReadsWhatItMissedAndSendsWhatWasNotConfirmed)
{
    OwnBackend backend;
    ASSERT_TRUE (backend.isRunning());
    UsingTestBackend usingIt;
    InstalledDialogs dialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");
    makeFriends (ann, bob);
    makeFriends (cat, ann);

    TestWorkspace w;
    signIn (w, ann);
    auto& chat = *w->getChatPanel();
    ASSERT_GE (rowOf (chat, bob.userId), 0);
    chat.selectFriend (rowOf (chat, bob.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chat.isLoadingHistory(); }, waitMs));

    // The server freezes with the message on its way, then ends before it read it.
    const juce::String lastWords ("sent as the server went");
    ASSERT_TRUE (backend.suspend());
    chat.getMessageInput().setText (lastWords);
    chat.sendCurrentMessage();
    EXPECT_TRUE (chat.getMessageInput().isEmpty());
    ASSERT_TRUE (backend.halt());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chat.isNamespaceJoined() && chat.isReconnecting(); }, waitMs));
    EXPECT_TRUE (chat.getStatusText().endsWith ("1 message waits to be sent again")) << chat.getStatusText();
    EXPECT_FALSE (chat.getStatusText().endsWith (": ")) << "a reason is given";
    EXPECT_EQ (w->getStatusBar()->getChatLabel().getText(), "Chat: Retrying");
    EXPECT_EQ (chat.getUnconfirmedCount(), 1);

    // Down for longer than a few attempts.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isReconnecting() && chat.getStatusText().startsWith ("Socket error: ") && w->getNotificationSocket().getRetryCount() >= 4; },
                                      waitMs))
        << chat.getStatusText();

    // In plain words: neither the socket's address nor the library's error text.
    for (const auto& shown : { chat.getStatusText(), const_cast<juce::Label&> (w->getStatusBar()->getChatLabel()).getTooltip() })
    {
        EXPECT_FALSE (shown.containsIgnoreCase ("wss://") || shown.contains ("socket.io") || shown.contains ("localhost")) << shown;
        EXPECT_TRUE (shown.contains ("reconnecting")) << shown;
    }

    for (const auto& message : dialogs.messages)
        EXPECT_FALSE (message.message.contains ("wss://") || message.message.contains ("socket.io")) << message.message;
    EXPECT_EQ (w->getStatusBar()->getChatLabel().getText(), "Chat: Retrying");

    // Back; before the workspace hears of it, the friends write: one into the open conversation,
    // one who waits on the list.
    ASSERT_TRUE (backend.restart());
    OtherChatter bobWrites (bob), catWrites (cat);
    ASSERT_TRUE (bobWrites.send (ChatPanel::generateRoomId (ann.userId, bob.userId), "while you were away"));
    ASSERT_TRUE (catWrites.send (ChatPanel::generateRoomId (ann.userId, cat.userId), "ping"));
    ASSERT_TRUE (catWrites.send (ChatPanel::generateRoomId (ann.userId, cat.userId), "ping again"));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isNamespaceJoined() && chat.getUnconfirmedCount() == 0; }, waitMs)) << chat.getStatusText();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return timesShown (chat, "while you were away") == 1; }, waitMs)) << "the open conversation is read again";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getFriends()[rowOf (chat, cat.userId)].unreadCount == 2; }, waitMs)) << "the unread counts are read again";
    EXPECT_EQ (timesStored (ann, bob, lastWords), 1);
    EXPECT_EQ (timesShown (chat, lastWords), 1);
    EXPECT_EQ (chat.getStatusText(), "Chat Ready");
    EXPECT_EQ (w->getStatusBar()->getChatLabel().getText(), "Chat: On");

    int chatBoxes = 0;

    for (const auto& title : dialogs.messageTitles())
        chatBoxes += title == "Chat" ? 1 : 0;

    EXPECT_LE (chatBoxes, 1) << "one box for the outage, not one per attempt";
}

// Fault: messages waiting for the chat connection were dropped without a word when the workspace
// closed (2 of 3 reached the server). Now they are kept on this computer and sent, once, at the
// user's next sign-in to the server.
TEST (SocialOutage, AChatMessageUnconfirmedAtTheCloseIsSentAtTheNextSignIn)
{
    OwnBackend backend;
    ASSERT_TRUE (backend.isRunning());
    UsingTestBackend usingIt;
    InstalledDialogs dialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    makeFriends (ann, bob);

    TestWorkspace bobs;
    signIn (bobs, bob);
    auto& bobChat = *bobs->getChatPanel();

    const juce::String lastWords ("sent as the app closed");
    {
        TestWorkspace anns;
        signIn (anns, ann);
        auto& chat = *anns->getChatPanel();
        ASSERT_GE (rowOf (chat, bob.userId), 0);
        chat.selectFriend (rowOf (chat, bob.userId));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chat.isLoadingHistory(); }, waitMs));

        // The message leaves as the server freezes, and the server ends before it read it.
        ASSERT_TRUE (backend.suspend());
        chat.getMessageInput().setText (lastWords);
        chat.sendCurrentMessage();
        ASSERT_TRUE (backend.halt());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isReconnecting(); }, waitMs));
        ASSERT_EQ (chat.getUnconfirmedCount(), 1);
    } // ann closes the workspace

    ASSERT_TRUE (backend.restart());
    EXPECT_EQ (timesStored (ann, bob, lastWords), 0);

    // Ann's next start sends it; bob, who kept the app open, gets it.
    {
        TestWorkspace anns;
        signIn (anns, ann);
        auto& chat = *anns->getChatPanel();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getUnconfirmedCount() == 0; }, waitMs)) << chat.getStatusText();
        EXPECT_EQ (timesStored (ann, bob, lastWords), 1);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return bobChat.isNamespaceJoined() && rowOf (bobChat, ann.userId) >= 0; }, waitMs));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return bobChat.getFriends()[rowOf (bobChat, ann.userId)].unreadCount == 1; }, waitMs))
            << "the message reaches the friend";
    }

    // Sent once: nothing stays kept for a later start.
    EXPECT_FALSE (KeptChatMessages::fileFor (BackendAddress::get(), ann.userId).exists());
    EXPECT_EQ (timesStored (ann, bob, lastWords), 1);
}

// Fault: after an outage the notification socket gave up after three tries ("Max retry count
// reached") while the status bar kept "Cloud: Ready"; invitations, friend requests and comment
// notices were dead until the app restarted. Now it comes back by itself and reads the lists it
// missed, and the status bar tells each connection as it is.
TEST (SocialOutage, NoticesComeBackAndTheListsTheyMissedAreReadAgain)
{
    OwnBackend backend;
    ASSERT_TRUE (backend.isRunning());
    UsingTestBackend usingIt;
    InstalledDialogs dialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");
    const auto dan = registerAndSignIn ("dan");

    TestWorkspace w;
    signIn (w, ann);
    w.createProject ("Outage");
    const auto projectId = w->getActiveProjectId();
    ASSERT_TRUE (projectId.isNotEmpty());
    int status = 0;
    const auto invitation = callApi ("POST", "/project/invite", ann.token, object ({ { "projectId", projectId }, { "inviteeId", bob.userId }, { "role", "editor" } }), &status);
    ASSERT_EQ (status, 201);
    callApi ("POST", "/project/invitation/" + invitation["id"].toString() + "/accept", bob.token, {}, &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return labelsOf (w) == "Cloud: Ready | Notifications: On | Chat: On"; }, waitMs)) << labelsOf (w);

    runCollaborationMenuItem (*w.main, "Project Invitations");
    runCollaborationMenuItem (*w.main, "Friend Requests");
    auto* invitations = openWindowContent<ProjectInvitationComponent> (*w.main, "Project Invitations");
    auto* requests = openWindowContent<FriendRequestComponent> (*w.main, "Friend Requests");
    ASSERT_NE (invitations, nullptr);
    ASSERT_NE (requests, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return invitations->getStatusText().isEmpty() || invitations->getPendingInvitationCount() == 0; }, waitMs));

    ASSERT_TRUE (backend.halt());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getNotificationSocket().getRetryCount() >= 4; }, waitMs)) << w->getNotificationStatusLabel().getText();

    // Each connection tries again on its own schedule, and the chat's attempts fall at about the
    // times of the notification socket's: one may be "Connecting" at this moment. Between their
    // attempts all three read the outage, and none reads ready meanwhile.
    const auto outageLabels = juce::String ("Cloud: Retrying | Notifications: Retrying | Chat: Retrying");
    auto everReady = false;
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        everReady = everReady || labelsOf (w).contains (": Ready") || labelsOf (w).contains (": On");
        return labelsOf (w) == outageLabels;
    },
                                      waitMs))
        << labelsOf (w);
    EXPECT_FALSE (everReady) << "a connection was shown ready while the server was away";
    EXPECT_FALSE (w->getNotificationSocket().hasGivenUp());

    // Back; what happens before the workspace hears of it would have come as notices.
    ASSERT_TRUE (backend.restart());
    const auto catsProject = createServerProject (cat, "Cat's");
    callApi ("POST", "/project/invite", cat.token, object ({ { "projectId", catsProject }, { "inviteeId", ann.userId }, { "role", "editor" } }), &status);
    ASSERT_EQ (status, 201);
    callApi ("POST", "/friend/request", dan.token, object ({ { "receiverId", ann.userId } }), &status);
    ASSERT_EQ (status, 201);
    callApi ("POST", "/project/" + projectId + "/pattern-comments", bob.token, object ({ { "patternName", "Pattern1" }, { "commentText", "left while you were away" } }), &status);
    ASSERT_EQ (status, 201);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return labelsOf (w) == "Cloud: Ready | Notifications: On | Chat: On"; }, waitMs)) << labelsOf (w);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return invitations->getPendingInvitationCount() == 1; }, waitMs)) << invitations->getStatusText();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return requests->getPendingRequestCount() == 1; }, waitMs)) << requests->getSummaryText();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getPatternCommentManager()->getCommentsForPattern ("Pattern1").size() == 1; }, waitMs));

    // And notices come live again.
    callApi ("POST", "/friend/request", bob.token, object ({ { "receiverId", ann.userId } }), &status);
    ASSERT_EQ (status, 201);
    const auto asked = [&] {
        for (const auto& q : w.dialogs->questions)
            if (q.title == "New Friend Request")
                return true;

        return false;
    };
    EXPECT_TRUE (runMessageLoopUntil (asked, waitMs));
    closeCollaborationWindows (*w.main);
}
