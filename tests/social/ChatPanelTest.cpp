#include "SocialTestSupport.h"
#include "app/TopBar.h"
#include "social/ChatPanel.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "support/LogCapture.h"
#include "support/PaintedImage.h"
#include "support/TestWorkspace.h"
#include "support/TextCheck.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int eventWaitMs = 20000;

struct ChatClient
{
    explicit ChatClient (const BackendUser& userIn) : user (userIn)
    {
        panel.setSize (360, 600);
        panel.setOnMessageReceivedCallback ([this] { ++badgeRefreshes; });
        panel.setAuth (user.token, user.userId);
    }

    int rowOf (const juce::String& userId) const
    {
        for (int i = 0; i < panel.getFriends().size(); ++i)
            if (panel.getFriends()[i].userId == userId)
                return i;

        return -1;
    }

    int unreadFrom (const juce::String& userId) const
    {
        const auto row = rowOf (userId);
        return row >= 0 ? panel.getFriends()[row].unreadCount : 0;
    }

    bool hasMessage (const juce::String& text) const
    {
        for (const auto& m : panel.getMessages())
            if (m.message == text)
                return true;

        return false;
    }

    void send (const juce::String& text)
    {
        panel.getMessageInput().setText (text);
        panel.sendCurrentMessage();
    }

    BackendUser user;
    ChatPanel panel;
    int badgeRefreshes = 0;
};
} // namespace

// Two friends chat through the backend; a third user who is not their friend gets nowhere.
TEST (ChatPanel, ChatBetweenTwoFriends)
{
    UsingTestBackend backend;
    InstalledDialogs dialogs;
    LogCapture log;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto carl = registerAndSignIn ("carl");
    makeFriends (ann, bob);

    ChatClient a (ann), b (bob);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.panel.isNamespaceJoined() && b.panel.isNamespaceJoined(); }, eventWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.panel.isFriendsListLoaded() && b.panel.isFriendsListLoaded(); }, eventWaitMs));
    EXPECT_EQ (a.panel.getStatusText(), "Chat Ready");
    ASSERT_EQ (a.panel.getFriends().size(), 1);
    EXPECT_TRUE (a.panel.isFriendsListLoaded());
    EXPECT_EQ (a.panel.getFriends()[0].displayName(), bob.username);

    // Ann opens bob's conversation and sends; bob, on his friend list, gets it as unread.
    a.panel.selectFriend (a.rowOf (bob.userId));
    EXPECT_EQ (a.panel.getViewMode(), 1);
    EXPECT_EQ (a.panel.getTitleText(), bob.username);
    const juce::String texts[] = { juce::String::fromUTF8 ("She said \"hi\" \xe2\x80\x94 gr\xc3\xbc\xc3\x9f"
                                                           "e, \xe6\x97\xa5\xe6\x9c\xac"),
                                   "second {\"sender\":{\"id\":\"x\"}} \\n kept",
                                   "third" };

    // The room join goes out once the namespace is joined (500 ms after the selection).
    for (const auto& text : texts)
    {
        a.send (text);
        EXPECT_TRUE (a.panel.getMessageInput().isEmpty());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return a.hasMessage (text) && b.hasMessage (text); }, eventWaitMs)) << text;
    }

    EXPECT_TRUE (a.panel.getMessages().getLast().isOwn);
    EXPECT_FALSE (b.panel.getMessages().getLast().isOwn);
    EXPECT_EQ (b.panel.getMessages().getLast().senderName, ann.username);
    EXPECT_EQ (b.unreadFrom (ann.userId), 3);
    EXPECT_EQ (b.panel.getTotalUnreadCount(), 3);
    EXPECT_GT (b.badgeRefreshes, 0);

    // Bob opens the conversation: the history, oldest at the top, and the read marks.
    b.panel.selectFriend (b.rowOf (ann.userId));
    EXPECT_EQ (b.unreadFrom (ann.userId), 0);
    EXPECT_EQ (b.panel.getTotalUnreadCount(), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! b.panel.isLoadingHistory(); }, eventWaitMs));
    ASSERT_EQ (b.panel.getMessages().size(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (b.panel.getMessages()[i].message, texts[i]);

    const auto room = ChatPanel::generateRoomId (ann.userId, bob.userId);
    // The read marks go out with the history's reply; the server has them once it answered them.
    const auto allRead = [&] {
        const auto list = callApi ("GET", "/chat/history/between/" + ann.userId + "/" + bob.userId + "?page=1&limit=100", ann.token)["messages"];

        for (int i = 0; i < list.size(); ++i)
            if (list[i]["read_at"].isVoid() || list[i]["read_at"].toString().isEmpty())
                return false;

        return true;
    };
    ASSERT_TRUE (runMessageLoopUntil (allRead, eventWaitMs));
    const auto history = callApi ("GET", "/chat/history/between/" + ann.userId + "/" + bob.userId + "?page=1&limit=100", ann.token);
    ASSERT_EQ (history["messages"].size(), 3);
    EXPECT_EQ (history["messages"][0]["message"].toString(), texts[2]); // newest first on the wire

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (history["messages"][i]["read_at"].isVoid() || history["messages"][i]["read_at"].toString().isEmpty()) << i;

    // Bob answers; ann sees it at once in her open conversation, counted as read. Bob names
    // ann as the sender: the server takes the sender from his socket.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.panel.isNamespaceJoined(); }, eventWaitMs));
    b.panel.sendSocketIoEvent ("sendMessage", object ({ { "room", room }, { "senderId", ann.userId }, { "message", juce::String::fromUTF8 ("r\xc3\xa9ponse") } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.hasMessage (juce::String::fromUTF8 ("r\xc3\xa9ponse")); }, eventWaitMs));
    const auto& reply = a.panel.getMessages().getLast();
    EXPECT_EQ (reply.senderId, bob.userId);
    EXPECT_FALSE (reply.isOwn);
    EXPECT_TRUE (reply.isRead);
    EXPECT_EQ (a.unreadFrom (bob.userId), 0);

    // Carl, no friend of ann's, can neither join their room nor write to ann.
    ChatClient c (carl);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return c.panel.isNamespaceJoined(); }, eventWaitMs));
    // Regression: a user without friends could never open the panel.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return c.panel.isFriendsListLoaded(); }, eventWaitMs));
    EXPECT_EQ (c.panel.getFriends().size(), 0);
    EXPECT_EQ (c.panel.getFriendsNote(), "No friends yet");
    c.panel.sendSocketIoEvent ("joinRoomBetweenUsers", object ({ { "userId1", carl.userId }, { "userId2", ann.userId } }));
    c.panel.sendSocketIoEvent ("sendMessage", object ({ { "room", room }, { "senderId", carl.userId }, { "message", "let me in" } }));
    c.panel.sendSocketIoEvent ("sendMessage", object ({ { "room", ChatPanel::generateRoomId (ann.userId, carl.userId) }, { "senderId", carl.userId }, { "message", "hello ann" } }));

    // A later message from bob marks the point by which carl's would have arrived.
    b.send ("after carl");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.hasMessage ("after carl"); }, eventWaitMs));
    EXPECT_FALSE (a.hasMessage ("let me in"));
    EXPECT_FALSE (a.hasMessage ("hello ann"));
    int status = 0;
    callApi ("GET", "/chat/history/between/" + carl.userId + "/" + ann.userId + "?page=1&limit=100", carl.token, {}, &status);
    EXPECT_EQ (status, 403);
    EXPECT_EQ (callApi ("GET", "/chat/history/between/" + ann.userId + "/" + bob.userId + "?page=1&limit=100", ann.token)["messages"].size(), 5);

    // The tokens travel in the CONNECT packets and never reach the log.
    for (const auto& line : log.lines())
        for (const auto* user : { &ann, &bob, &carl })
            ASSERT_FALSE (line.contains (user->token)) << line;

    EXPECT_FALSE (dialogs.hasMessage ("Chat"));
}

// Regression: a message the server refused (over the length limit, or to a friend who has just
// ended the friendship) vanished: the input cleared and the status stayed "Chat Ready". One over
// the length limit is now refused before it leaves.
TEST (ChatPanel, ARefusedMessageStaysInTheInputAndTheStatusSaysWhy)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    makeFriends (ann, bob);

    TestWorkspace w;
    w->setToken (ann.token, ann.userId);
    auto& chat = *w->getChatPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isNamespaceJoined() && chat.isFriendsListLoaded(); }, eventWaitMs));
    ASSERT_EQ (chat.getFriends().size(), 1);
    chat.selectFriend (0);

    // The conversation's room join is answered first: its answer is not one of the cases'.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getJoinedRoom() == ChatPanel::generateRoomId (ann.userId, bob.userId) && chat.getAwaitedAnswerCount() == 0; }, eventWaitMs));

    struct Case
    {
        juce::String text;
        std::function<void()> before;
        juce::String reason;
    };

    const Case cases[] = {
        // Words, not one long word: the input lays out a single word of 10000 letters slowly.
        { juce::String::repeatedString ("word ", 2000) + "words", {}, "over 10000 characters (10005)" },
        { "still there?", [&] { callApi ("POST", "/friend/remove", bob.token, object ({ { "friendId", ann.userId } })); }, "You can chat only with friends" },
    };

    for (const auto& c : cases)
    {
        if (c.before)
            c.before();

        chat.getMessageInput().setText (c.text);
        chat.sendCurrentMessage();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getStatusText() == "Not sent: " + c.reason; }, eventWaitMs)) << chat.getStatusText();
        EXPECT_TRUE (chat.getMessageInput().getText() == c.text) << chat.getMessageInput().getText().substring (0, 40);

        for (const auto& m : chat.getMessages())
            EXPECT_FALSE (m.message == c.text);

        chat.getMessageInput().clear();
    }

    EXPECT_EQ (callApi ("GET", "/chat/history/between/" + ann.userId + "/" + bob.userId + "?page=1&limit=100", ann.token)["messages"].size(), 0);
}

// Fault: the server's refusal of a room join was taken for the refusal of the message sent after
// it: the message, which the server stored and delivered, went back into the input as "Not sent"
// (and was sent twice when sent again). A refusal answers the oldest event awaiting an answer.
TEST (ChatPanel, ARefusedRoomJoinTakesNoMessageWithIt)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto stranger = registerAndSignIn ("stranger");
    makeFriends (ann, bob);

    TestWorkspace w;
    w->setToken (ann.token, ann.userId);
    auto& chat = *w->getChatPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isNamespaceJoined() && chat.isFriendsListLoaded(); }, eventWaitMs));
    ASSERT_EQ (chat.getFriends().size(), 1);
    chat.selectFriend (0);
    const auto room = ChatPanel::generateRoomId (ann.userId, bob.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getJoinedRoom() == room && chat.getAwaitedAnswerCount() == 0; }, eventWaitMs));

    // A join the server refuses (not a friend), then a message it takes.
    ASSERT_TRUE (chat.sendSocketIoEvent ("joinRoomBetweenUsers", object ({ { "userId1", ann.userId }, { "userId2", stranger.userId } })));
    const juce::String text ("this one arrives");
    chat.getMessageInput().setText (text);
    chat.sendCurrentMessage();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.getAwaitedAnswerCount() == 0 && chat.getUnconfirmedCount() == 0; }, eventWaitMs)) << chat.getStatusText();

    EXPECT_EQ (chat.getStatusText(), "Chat error: You can chat only with friends");
    EXPECT_TRUE (chat.getMessageInput().isEmpty()) << chat.getMessageInput().getText();
    int shown = 0;

    for (const auto& m : chat.getMessages())
        shown += m.message == text ? 1 : 0;

    EXPECT_EQ (shown, 1);
    EXPECT_EQ (callApi ("GET", "/chat/history/between/" + ann.userId + "/" + bob.userId + "?page=1&limit=100", ann.token)["messages"].size(), 1);
}

// Regression: the header's "<" button was a dark default box with the status dot showing from under
// it, and the white header texts stood on a pink too light for them.
TEST (ChatPanel, TheHeaderReadsInTheConversation)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    makeFriends (ann, bob);

    TestWorkspace w;
    w->setSize (1400, 900);
    w->setToken (ann.token, ann.userId);
    w->toggleChatPanel(); // opens once the friends are loaded
    auto& chat = *w->getChatPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chat.isVisible() && chat.isNamespaceJoined(); }, eventWaitMs));
    chat.selectFriend (0);
    ASSERT_EQ (chat.getViewMode(), 1);

    const auto image = paintComponent (chat);
    saveArtefact (image, "social-chat-header.png");
    const auto back = chat.getBackButton().getBounds();
    EXPECT_FALSE (back.intersects (chat.getConnectionDotArea()));

    for (const auto& area : { back, chat.getTitleLabel().getBounds(), chat.getStatusLabel().getBounds() })
        EXPECT_GE (textContrastIn (image, area), 4.5) << area.toString();

    // Green while joined, and nowhere under the button.
    EXPECT_GT (image.getPixelAt (chat.getConnectionDotArea().getCentreX(), chat.getConnectionDotArea().getCentreY()).getGreen(), 200);

    for (int y = back.getY(); y < back.getBottom(); ++y)
        for (int x = back.getX(); x < back.getRight(); ++x)
            ASSERT_NE (image.getPixelAt (x, y), juce::Colours::lightgreen) << x << "," << y;
}

namespace
{
bool lists (const ChatPanel& chat, const BackendUser& user)
{
    for (const auto& f : chat.getFriends())
        if (f.userId == user.userId)
            return true;

    return false;
}

bool answerQuestion (RecordingDialogs& dialogs, const juce::String& title, int result)
{
    for (size_t i = 0; i < dialogs.questions.size(); ++i)
    {
        if (dialogs.questions[i].title == title)
        {
            auto question = std::move (dialogs.questions[i]);
            dialogs.questions.erase (dialogs.questions.begin() + (std::ptrdiff_t) i);
            question.answer (result);
            return true;
        }
    }

    return false;
}
} // namespace

// Regression: a friendship made during the session never reached the chat panel (only the top
// bar's list was reloaded), and a removed friend stayed listed. Three users; the one friend list of
// each workspace follows the notices and the answers given in its own windows.
TEST (ChatPanel, TheFriendListFollowsFriendshipsMadeAndEnded)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");

    TestWorkspace annSpace, bobSpace;
    annSpace->setToken (ann.token, ann.userId);
    bobSpace->setToken (bob.token, bob.userId);
    auto& annChat = *annSpace->getChatPanel();
    auto& bobChat = *bobSpace->getChatPanel();

    for (auto* w : { &annSpace, &bobSpace })
        ASSERT_TRUE (runMessageLoopUntil ([w] { return (*w)->getNotificationStatusLabel().getText() == "Notifications: Ready (All)" && (*w)->getChatPanel()->isFriendsListLoaded(); }, eventWaitMs));

    EXPECT_TRUE (annChat.getFriends().isEmpty());

    // Bob asks; ann accepts in her notice. Both chats list the other; bob's live sharing knows ann.
    callApi ("POST", "/friend/request", bob.token, object ({ { "receiverId", ann.userId } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answerQuestion (*annSpace.dialogs, "New Friend Request", 1); }, eventWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lists (annChat, bob) && lists (bobChat, ann); }, eventWaitMs));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return bobSpace->getTopBar()->findFriendNameById (ann.userId).isNotEmpty(); }, eventWaitMs));

    // Cat asks; ann accepts in her Friend Requests window.
    callApi ("POST", "/friend/request", cat.token, object ({ { "receiverId", ann.userId } }));
    runCollaborationMenuItem (*annSpace.main, "Friend Requests");
    auto* requests = openWindowContent<FriendRequestComponent> (*annSpace.main, "Friend Requests");
    ASSERT_NE (requests, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return requests->getPendingRequestCount() == 1; }, eventWaitMs));
    requests->acceptRequest (requests->getReceivedRequests()[0]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lists (annChat, cat); }, eventWaitMs));

    // Ann's Friends window is open when bob ends the friendship in his own.
    runCollaborationMenuItem (*annSpace.main, "Friends List");
    auto* annsFriends = openWindowContent<FriendManagement> (*annSpace.main, "Friends");
    ASSERT_NE (annsFriends, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! annsFriends->isLoading(); }, eventWaitMs));
    ASSERT_EQ (annsFriends->getFriends().size(), 2u);

    // Bob ends the friendship: neither chat lists the other any more, nor does ann's window.
    runCollaborationMenuItem (*bobSpace.main, "Friends List");
    auto* bobsFriends = openWindowContent<FriendManagement> (*bobSpace.main, "Friends");
    ASSERT_NE (bobsFriends, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bobsFriends->isLoading(); }, eventWaitMs));
    ASSERT_EQ (bobsFriends->getFriends().size(), 1u);
    bobsFriends->getFriendsList().selectRow (0);
    bobsFriends->removeFriend();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! lists (annChat, bob) && ! lists (bobChat, ann); }, eventWaitMs));
    EXPECT_TRUE (lists (annChat, cat));
    EXPECT_TRUE (bobSpace->getTopBar()->findFriendNameById (ann.userId).isEmpty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return annsFriends->getFriends().size() == 1; }, eventWaitMs));
    EXPECT_EQ (annsFriends->getFriends()[0].user_id, cat.userId);

    closeCollaborationWindows (*annSpace.main);
    closeCollaborationWindows (*bobSpace.main);
}

// Regression: one failed friend list request at sign-in locked the chat button for the session
// ("Loading Friends" on every press, nothing loaded again).
TEST (ChatPanel, AFailedFriendListIsLoadedAgainOnTheNextPress)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    makeFriends (ann, bob);
    scriptReplies (ann, "GET", "/friend/list", { 500, 503 });

    TestWorkspace w;
    w->setSize (1400, 900);
    w->setToken (ann.token, ann.userId);
    auto& list = w->getFriends().getList();
    auto& chatButton = w->getTopBar()->getChatButton();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return list.getState() == FriendList::State::failed; }, eventWaitMs));

    // The press says that the list failed and loads it again, which fails once more.
    chatButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.dialogs->messageTitles().contains ("Loading Friends"); }, eventWaitMs));
    EXPECT_TRUE (w.dialogs->messages.back().message.contains ("could not be loaded (scripted)")) << w.dialogs->messages.back().message;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.dialogs->messageTitles().contains ("Friends Not Loaded"); }, eventWaitMs));
    EXPECT_FALSE (w->isChatPanelVisible());

    // The next press loads it again; the chat opens once it is there.
    chatButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->isChatPanelVisible(); }, eventWaitMs));
    EXPECT_TRUE (lists (*w->getChatPanel(), bob));
    EXPECT_EQ (list.getNumRequestsSent(), 3);
}

// Regression: the row made for an unknown sender carried the pending count as well, so the badge
// showed the sender's first message twice.
TEST (ChatPanel, AMessageFromSomeoneWithoutARowAddsOneAndTheBadgeCountsIt)
{
    ChatPanel panel;
    panel.setSize (360, 600);
    int refreshes = 0;
    panel.setOnMessageReceivedCallback ([&refreshes] { ++refreshes; });
    EXPECT_TRUE (panel.isFriendsListLoaded()); // no token yet
    panel.addMessage ("m1", "stranger", "Unknown", "hello", false, "2024-03-05T14:07:09.000Z");
    ASSERT_EQ (panel.getFriends().size(), 1);
    EXPECT_EQ (panel.getFriends()[0].displayName(), "stranger");
    EXPECT_EQ (panel.getTotalUnreadCount(), 1);
    EXPECT_GT (refreshes, 0);

    // The reload after 100 ms (here without a token) and the fold after 500 ms keep the count
    // at one: the first message is not counted twice.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getStatusText() == "Not authenticated"; }, 5000));
    pumpMessages (700);
    EXPECT_EQ (panel.getTotalUnreadCount(), 1);
}

TEST (ChatPanel, PaintsTheConversationIntoAnImage)
{
    ChatPanel panel;
    panel.setSize (360, 600);
    panel.showConversationView();
    panel.addMessage ("m1", "u2", "bob", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                 "e! \"quoted\""),
                      false, "2024-03-05T14:07:09.000Z");
    panel.addMessage ("m2", "me", "me", juce::String::repeatedString ("longwordwithoutanyspaces", 5), true, "2024-03-05T14:08:00.000Z");
    EXPECT_EQ (panel.getMessages().size(), 2);

    juce::Image image (juce::Image::ARGB, 360, 600, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }

    EXPECT_GT (image.getPixelAt (300, 5).getRed(), 150) << "pink header";
    EXPECT_LT (image.getPixelAt (300, 5).getGreen(), 130) << "pink header";
    EXPECT_EQ (panel.getTitleText(), "Conversation");
    auto file = artefactsFolder().getChildFile ("social-chat-panel.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Fault: the conversation was not all readable in a 1280 x 800 window: the "<" was squeezed to 87 %,
// Send read at 4.26:1, the own bubble's text at 4.04:1, the times at 2.46:1, and a long status was
// cut. Every text of the panel, at the size the window gives it, now reads whole at 4.5:1 or more.
TEST (ChatPanel, EveryTextOfTheConversationReadsIn1280x800)
{
    TestWorkspace w;
    w->setSize (1280, 800);
    w->toggleChatPanel(); // signed out: it opens at once
    ASSERT_TRUE (w->isChatPanelVisible());
    auto& chat = *w->getChatPanel();
    ASSERT_EQ (chat.getWidth(), MainComponent::narrowSidePanelWidth);
    chat.showConversationView();
    chat.addMessage ("m1", "u2", "bob", "Shall we try the chorus in D minor?", false, "2026-03-05T14:07:09.000Z");
    chat.addMessage ("m2", "me", "me", "Yes, and slower: 92 bpm.", true, "2026-03-05T14:08:00.000Z");
    juce::Button* send = nullptr;

    for (auto* child : chat.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Send")
            send = button;

    ASSERT_NE (send, nullptr);

    const juce::String statuses[] = { "Connected",
                                      "Not sent: earlier messages still wait for the server",
                                      "3 messages from your last session wait to be sent",
                                      "Not sent: The message was refused because the conversation's room is no longer open on the server; "
                                      "open the conversation again and send it once more" };

    for (const auto& status : statuses)
    {
        SCOPED_TRACE (status);
        chat.getStatusLabel().setText (status, juce::dontSendNotification);
        EXPECT_EQ (chat.getStatusLabel().getTooltip(), status);

        const auto check = checkTexts (chat);
        saveArtefact (check.image, "social-chat-1280x800-" + juce::String (status.length()) + ".png");
        EXPECT_TRUE (check.passed()) << check.describe();
        EXPECT_FALSE (chat.getBackButton().getBounds().intersects (chat.getConnectionDotArea()));
    }

    // Send and "<" read under the mouse and while pressed too, which the look-and-feel paints paler.
    for (auto* button : { send, &chat.getBackButton() })
    {
        for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
        {
            SCOPED_TRACE (button->getButtonText() + " " + juce::String ((int) state));
            button->setState (state);
            const auto check = checkTexts (chat);
            EXPECT_TRUE (check.passed()) << check.describe();
        }

        button->setState (juce::Button::buttonNormal);
    }

    // Longer than the header holds: it ends in "...", whole in its tooltip.
    const auto endless = "Chat error: " + juce::String::repeatedString ("the server gave a long reason ", 12);
    chat.getStatusLabel().setText (endless, juce::dontSendNotification);
    EXPECT_EQ (chat.getStatusLabel().getTooltip(), endless);
}
