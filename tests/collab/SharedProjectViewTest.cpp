#include "collab/SharedProjectView.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : members)
        o->setProperty (key, value);

    return juce::var (o);
}

/** A workspace reduced to what the view reads and changes; "loads" records each document. */
struct FakeHost : SharedProjectView::Host
{
    juce::String userId { "me" }, activeProjectId, lockReason, projectName;
    bool unsaved = false, liveShare = false, locked = false, throwOnLoad = false;
    juce::StringArray liveShareIds, warnings, sharedBackTo, activeAtLoads;
    UserRole pendingRole = UserRole::None, storedRole = UserRole::None;
    juce::Array<juce::var> loads, mergedShared;
    juce::var localDocument, mergeBase; // the open project; the ancestor the live share names
    int revision = 0, keptAgainst = 0;
    std::vector<std::function<void()>> unsavedQuestions;
    SharedProjectView* view = nullptr;

    juce::String getUserId() const override { return userId; }
    juce::String getActiveProjectId() const override { return activeProjectId; }
    bool hasUnsavedChanges() const override { return unsaved; }
    void runAfterUnsavedChangesPrompt (std::function<void()> followUp) override
    {
        if (unsaved)
            unsavedQuestions.push_back (std::move (followUp));
        else
            followUp();
    }
    bool isLiveShareActive() const override { return liveShare; }
    juce::StringArray getLiveShareCollaboratorIds() const override { return liveShareIds; }
    bool isStaleUpdate (const juce::var& payload) const override { return payload.hasProperty ("stateRevision") && (int) payload["stateRevision"] <= revision; }
    void adoptStateOf (const juce::var& payload) override
    {
        if (payload.hasProperty ("stateRevision"))
            revision = payload["stateRevision"];

        if (! loads.isEmpty())
            localDocument = loads.getLast();
    }
    juce::var getLocalDocument() const override { return localDocument; }
    juce::var findMergeBase (const juce::var&) const override { return mergeBase; }
    bool isSupersededUpdate (const juce::var&) const override { return false; }
    LiveShareHistory::Stamp getLocalStamp() const override { return { revision, userId }; }
    void keepStateAgainst (const juce::var&) override { ++keptAgainst; }
    void shareMergedState (const juce::var&, const juce::var& merged) override
    {
        mergedShared.add (merged);
        localDocument = merged;
    }
    UserRole getPendingInvitationRole() const override { return pendingRole; }
    void setPendingInvitationRole (UserRole role) override { pendingRole = role; }
    UserRole getStoredRole (const juce::String&, const juce::String&) const override { return storedRole; }
    void resetTransport() override {}
    void loadDocument (const juce::var& document, bool keepEditingLock) override
    {
        if (! keepEditingLock)
            setEditingLocked (false, {});

        if (throwOnLoad)
            throw std::runtime_error ("broken document");

        loads.add (document);
        activeAtLoads.add (activeProjectId);
    }
    void markReceivedProjectUnchanged() override { unsaved = false; }
    void setActiveProject (const juce::String& id) override { activeProjectId = id; }
    void setProjectName (const juce::String& name) override { projectName = name; }
    bool isEditingLocked() const override { return locked; }
    juce::String getEditingLockReason() const override { return lockReason; }
    void setEditingLocked (bool shouldLock, const juce::String& reason) override
    {
        locked = shouldLock;
        lockReason = reason;

        // As the workspace does: releasing the lock ends the shared view.
        if (! shouldLock && view != nullptr)
            view->leaveSharedProjectView();
    }
    void enterSharedProject (const juce::String&, UserRole) override {}
    void shareBackTo (const juce::String& senderId, const juce::String&) override
    {
        sharedBackTo.add (senderId);
        liveShare = true;
        liveShareIds = { senderId };
    }
    void refreshAfterUpdate() override {}
    void showWarning (const juce::String& title, const juce::String&) override { warnings.add (title); }
};

struct SharedProjectViewTest : ::testing::Test
{
    FakeHost host;
    SharedProjectView view { host };

    SharedProjectViewTest() { host.view = &view; }

    static juce::var share (const juce::String& sender, const juce::String& projectId, const juce::String& role, const juce::String& name = "Song")
    {
        return object ({ { "senderId", sender }, { "senderUsername", sender }, { "projectId", projectId }, { "projectName", name }, { "recipientRole", role }, { "projectData", object ({ { "name", name }, { "projectId", projectId } }) } });
    }

    static juce::var update (const juce::String& sender, const juce::String& name = "Updated")
    {
        return object ({ { "senderId", sender }, { "projectName", name }, { "projectData", object ({ { "name", name } }) } });
    }
};
} // namespace

TEST_F (SharedProjectViewTest, AnUpdateIsTakenOnlyThroughTheGateAndFromTheExpectedSender)
{
    // Nothing open and no live share: the update that used to replace any open project is ignored.
    view.applySharedProjectUpdate (update ("stranger"));
    EXPECT_TRUE (host.loads.isEmpty());

    view.displaySharedProject (share ("alice", "p1", "viewer"));
    ASSERT_EQ (host.loads.size(), 1);
    EXPECT_TRUE (view.isViewingSharedProjectFrom ("alice"));
    EXPECT_TRUE (host.locked);
    EXPECT_EQ (host.lockReason, "Shared project from alice (Viewer - Read-only access)");

    struct Case
    {
        juce::var payload;
        bool applied;
    };
    const Case cases[] = {
        { update ("mallory"), false },                   // neither sender nor partner
        { update (""), false },                          // no sender at all
        { object ({ { "senderId", "alice" } }), false }, // no document
        { juce::var ("text"), false },                   // not an object
        { update ("alice"), true },                      // the share's sender
    };

    for (const auto& c : cases)
    {
        const auto before = host.loads.size();
        view.applySharedProjectUpdate (c.payload);
        EXPECT_EQ (host.loads.size() - before, c.applied ? 1 : 0) << juce::JSON::toString (c.payload, true);
    }

    // The viewer's lock and view survive the update.
    EXPECT_TRUE (host.locked);
    EXPECT_EQ (host.lockReason, "Shared project from alice (Viewer - Read-only access)");
    EXPECT_TRUE (view.isViewingSharedProjectFrom ("alice"));
}

TEST_F (SharedProjectViewTest, WithoutTheViewOnlyLiveSharePartnersMayUpdate)
{
    host.liveShare = true;
    host.liveShareIds = { "bob" };

    view.applySharedProjectUpdate (update ("carol"));
    EXPECT_TRUE (host.loads.isEmpty());

    view.applySharedProjectUpdate (update ("bob", "From Bob"));
    EXPECT_EQ (host.loads.size(), 1);
    EXPECT_EQ (host.projectName, "From Bob");
    EXPECT_FALSE (host.unsaved);
}

// Fault: the partner's session start sent back the copy it had been given, and loading it lost
// this user's edits made since. The view takes the stamp of what it loads and drops stale copies.
TEST_F (SharedProjectViewTest, AStaleCopyIsDroppedAndWhatLoadsGivesItsState)
{
    auto stamped = [] (juce::var payload, int revision) {
        payload.getDynamicObject()->setProperty ("stateRevision", revision);
        return payload;
    };

    view.displaySharedProject (stamped (share ("alice", "p1", "editor"), 3));
    ASSERT_EQ (host.loads.size(), 1);
    EXPECT_EQ (host.revision, 3) << "the opened share's state is this user's";

    view.applySharedProjectUpdate (stamped (update ("alice"), 3));
    view.applySharedProjectUpdate (stamped (update ("alice"), 2));
    EXPECT_EQ (host.loads.size(), 1) << "the same and an older state are not loaded";

    view.applySharedProjectUpdate (stamped (update ("alice"), 4));
    EXPECT_EQ (host.loads.size(), 2);
    EXPECT_EQ (host.revision, 4);

    view.applySharedProjectUpdate (update ("alice"));
    EXPECT_EQ (host.loads.size(), 3) << "an older peer's unstamped update is taken as before";
}

// Fault: a broken document from a peer threw out of the message loop. It is caught, logged, alerted
// once per sender, and the editing lock is what it was.
TEST_F (SharedProjectViewTest, ABrokenDocumentIsCaughtAlertedOncePerSenderAndTheLockStays)
{
    view.displaySharedProject (share ("alice", "p1", "viewer"));
    host.throwOnLoad = true;

    for (int i = 0; i < 3; ++i)
        view.applySharedProjectUpdate (update ("alice"));

    EXPECT_EQ (host.warnings, juce::StringArray ({ "Project Load Error" }));
    EXPECT_TRUE (host.locked);
    EXPECT_EQ (host.lockReason, "Shared project from alice (Viewer - Read-only access)");
    EXPECT_TRUE (view.isViewingSharedProjectFrom ("alice"));

    // A broken share of another sender is alerted once more; the lock of the open view holds.
    view.displaySharedProject (share ("bob", "p1", "viewer"));
    view.displaySharedProject (share ("bob", "p1", "viewer"));
    EXPECT_EQ (host.warnings.size(), 2);
    EXPECT_TRUE (host.locked);
}

// Fault: a share of another project silently replaced unsaved work.
TEST_F (SharedProjectViewTest, AShareOfAnotherProjectAsksAboutUnsavedChangesFirst)
{
    host.activeProjectId = "mine";
    host.unsaved = true;

    view.displaySharedProject (share ("alice", "theirs", "editor"));
    EXPECT_TRUE (host.loads.isEmpty());
    ASSERT_EQ (host.unsavedQuestions.size(), 1u);
    host.unsavedQuestions.front()();
    EXPECT_EQ (host.loads.size(), 1);

    // The share back of the open project stays automatic: no question. From the user this user
    // already shares it with live, the copy is not loaded (it would undo edits made since).
    host.unsaved = true;
    host.unsavedQuestions.clear();
    view.displaySharedProject (share ("alice", "theirs", "editor"));
    EXPECT_TRUE (host.unsavedQuestions.empty());
    EXPECT_EQ (host.loads.size(), 1);

    // From anyone else it is opened, still without asking.
    view.displaySharedProject (share ("bob", "theirs", "editor"));
    EXPECT_TRUE (host.unsavedQuestions.empty());
    EXPECT_EQ (host.loads.size(), 2);
}

// Fault: a share of another project was loaded into the project open until then, and only then
// opened: what its document lacks stayed the last project's. The project opens first (which
// empties the workspace), whether the share names it or only its document does.
TEST_F (SharedProjectViewTest, AShareOfAnotherProjectOpensItBeforeItsDocumentLoads)
{
    host.activeProjectId = "mine";
    view.displaySharedProject (share ("alice", "theirs", "editor"));

    auto byDocumentOnly = share ("bob", "other", "editor");
    byDocumentOnly.getDynamicObject()->removeProperty ("projectId");
    view.displaySharedProject (byDocumentOnly);

    EXPECT_EQ (host.activeAtLoads.joinIntoString (", "), "theirs, other");
}

TEST_F (SharedProjectViewTest, TheRoleComesFromTheInvitationThePayloadTheStoreOrIsEditor)
{
    struct Case
    {
        UserRole pending, stored;
        juce::String payloadRole, projectId;
        UserRole expected;
    };
    const Case cases[] = {
        { UserRole::Viewer, UserRole::None, "editor", "p", UserRole::Viewer },
        { UserRole::None, UserRole::None, "commenter", "p", UserRole::Commenter },
        { UserRole::None, UserRole::Commenter, "", "p", UserRole::Commenter },
        { UserRole::None, UserRole::None, "", "p", UserRole::Editor },
        { UserRole::None, UserRole::Viewer, "", "", UserRole::Editor },
    };

    for (const auto& c : cases)
    {
        host.pendingRole = c.pending;
        host.storedRole = c.stored;
        EXPECT_EQ (view.chooseRole (object ({ { "recipientRole", c.payloadRole }, { "projectId", c.projectId } })), c.expected);
    }

    EXPECT_EQ (SharedProjectView::lockReasonFor ("", UserRole::Commenter), "Shared project from collaborator (Commenter - Can view and comment)");
    EXPECT_EQ (SharedProjectView::lockReasonFor ("x", UserRole::Owner), "Shared project from x");
}

TEST_F (SharedProjectViewTest, AnEditorShareEndsTheViewStateAndSharesBack)
{
    view.setRecentlyAcceptedInviteeId ("alice");
    view.displaySharedProject (share ("alice", "p1", "editor"));
    EXPECT_FALSE (host.locked);
    EXPECT_FALSE (view.isSharedProjectViewActive());
    EXPECT_EQ (host.sharedBackTo, juce::StringArray ({ "alice" }));
    EXPECT_TRUE (view.getRecentlyAcceptedInviteeId().isEmpty());

    // An update from the live-share partner still arrives; from anyone else it does not.
    view.applySharedProjectUpdate (update ("alice"));
    view.applySharedProjectUpdate (update ("eve"));
    EXPECT_EQ (host.loads.size(), 2);

    EXPECT_FALSE (view.shouldAutoAcceptShareFrom (""));
    view.displaySharedProject (juce::var());
    view.displaySharedProject (object ({ { "senderId", "a" } }));
    EXPECT_EQ (host.warnings, juce::StringArray ({ "Shared Project", "Shared Project" }));
}

// Fault: a stale update was dropped whole, and with it the partner's edits made in the same window.
// With a common ancestor known, the view merges it, loads the result and shares it; an update that
// brings nothing new or holds the open project already loads nothing.
TEST_F (SharedProjectViewTest, AConcurrentUpdateIsMergedAndOnlyWhatChangesIsLoaded)
{
    const auto documentWith = [] (juce::StringArray patternNames) {
        juce::Array<juce::var> notes;

        for (const auto& name : patternNames)
            notes.add (object ({ { "track", name.length() }, { "startBar", 1.0 }, { "lengthBars", 1.0 }, { "patternName", name } }));

        return object ({ { "name", "Song" }, { "playlist", object ({ { "notes", notes } }) } });
    };
    const auto stampedUpdate = [] (const juce::var& document, int revision) {
        return object ({ { "senderId", "bob" }, { "stateRevision", revision }, { "stateAuthor", "bob" }, { "projectData", document } });
    };
    const auto names = [] (const juce::var& document) {
        juce::StringArray result;

        for (const auto& clip : *document["playlist"]["notes"].getArray())
            result.add (clip["patternName"].toString());

        result.sort (false);
        return result.joinIntoString (",");
    };

    host.liveShare = true;
    host.liveShareIds = { "bob" };
    host.revision = 5;
    host.mergeBase = documentWith ({ "Base" });
    host.localDocument = documentWith ({ "Base", "Mine" });

    // Older by its stamp, yet made in the same window: merged, not dropped.
    view.applySharedProjectUpdate (stampedUpdate (documentWith ({ "Base", "Theirs" }), 3));
    ASSERT_EQ (host.loads.size(), 1);
    EXPECT_EQ (names (host.loads[0]), "Base,Mine,Theirs");
    ASSERT_EQ (host.mergedShared.size(), 1) << "the merge goes out with a new stamp";
    EXPECT_EQ (host.revision, 5) << "a merge is not the sender's state";

    struct Case
    {
        const char* name;
        juce::var document;
        int loads, merges, kept;
    };
    host.mergeBase = documentWith ({ "Base", "Theirs" });
    const Case cases[] = {
        { "nothing new against the base", documentWith ({ "Base", "Theirs" }), 0, 0, 1 },
        { "the open project already", documentWith ({ "Base", "Mine", "Theirs" }), 0, 0, 0 },
        { "only the sender changed it: taken whole", documentWith ({ "Base", "Mine", "Theirs", "More" }), 1, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto loadsBefore = host.loads.size(), mergesBefore = host.mergedShared.size(), keptBefore = host.keptAgainst;

        if (juce::String (c.name).startsWith ("only"))
            host.mergeBase = host.localDocument;

        view.applySharedProjectUpdate (stampedUpdate (c.document, 9));
        EXPECT_EQ (host.loads.size() - loadsBefore, c.loads) << c.name;
        EXPECT_EQ (host.mergedShared.size() - mergesBefore, c.merges) << c.name;
        EXPECT_EQ (host.keptAgainst - keptBefore, c.kept) << c.name;
    }

    EXPECT_EQ (host.revision, 9);
}
