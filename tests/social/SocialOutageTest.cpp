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
#include "support/TextCheck.h"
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
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getNotificationSocket().isInvitationsSubscribed() && w->getChatPanel()->isNamespaceJoined(); }, waitMs))
        << user.username << "'s notices: " << w->getNotificationStatusLabel().getText() << ", chat: " << w->getChatPanel()->getStatusText();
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

namespace
{
/** The open conversation with the friend, its history read. */
void openConversation (ChatPanel& chat, const BackendUser& with)
{
    ASSERT_GE (rowOf (chat, with.userId), 0);
    chat.selectFriend (rowOf (chat, with.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chat.isLoadingHistory(); }, waitMs));
}

/** The user signed in anew (the sign-out ended the last sign-in's token on the server). */
BackendUser signedInAgain (BackendUser user)
{
    int status = 0;
    const auto reply = callApi ("POST", "/auth/login", {}, object ({ { "username", user.username }, { "password", user.password }, { "hwid", "test" } }), &status);
    EXPECT_EQ (status, 200);
    user.token = reply["token"].toString();
    return user;
}

/** A message typed into the open conversation and sent with the Return key, as the user sends it. */
void typeAndSend (ChatPanel& chat, const juce::String& text)
{
    chat.getMessageInput().setText (text);
    chat.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &chat.getMessageInput());
}
} // namespace

// Fault: when a user with unconfirmed chat messages signed out and another signed in in the same
// window, the first user's texts were put into the chat input, where the second user saw them and
// Send sent them as the second user; their kept file was deleted, so a close lost them. They now
// stay that user's: kept for that user, never shown to the next one, and sent at that user's next
// sign-in; what that user had typed and not sent waits for their return too.
TEST (SocialOutage, ChatMessagesKeptForOneUserNeverReachTheNextUserOfTheWindow)
{
    OwnBackend backend;
    ASSERT_TRUE (backend.isRunning());
    UsingTestBackend usingIt;
    InstalledDialogs dialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");
    makeFriends (ann, bob);
    makeFriends (cat, bob);

    const juce::String annsWords ("ann's words the server never confirmed"), annsDraft ("ann's draft"), catsWords ("cat's own words");
    const auto annsFile = KeptChatMessages::fileFor (BackendAddress::get(), ann.userId);
    TestWorkspace w;
    signIn (w, ann);
    auto& chat = *w->getChatPanel();
    openConversation (chat, bob);

    // Sent as the server freezes, and the server ends before it read it; then more is typed.
    ASSERT_TRUE (backend.suspend());
    typeAndSend (chat, annsWords);
    ASSERT_TRUE (backend.halt());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isReconnecting(); }, waitMs));
    ASSERT_EQ (chat.getUnconfirmedCount(), 1);
    chat.getMessageInput().setText (annsDraft);

    // Ann signs out; cat signs in in the same window.
    w->setToken ({}, {});
    EXPECT_TRUE (chat.getMessageInput().isEmpty()) << chat.getMessageInput().getText();
    EXPECT_EQ (chat.getUnconfirmedCount(), 0);
    EXPECT_TRUE (annsFile.existsAsFile()) << "kept on this computer for ann";
    ASSERT_TRUE (backend.restart());
    signIn (w, cat);
    EXPECT_TRUE (chat.getMessageInput().isEmpty()) << chat.getMessageInput().getText();
    EXPECT_TRUE (chat.getMessages().isEmpty()) << "ann's conversation is not cat's";
    EXPECT_EQ (chat.getViewMode(), 0);
    EXPECT_EQ (chat.getUnconfirmedCount(), 0);

    // What cat sends is cat's alone.
    openConversation (chat, bob);
    typeAndSend (chat, catsWords);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return timesShown (chat, catsWords) == 1 && chat.getUnconfirmedCount() == 0; }, waitMs)) << chat.getStatusText();
    EXPECT_EQ (timesShown (chat, annsWords), 0);
    EXPECT_EQ (timesStored (cat, bob, annsWords), 0);
    EXPECT_EQ (timesStored (ann, bob, annsWords), 0);
    EXPECT_TRUE (annsFile.existsAsFile());

    // Cat signs out; ann's next sign-in here sends hers, once, and gives her back what she had typed.
    w->setToken ({}, {});
    signIn (w, signedInAgain (ann));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getUnconfirmedCount() == 0 && timesStored (ann, bob, annsWords) == 1; }, waitMs)) << chat.getStatusText();
    EXPECT_EQ (chat.getMessageInput().getText(), annsDraft);
    EXPECT_FALSE (annsFile.exists()) << "sent: nothing stays kept";
    EXPECT_EQ (timesStored (cat, bob, annsWords), 0);
}

// Fault: a message sent while the chat was known to be down ("Chat: Retrying") stayed in the input
// and was queued nowhere, so closing the app dropped it without a word. It now waits like one whose
// connection dropped after Send, and the chat says so: it is sent once when the chat is back, or
// kept at the close and sent at the next sign-in. A text longer than the server takes (counted in
// UTF-16 units, as the server counts) stays in the input and is never queued or kept.
TEST (SocialOutage, AMessageSentWhileTheChatIsDownWaitsAndIsSentOnce)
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

    struct Case
    {
        const char* what;
        bool closesFirst; // the app closes while the chat is down; else the chat comes back
    };

    for (const auto& c : { Case { "the chat comes back", false }, Case { "the app closes while the chat is down", true } })
    {
        SCOPED_TRACE (c.what);
        const auto words = "typed while down: " + juce::String (c.what);
        const auto unreadBefore = rowOf (bobChat, ann.userId) >= 0 ? bobChat.getFriends()[rowOf (bobChat, ann.userId)].unreadCount : 0;

        auto anns = std::make_unique<TestWorkspace>();
        (*anns)->setSize (1280, 800);
        signIn (*anns, ann);
        auto& chat = *(*anns)->getChatPanel();
        (*anns)->toggleChatPanel();
        openConversation (chat, bob);

        ASSERT_TRUE (backend.halt());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (*anns)->getStatusBar()->getChatLabel().getText() == "Chat: Retrying"; }, waitMs));

        typeAndSend (chat, words);
        EXPECT_TRUE (chat.getMessageInput().isEmpty()) << chat.getMessageInput().getText();
        EXPECT_EQ (chat.getUnconfirmedCount(), 1);
        EXPECT_EQ (chat.getStatusText(), "Not connected: 1 message waits to be sent");
        EXPECT_EQ (timesShown (chat, words), 0) << "not shown as sent";

        // Readable at 1280 x 800 (painted once: the second round shows the same).
        const auto readable = [&] {
            ASSERT_TRUE (chat.isVisible() && chat.getStatusLabel().isVisible() && ! chat.getStatusLabel().getBounds().isEmpty());

            for (const auto& fault : checkTexts (*anns->main).faults)
                EXPECT_NE (fault.text, chat.getStatusText()) << fault.reason;
        };

        if (! c.closesFirst)
            readable();

        // 5 001 emoji are 10 002 units for the server, which takes 10 000: not queued, not kept.
        const auto tooLong = juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 5001); // U+1F3B5, two UTF-16 units each
        typeAndSend (chat, tooLong);
        EXPECT_EQ (chat.getMessageInput().getText(), tooLong);
        EXPECT_EQ (chat.getUnconfirmedCount(), 1);
        EXPECT_EQ (chat.getStatusText(), "Not sent: over 10000 characters (10002)");

        if (! c.closesFirst)
            readable();

        chat.getMessageInput().setText ({});

        if (c.closesFirst)
        {
            anns.reset();
            EXPECT_TRUE (KeptChatMessages::fileFor (BackendAddress::get(), ann.userId).existsAsFile());
            ASSERT_TRUE (backend.restart());
            anns = std::make_unique<TestWorkspace>();
            signIn (*anns, ann);
        }
        else
        {
            ASSERT_TRUE (backend.restart());
        }

        auto& sender = *(*anns)->getChatPanel();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return sender.isNamespaceJoined() && sender.getUnconfirmedCount() == 0; }, waitMs)) << sender.getStatusText();
        EXPECT_EQ (timesStored (ann, bob, words), 1);
        EXPECT_EQ (timesStored (ann, bob, tooLong), 0);

        if (! c.closesFirst)
        {
            EXPECT_TRUE (runMessageLoopUntil ([&] { return timesShown (sender, words) == 1 && sender.getStatusText() == "Chat Ready"; }, waitMs)) << sender.getStatusText();
        }

        ASSERT_TRUE (runMessageLoopUntil ([&] { return bobChat.isNamespaceJoined() && rowOf (bobChat, ann.userId) >= 0; }, waitMs));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return bobChat.getFriends()[rowOf (bobChat, ann.userId)].unreadCount == unreadBefore + 1; }, waitMs))
            << "the message reaches the friend";
        anns.reset();
        EXPECT_FALSE (KeptChatMessages::fileFor (BackendAddress::get(), ann.userId).exists());
        EXPECT_EQ (timesStored (ann, bob, words), 1);
    }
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
