#include "SocialTestSupport.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "support/PaintedImage.h"
#include "support/TestWorkspace.h"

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
/** A part of a list row (in the row's own coordinates) in the coordinates of the window's content. */
juce::Rectangle<int> inWindow (juce::Component& content, juce::ListBox& list, int row, juce::Rectangle<int> partOfRow)
{
    return content.getLocalArea (&list, partOfRow + list.getRowPosition (row, true).getPosition());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

constexpr double readableContrast = 4.5;
constexpr int replyWaitMs = 20000;
} // namespace

// Regression: the Friends list drew black names on its near-black background, and the search and
// friend rows led with the real name, so that users all named "Test User" looked alike.
TEST (FriendDialogs, UserRowsLeadWithTheUserNameAndReadOnTheirBackground)
{
    UsingTestBackend backend;
    const auto prefix = uniqueName ("lookalike");
    std::vector<BackendUser> lookalikes; // all registered as "Test User"

    for (int i = 0; i < 5; ++i)
        lookalikes.push_back (registerAndSignIn (prefix));

    const auto ann = registerAndSignIn ("ann");
    makeFriends (ann, lookalikes[0]);
    makeFriends (ann, lookalikes[1]);

    TestWorkspace w;
    w->setToken (ann.token, ann.userId);
    runCollaborationMenuItem (*w.main, "Add Friend");
    auto* add = openWindowContent<FriendAdd> (*w.main, "Add Friend");
    ASSERT_NE (add, nullptr);
    auto& search = add->getUserSearch();
    search.performSearch (prefix);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! search.isLoading(); }, replyWaitMs));
    ASSERT_EQ (search.getResults().size(), 5u);

    const auto image = paintComponent (*add);
    saveArtefact (image, "social-user-search.png");
    auto& list = search.getResultsList();
    const auto layout = lumivard::social::UserRowLayout::forRow (list.getVisibleRowWidth(), list.getRowHeight());
    std::vector<juce::Image> rowImages;

    for (int row = 0; row < (int) search.getResults().size(); ++row)
    {
        const auto& result = search.getResults()[(size_t) row];
        const auto text = UserSearchComponent::rowText (result);
        EXPECT_TRUE (text.primary.startsWith (result.username)) << text.primary;
        EXPECT_TRUE (text.secondary.contains ("Test User")) << text.secondary;

        const auto rowArea = list.getRowPosition (row, true);

        if (! list.getLocalBounds().contains (rowArea))
            continue; // scrolled out of the window

        // Shortened texts are whole in the row's tooltip, which the workspace's tooltip window
        // shows. The row is asked itself: the window answers only while this process has the
        // display's focus, which another test's window on the shared display may hold.
        auto* rowComponent = list.getComponentAt (rowArea.getCentre());
        ASSERT_NE (rowComponent, nullptr);
        auto* tipped = dynamic_cast<juce::TooltipClient*> (rowComponent);
        ASSERT_NE (tipped, nullptr);
        EXPECT_EQ (tipped->getTooltip(), text.tooltip());

        for (const auto& part : { layout.primary, layout.secondary })
            EXPECT_GE (textContrastIn (image, inWindow (*add, list, row, part)), readableContrast) << row;

        rowImages.push_back (image.getClippedImage (inWindow (*add, list, row, { 0, 0, list.getVisibleRowWidth(), list.getRowHeight() })));
    }

    ASSERT_GE (rowImages.size(), 3u);

    for (size_t i = 0; i < rowImages.size(); ++i)
        for (size_t j = i + 1; j < rowImages.size(); ++j)
            EXPECT_FALSE (samePixels (rowImages[i], rowImages[j])) << "rows " << i << " and " << j << " look alike";

    // The friends window lists the two friends the same way, readable on its list.
    runCollaborationMenuItem (*w.main, "Friends List");
    auto* friends = openWindowContent<FriendManagement> (*w.main, "Friends");
    ASSERT_NE (friends, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! friends->isLoading(); }, replyWaitMs));
    ASSERT_EQ (friends->getFriends().size(), 2u);
    const auto friendsImage = paintComponent (*friends);
    saveArtefact (friendsImage, "social-friends-list.png");
    auto& friendsList = friends->getFriendsList();
    const auto friendRow = lumivard::social::UserRowLayout::forRow (friendsList.getVisibleRowWidth(), friendsList.getRowHeight());

    for (int row = 0; row < 2; ++row)
    {
        EXPECT_TRUE (FriendListModel::rowText (friends->getFriends()[(size_t) row]).primary == friends->getFriends()[(size_t) row].username);

        for (const auto& part : { friendRow.primary, friendRow.secondary })
            EXPECT_GE (textContrastIn (friendsImage, inWindow (*friends, friendsList, row, part)), readableContrast) << row;
    }

    closeCollaborationWindows (*w.main);
}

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
    EXPECT_TRUE (runMessageLoopUntil ([&] { return add.getUserSearch().getFriendIds().contains (cat.userId); }, replyWaitMs));
    EXPECT_FALSE (add.getSendButton().isEnabled());

    // The search marks friends and never lists the signed-in user.
    add.getUserSearch().getSearchBox().setText ("  " + cat.username + "  ");
    add.getUserSearch().getSearchButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return findResult (add.getUserSearch(), cat.userId) != nullptr; }, 10000));
    EXPECT_TRUE (findResult (add.getUserSearch(), cat.userId)->isFriend);

    add.getUserSearch().performSearch (ann.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! add.getUserSearch().isLoading(); }, replyWaitMs));
    EXPECT_EQ (findResult (add.getUserSearch(), ann.userId), nullptr);

    add.getUserSearch().performSearch (bob.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! add.getUserSearch().isLoading(); }, replyWaitMs));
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
        ASSERT_TRUE (runMessageLoopUntil ([&] { return dialogs.hasMessage ("Error"); }, replyWaitMs));
        EXPECT_NE (dialogs.textOf ("Error"), "Failed to send friend request.");
        EXPECT_FALSE (dialogs.textOf ("Error").isEmpty());
        EXPECT_TRUE (add.getSendButton().isEnabled()); // the selection stays for another try
    }

    // Bob accepts in his panel; ann's friends list shows him; she removes him.
    dialogs.messages.clear();
    bobsRequests.acceptRequest (bobsRequests.getReceivedRequests()[0]);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dialogs.hasMessage ("Success"); }, replyWaitMs));
    EXPECT_EQ (bobsRequests.getPendingRequestCount(), 0);

    FriendManagement annsFriends, annsOtherWindow;
    annsFriends.setSize (400, 300);
    annsFriends.setAuthToken (ann.token);
    annsOtherWindow.setAuthToken (ann.token); // still lists bob after the removal below
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! annsFriends.isLoading() && ! annsOtherWindow.isLoading(); }, replyWaitMs));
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

    // Removing him again, from a window opened before, is refused with the server's message and
    // keeps the row there.
    const auto staleRow = [&] {
        for (int i = 0; i < (int) annsOtherWindow.getFriends().size(); ++i)
            if (annsOtherWindow.getFriends()[(size_t) i].user_id == bob.userId)
                return i;

        return -1;
    }();
    ASSERT_GE (staleRow, 0);
    annsOtherWindow.getFriendsList().selectRow (staleRow);
    dialogs.messages.clear();
    annsOtherWindow.removeFriend();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialogs.hasMessage ("Remove Friend Failed"); }, 10000));
    EXPECT_EQ (dialogs.textOf ("Remove Friend Failed"), "Not a friend");
    EXPECT_EQ (annsOtherWindow.getFriends().size(), 2u);

    // With no row selected nothing is sent.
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
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.isBusy(); }, replyWaitMs));
    ASSERT_EQ (panel.getSentRequests().size(), 1u);
    EXPECT_EQ (panel.getSentRequests()[0].senderUsername, bob.username); // the receiver's name
    EXPECT_EQ (panel.getPendingRequestCount(), 0);                       // only received ones count

    panel.selectTab (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getCurrentTab() == 1; }, 5000));
    EXPECT_EQ (panel.getNumRows(), 1);

    // The row's name, status, date and the "Cancel" shape read on their backgrounds.
    const auto image = paintComponent (panel);
    saveArtefact (image, "social-friend-requests.png");
    auto& list = panel.getRequestsList();
    const auto w = list.getVisibleRowWidth(), h = list.getRowHeight();

    for (const auto& part : { juce::Rectangle<int> (10, 5, w - 200, 20), { 10, 25, w - 200, 20 }, { w - 190, 5, 180, h - 30 }, { w - 93, h - 24, 76, 18 } })
        EXPECT_GE (textContrastIn (image, inWindow (panel, list, 0, part)), readableContrast) << part.toString();

    panel.listBoxItemDoubleClicked (0, anyMouseEvent (panel));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions.front().title, "Cancel Request");
    EXPECT_EQ (dialogs.questions.front().message, "Cancel friend request to " + bob.username + "?");
    dialogs.answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.getSentRequests().empty() && panel.getSentRequests()[0].status == "cancelled"; }, replyWaitMs));
    ASSERT_EQ (panel.getSentRequests().size(), 1u);
    EXPECT_EQ (callApi ("GET", "/friend/requests", bob.token)["received"][0]["status"].toString(), "cancelled");

    // A request that is no longer pending asks nothing.
    panel.listBoxItemDoubleClicked (0, anyMouseEvent (panel));
    EXPECT_TRUE (dialogs.questions.empty());
}
