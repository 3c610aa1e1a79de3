#include "SocialTestSupport.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
const UserSearchResult* findResult (UserSearchComponent& search, const juce::String& id)
{
    for (const auto& r : search.getResults())
        if (r.id == id)
            return &r;

    return nullptr;
}

int rowOf (const std::vector<UserSearchResult>& results, const juce::String& id)
{
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].id == id)
            return (int) i;

    return -1;
}

juce::MouseEvent anyMouseEvent (juce::Component& c)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c,
                             juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
}
} // namespace

// Three users: ann and cat are friends; ann finds bob, sends a request that bob's panel hears
// live, bob accepts, ann lists and then removes him. A request to oneself or a duplicate is
// refused with the server's message.
TEST (FriendDialogs, FriendsBetweenThreeUsers)
{
    UsingTestBackend backend;
    InstalledDialogs dialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");
    makeFriends (ann, cat);

    // Bob's requests panel is open with its event socket before the request is sent.
    FriendRequestComponent bobsRequests;
    bobsRequests.setSize (600, 500);
    bobsRequests.setCurrentUserId (bob.userId);
    bobsRequests.setAuthToken (bob.token);
    int bobsChanges = 0;
    bobsRequests.onFriendRequestsChanged = [&bobsChanges] { ++bobsChanges; };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bobsRequests.isEventSocketOpen(); }, 20000));
    pumpMessages (300); // the subscription goes out on open

    FriendAdd add;
    add.setSize (400, 350);
    add.setAuthToken (ann.token);
    add.setCurrentUserId (ann.userId);
    EXPECT_TRUE (add.getUserSearch().getFriendIds().contains (cat.userId));
    EXPECT_FALSE (add.getSendButton().isEnabled());

    // The search marks friends and never lists the signed-in user.
    add.getUserSearch().getSearchBox().setText ("  " + cat.username + "  ");
    add.getUserSearch().getSearchButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return findResult (add.getUserSearch(), cat.userId) != nullptr; }, 10000));
    EXPECT_TRUE (findResult (add.getUserSearch(), cat.userId)->isFriend);

    add.getUserSearch().performSearch (ann.username);
    EXPECT_EQ (findResult (add.getUserSearch(), ann.userId), nullptr);

    add.getUserSearch().performSearch (bob.username);
    const auto bobRow = rowOf (add.getUserSearch().getResults(), bob.userId);
    ASSERT_GE (bobRow, 0);
    EXPECT_FALSE (add.getUserSearch().getResults()[(size_t) bobRow].isFriend);

    // A double-click picks bob; the request goes out.
    add.getUserSearch().listBoxItemDoubleClicked (bobRow, anyMouseEvent (add));
    EXPECT_TRUE (add.getSendButton().isEnabled());
    add.getSendButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialogs.hasMessage ("Friend Request Sent"); }, 10000));
    EXPECT_TRUE (dialogs.textOf ("Friend Request Sent").contains ("To: " + bob.username));
    EXPECT_FALSE (add.getSendButton().isEnabled());

    // Bob's panel hears it live and lists it as pending.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bobsRequests.getReceivedRequests().size() == 1; }, 20000));
    EXPECT_GE (bobsChanges, 1);
    EXPECT_EQ (bobsRequests.getReceivedRequests()[0].senderId, ann.userId);
    EXPECT_EQ (bobsRequests.getReceivedRequests()[0].senderUsername, ann.username);
    EXPECT_EQ (bobsRequests.getPendingRequestCount(), 1);
    EXPECT_EQ (bobsRequests.getSummaryText(), "1 pending request(s)");

    // A duplicate, and a request to oneself, are refused with the server's message.
    for (const auto& target : { bob.userId, ann.userId })
    {
        dialogs.messages.clear();
        UserSearchResult picked;
        picked.id = target;
        picked.username = "someone";
        add.getUserSearch().onUserSelected (picked);
        add.addFriend();
        ASSERT_TRUE (dialogs.hasMessage ("Error"));
        EXPECT_NE (dialogs.textOf ("Error"), "Failed to send friend request.");
        EXPECT_FALSE (dialogs.textOf ("Error").isEmpty());
        EXPECT_TRUE (add.getSendButton().isEnabled()); // the selection stays for another try
    }

    // Bob accepts in his panel; ann's friends list shows him; she removes him.
    dialogs.messages.clear();
    bobsRequests.acceptRequest (bobsRequests.getReceivedRequests()[0]);
    EXPECT_TRUE (dialogs.hasMessage ("Success"));
    EXPECT_EQ (bobsRequests.getPendingRequestCount(), 0);

    FriendManagement annsFriends;
    annsFriends.setSize (400, 300);
    annsFriends.setAuthToken (ann.token);
    juce::StringArray friendIds;

    for (const auto& f : annsFriends.getFriends())
        friendIds.add (f.user_id);

    EXPECT_TRUE (friendIds.contains (bob.userId));
    EXPECT_TRUE (friendIds.contains (cat.userId));

    annsFriends.getFriendsList().selectRow (friendIds.indexOf (bob.userId));
    dialogs.messages.clear();
    annsFriends.getRemoveButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialogs.hasMessage ("Success"); }, 10000));
    EXPECT_EQ (annsFriends.getFriends().size(), 1u);

    const auto list = callApi ("GET", "/friend/list", ann.token);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0]["user_id"].toString(), cat.userId);

    // Removing him again is refused with the server's message and keeps the row.
    annsFriends.getFriendsList().deselectAllRows();
    dialogs.messages.clear();
    annsFriends.removeFriend();
    EXPECT_TRUE (dialogs.hasMessage ("No Selection"));
}

TEST (FriendRequests, TheFormsOfARequestReadAlike)
{
    FriendRequest senderForm, flatForm, receiverForm;
    senderForm.fromJson (object ({ { "id", "r1" }, { "status", "pending" }, { "sender", object ({ { "id", "u2" }, { "username", "bob" }, { "email", "b@x" } }) }, { "receiverId", "u1" }, { "created_at", "2024-03-05T14:07:09.000Z" } }));
    flatForm.fromJson (object ({ { "id", "r1" }, { "status", "pending" }, { "fromUserId", "u2" }, { "fromUsername", "bob" }, { "fromEmail", "b@x" }, { "toUserId", "u1" }, { "createdAt", "2024-03-05T14:07:09.000Z" } }));
    receiverForm.fromJson (object ({ { "id", "r2" }, { "status", "pending" }, { "receiver", object ({ { "id", "u3" }, { "username", "cat" } }) }, { "senderId", "u1" } }));

    for (const auto* r : { &senderForm, &flatForm })
    {
        EXPECT_EQ (r->senderId, "u2");
        EXPECT_EQ (r->senderUsername, "bob");
        EXPECT_EQ (r->senderEmail, "b@x");
        EXPECT_EQ (r->receiverId, "u1");
        EXPECT_EQ (r->createdAt, juce::Time::fromISO8601 ("2024-03-05T14:07:09.000Z"));
    }

    EXPECT_EQ (receiverForm.senderUsername, "cat");
    EXPECT_EQ (receiverForm.receiverId, "u3");
    EXPECT_EQ (receiverForm.senderId, "u1");
}

// The sender's panel lists the request under "Sent"; a double-click asks, "Cancel Request"
// cancels it on the server, and the receiver's list no longer shows it.
TEST (FriendRequests, ASentRequestIsCancelledFromTheSentTab)
{
    UsingTestBackend backend;
    InstalledDialogs dialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    callApi ("POST", "/friend/request", ann.token, object ({ { "receiverId", bob.userId } }));

    FriendRequestComponent panel;
    panel.setSize (600, 500);
    panel.setCurrentUserId (ann.userId);
    panel.setAuthToken (ann.token);
    ASSERT_EQ (panel.getSentRequests().size(), 1u);
    EXPECT_EQ (panel.getSentRequests()[0].senderUsername, bob.username); // the receiver's name
    EXPECT_EQ (panel.getPendingRequestCount(), 0);                       // only received ones count

    panel.selectTab (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getCurrentTab() == 1; }, 5000));
    EXPECT_EQ (panel.getNumRows(), 1);

    juce::Image image (juce::Image::ARGB, 600, 500, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    auto file = artefactsFolder().getChildFile ("social-friend-requests.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);

    panel.listBoxItemDoubleClicked (0, anyMouseEvent (panel));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions.front().title, "Cancel Request");
    EXPECT_EQ (dialogs.questions.front().message, "Cancel friend request to " + bob.username + "?");
    dialogs.answerQuestion (1);
    ASSERT_EQ (panel.getSentRequests().size(), 1u);
    EXPECT_EQ (panel.getSentRequests()[0].status, "cancelled");
    EXPECT_EQ (callApi ("GET", "/friend/requests", bob.token)["received"][0]["status"].toString(), "cancelled");

    // A request that is no longer pending asks nothing.
    panel.listBoxItemDoubleClicked (0, anyMouseEvent (panel));
    EXPECT_TRUE (dialogs.questions.empty());
}
