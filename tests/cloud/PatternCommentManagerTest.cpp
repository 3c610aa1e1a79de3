/*
 * Tests the comment manager against the test backend, through the project document and by events
 * handed to it directly. Members with separate accounts and managers act on one shared project, so
 * a change made by one is checked through another's store or by asking the backend. Requests are
 * answered on the message loop, hence each step settles its manager before reading the result. The
 * last tests cover ids taken from a document and saving a whole workspace.
 */
#include "CloudTestSupport.h"
#include "cloud/PatternCommentManager.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "support/BackendFixtures.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <optional>

using namespace lumivard::test;

namespace
{
// One call of a manager's alertSink, kept so that a test can read the text in place of a message
// box.
struct Alert
{
    juce::String title, message;
};

/** A member's comment manager on a project of the test backend. */
struct Member
{
    // The role is what this client believes about itself. It can differ from the role the backend
    // holds, which lets a test send requests that the backend must refuse.
    Member (const BackendUser& u, const juce::String& projectId, UserRole role) : user (u)
    {
        manager.setAuthToken (user.token);
        manager.setCurrentUserId (user.userId);
        manager.setProjectId (projectId);
        manager.setCurrentUserRole (role);
        // The sink captures this, so a Member has to stay where it was constructed.
        manager.alertSink = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) {
            alerts.push_back ({ title, message });
        };
    }

    BackendUser user;
    PatternCommentManager manager;
    std::vector<Alert> alerts;
};

/** An owner's project with a commenter, an editor and a viewer. */
struct CommentProject
{
    CommentProject()
    {
        useTestBackend();
        // The member initialisers have signed in all four users before this body runs, so the
        // owner's token is ready here and the invited members can accept below.
        projectId = createServerProject (owner, "Comments");
        EXPECT_TRUE (inviteAndAccept (owner, projectId, commenter, "commenter"));
        EXPECT_TRUE (inviteAndAccept (owner, projectId, editor, "editor"));
        EXPECT_TRUE (inviteAndAccept (owner, projectId, viewer, "viewer"));
    }

    BackendUser owner = registerAndSignIn ("owner");
    BackendUser commenter = registerAndSignIn ("commenter");
    BackendUser editor = registerAndSignIn ("editor");
    BackendUser viewer = registerAndSignIn ("viewer");
    juce::String projectId;
};

/** Waits until every request of the manager was answered (its replies all arrive on this thread). */
void settle (PatternCommentManager& manager)
{
    // ASSERT_TRUE leaves just this helper: after a timeout the failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! manager.isBusy(); }, 30000));
}

// Turns the callback into a return value by running the message loop until it was called. A
// refusal and a missing answer both give false.
bool deleteAndWait (PatternCommentManager& manager, const juce::String& id)
{
    std::optional<bool> deleted;
    manager.deleteComment (id, [&] (bool result) { deleted = result; });
    runMessageLoopUntil ([&] { return deleted.has_value(); }, 30000);
    return deleted.value_or (false);
}

int commentCount (const juce::String& projectId, const BackendUser& asker)
{
    // A reply that is not an array has size 0, so an error reads the same as a project without
    // comments.
    return juce::JSON::parse (backendRequest ("GET", "/project/" + projectId + "/pattern-comments", asker.token).body).size();
}
} // namespace

TEST (PatternCommentManager, ACommenterAddsListsEditsAndDeletesOwnComments)
{
    CommentProject p;
    Member commenter (p.commenter, p.projectId, UserRole::Commenter);

    commenter.manager.addComment ("Lead", "first thought", 2, 4.0f);
    settle (commenter.manager);
    // A copy of the list, so stored[0].id is still usable after the comment was edited and deleted
    // below.
    auto stored = commenter.manager.getCommentsForPattern ("Lead");
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].commentText, "first thought");
    EXPECT_EQ (stored[0].userId, p.commenter.userId);
    EXPECT_EQ (stored[0].projectId, p.projectId);
    EXPECT_EQ (stored[0].track, 2);
    EXPECT_FLOAT_EQ (stored[0].startBar, 4.0f);
    // The client sets no creation time in this test, so a time above zero shows that the stored
    // comment received one.
    EXPECT_GT (stored[0].createdAt.toMilliseconds(), 0);

    // Track -1 and bar -1 stand for a comment without a place; the viewer must still read it as
    // unpinned after the trip through the backend.
    commenter.manager.addComment ("Bass", "unpinned", -1, -1.0f);
    settle (commenter.manager);
    Member reader (p.viewer, p.projectId, UserRole::Viewer);
    // An empty pattern name loads the comments of all patterns, here one of "Lead" and one of
    // "Bass".
    reader.manager.loadComments ({});
    settle (reader.manager);
    EXPECT_EQ (reader.manager.getNumComments(), 2);
    ASSERT_EQ (reader.manager.getCommentsForPattern ("Bass").size(), 1u);
    EXPECT_FALSE (reader.manager.getCommentsForPattern ("Bass")[0].isPinned());

    commenter.manager.updateComment (stored[0].id, "second thought");
    settle (commenter.manager);
    EXPECT_EQ (commenter.manager.getCommentsForPattern ("Lead")[0].commentText, "second thought");

    EXPECT_TRUE (deleteAndWait (commenter.manager, stored[0].id));
    EXPECT_TRUE (commenter.manager.getCommentsForPattern ("Lead").empty());
    // The "Bass" comment is the one that remains.
    EXPECT_EQ (commentCount (p.projectId, p.owner), 1);
    EXPECT_TRUE (commenter.alerts.empty());
}

TEST (PatternCommentManager, AnotherMembersCommentCannotBeEditedOrDeleted)
{
    CommentProject p;
    Member commenter (p.commenter, p.projectId, UserRole::Commenter);
    commenter.manager.addComment ("Lead", "mine", 0, 0.0f);
    settle (commenter.manager);
    // at throws when the add failed, where an index would read past the end.
    const auto id = commenter.manager.getCommentsForPattern ("Lead").at (0).id;

    // The editor's client offers no edit, and the backend refuses what a client sends anyway.
    Member editor (p.editor, p.projectId, UserRole::Commenter);
    editor.manager.loadComments ("Lead");
    settle (editor.manager);
    editor.manager.updateComment (id, "changed by another");
    settle (editor.manager);
    EXPECT_FALSE (deleteAndWait (editor.manager, id));
    // A refused deletion must leave the local copy in place as well.
    EXPECT_EQ (editor.manager.getCommentsForPattern ("Lead").size(), 1u);

    // Loads again before checking, since the author's own store would say "mine" even if the
    // backend had taken the other member's text.
    commenter.manager.loadComments ("Lead");
    settle (commenter.manager);
    EXPECT_EQ (commenter.manager.getCommentsForPattern ("Lead").at (0).commentText, "mine");
    EXPECT_EQ (commentCount (p.projectId, p.owner), 1);
}

TEST (PatternCommentManager, AViewersCommentIsRefusedByTheBackendWithTheDetailedBox)
{
    CommentProject p;
    Member viewer (p.viewer, p.projectId, UserRole::Viewer);
    viewer.manager.addComment ("Lead", "let me in", 1, 1.0f);
    settle (viewer.manager);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! viewer.alerts.empty(); }, 20000));
    EXPECT_EQ (viewer.alerts[0].title, "Comment Error (403 Forbidden)");
    EXPECT_TRUE (viewer.alerts[0].message.startsWith ("Failed to add comment: 403 Forbidden\n\nError: "));
    // The box gives the role and the length of the token, which helps to find the cause; the
    // token's own text must not appear in it.
    EXPECT_TRUE (viewer.alerts[0].message.contains ("- User Role: 2 (Viewer)\n- Auth Token Length: " + juce::String (p.viewer.token.length())));
    EXPECT_FALSE (viewer.alerts[0].message.contains (p.viewer.token));
    // The server's message is shown once, in words; its raw reply is not.
    EXPECT_FALSE (viewer.alerts[0].message.contains ("{\"") || viewer.alerts[0].message.contains ("Backend Response")) << viewer.alerts[0].message;
    EXPECT_EQ (commentCount (p.projectId, p.owner), 0);

    // Without a role nothing is sent at all.
    viewer.manager.setCurrentUserRole (UserRole::None);
    viewer.manager.addComment ("Lead", "again", 1, 1.0f);
    settle (viewer.manager);
    // If nothing was sent, settle has nothing to wait for, so the loop runs a little longer to let
    // a late alert show up before the count.
    pumpMessages (100);
    EXPECT_EQ (viewer.alerts.size(), 1u);
}

// Each case adds one comment at (track, startBar), hands the clips to the manager as a save does,
// and expects the new place both locally and on the backend.
TEST (PatternCommentManager, CommentsArePinnedAgainToTheNearestClipOnSave)
{
    struct Case
    {
        const char* name;
        int track;
        float startBar;
        std::vector<std::tuple<juce::String, int, float>> clips;
        int expectedTrack;
        float expectedBar;
    };

    // From (2, 4.0) the clip (0, 1.0) is about 3.6 away and (5, 9.0) about 5.8, so the comment
    // moves to the first. Within 0.001 bar it keeps its own 4.0 and does not take 4.0005. An
    // unpinned comment ignores distance: it goes to (7, 3.0), the first "Lead" clip in the list,
    // although (1, 1.0) is closer to (-1, -1).
    const std::vector<Case> cases = {
        { "stays within 0.001 bar", 2, 4.0f, { { "Lead", 2, 4.0005f }, { "Lead", 3, 4.0f } }, 2, 4.0f },
        { "moves to the nearest", 2, 4.0f, { { "Lead", 0, 1.0f }, { "Lead", 5, 9.0f } }, 0, 1.0f },
        { "first of equally near", 2, 4.0f, { { "Lead", 1, 4.0f }, { "Lead", 3, 4.0f } }, 1, 4.0f },
        { "unpinned goes to the first clip", -1, -1.0f, { { "Other", 9, 9.0f }, { "Lead", 7, 3.0f }, { "Lead", 1, 1.0f } }, 7, 3.0f },
        { "no clip of its pattern", 2, 4.0f, { { "Other", 0, 0.0f } }, 2, 4.0f },
    };

    CommentProject p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Member commenter (p.commenter, p.projectId, UserRole::Commenter);
        commenter.manager.addComment ("Lead", c.name, c.track, c.startBar);
        settle (commenter.manager);
        ASSERT_FALSE (commenter.manager.getCommentsForPattern ("Lead").empty());
        // The new comment is the last in the list; its id is kept to find it again in the owner's
        // reply.
        const auto id = commenter.manager.getCommentsForPattern ("Lead").back().id;

        commenter.manager.syncCommentPositionsWithNotes (c.clips);
        settle (commenter.manager);
        const auto local = commenter.manager.getCommentsForPattern ("Lead").back();
        EXPECT_EQ (local.track, c.expectedTrack);
        EXPECT_FLOAT_EQ (local.startBar, c.expectedBar);

        // The backend holds what the report said.
        Member reader (p.owner, p.projectId, UserRole::Owner);
        reader.manager.loadComments ("Lead");
        settle (reader.manager);

        for (const auto& remote : reader.manager.getCommentsForPattern ("Lead"))
        {
            if (remote.id == id)
            {
                EXPECT_EQ (remote.track, c.expectedTrack);
                EXPECT_FLOAT_EQ (remote.startBar, c.expectedBar);
            }
        }

        // Removes the comment so that the next case starts from an empty pattern.
        EXPECT_TRUE (deleteAndWait (commenter.manager, id));
    }
}

TEST (PatternCommentManager, TheCommentsSectionTravelsThroughTheProjectDocument)
{
    PatternCommentManager source;
    juce::Array<juce::var> section;
    section.add (juce::JSON::parse (R"({"id":"c1","projectId":"p1","patternName":"Lead","userId":"u2","username":"bob","commentText":"hi\nthere","createdAt":"2024-03-05T14:07:09.000Z","track":2,"startBar":4.5})"));
    // Carries its time as "created_at" and has no place, unlike the first entry; both spellings of
    // the time must be read.
    section.add (juce::JSON::parse (R"({"id":"c2","projectId":"p1","patternName":"Bass","userId":"u1","username":"ann","commentText":"loose","created_at":"2024-03-06T10:00:00.000Z"})"));
    section.add ("not an object");
    source.deserializeCommentsFromJson (section);
    // The entry that is not an object is counted too, so all three entries give a comment.
    ASSERT_EQ (source.getNumComments(), 3);

    const auto written = source.serializeCommentsToJson();
    const auto text = juce::JSON::toString (written, true);
    PatternCommentManager target;
    target.deserializeCommentsFromJson (juce::JSON::parse (text));

    // Comparing the whole text covers all fields, their order and the odd third entry at once:
    // writing, reading and writing again must change nothing.
    EXPECT_EQ (juce::JSON::toString (target.serializeCommentsToJson(), true), text);
    const auto lead = target.getCommentsForPattern ("Lead").at (0);
    EXPECT_EQ (lead.commentText, "hi\nthere");
    EXPECT_EQ (lead.track, 2);
    EXPECT_FLOAT_EQ (lead.startBar, 4.5f);
    EXPECT_EQ (lead.createdAt, juce::Time::fromISO8601 ("2024-03-05T14:07:09.000Z"));
    const auto bass = target.getCommentsForPattern ("Bass").at (0);
    EXPECT_EQ (bass.createdAt, juce::Time::fromISO8601 ("2024-03-06T10:00:00.000Z"));
    // An unpinned comment leaves both properties out instead of writing a placeholder for its
    // place.
    EXPECT_FALSE (written[1].getDynamicObject()->hasProperty ("track"));
    EXPECT_FALSE (written[1].getDynamicObject()->hasProperty ("startBar"));
    // Property order is part of the written form: "projectId" comes second, after the id.
    EXPECT_EQ (written[0].getDynamicObject()->getProperties().getName (1).toString(), "projectId");

    // A document without a "comments" array leaves the stored comments alone.
    target.deserializeCommentsFromJson (juce::var());
    EXPECT_EQ (target.getNumComments(), 3);
}

TEST (PatternCommentManager, CommentEventsAddOnceAndDeleteById)
{
    PatternCommentManager manager;
    const auto created = juce::JSON::parse (R"({"id":"c1","projectId":"p1","patternName":"Lead","userId":"u2","username":"bob","commentText":"hi","createdAt":"2024-03-05T14:07:09.000Z","track":2,"startBar":4})");
    manager.handleCommentEvent ("patternCommentCreated", created);
    // The same event may come twice; the known id keeps it from being added again.
    manager.handleCommentEvent ("patternCommentCreated", created);
    EXPECT_EQ (manager.getNumComments(), 1);

    const auto noId = juce::JSON::parse (R"({"patternName":"Lead","commentText":"x"})");
    // Without an id there is nothing to compare, so both copies are added and the count goes from
    // 1 to 3.
    manager.handleCommentEvent ("patternCommentCreated", noId);
    manager.handleCommentEvent ("patternCommentCreated", noId);
    EXPECT_EQ (manager.getNumComments(), 3);

    // This spelling of the event name is not recognised and must change nothing, even with a
    // matching id.
    manager.handleCommentEvent ("pattern_comment_deleted", juce::JSON::parse (R"({"commentId":"c1"})"));
    EXPECT_EQ (manager.getNumComments(), 3);
    manager.handleCommentEvent ("patternCommentDeleted", juce::JSON::parse (R"({"commentId":"c1","projectId":"p1"})"));
    EXPECT_EQ (manager.getNumComments(), 2);
}

TEST (PatternCommentManager, LiveCommentEventsReachAnotherMembersStore)
{
    CommentProject p;
    NoticeListener ownerNotices (p.owner);
    // The subscription has to stand before the comment is added, or its event could be sent before
    // anyone listens.
    ASSERT_TRUE (ownerNotices.waitUntilSubscribed());

    Member owner (p.owner, p.projectId, UserRole::Owner);
    Member commenter (p.commenter, p.projectId, UserRole::Commenter);
    commenter.manager.addComment ("Lead", "live", 3, 2.0f);
    settle (commenter.manager);

    const auto created = ownerNotices.waitFor ("patternCommentCreated");
    ASSERT_TRUE (created.isObject());
    // The listener only collects, so the test itself passes the event to the owner's manager,
    // which has loaded nothing before.
    owner.manager.handleCommentEvent ("patternCommentCreated", created);
    ASSERT_EQ (owner.manager.getCommentsForPattern ("Lead").size(), 1u);
    const auto id = owner.manager.getCommentsForPattern ("Lead")[0].id;
    EXPECT_EQ (owner.manager.getCommentsForPattern ("Lead")[0].commentText, "live");

    commenter.manager.updateComment (id, "live, edited");
    settle (commenter.manager);
    const auto updated = ownerNotices.waitFor ("patternCommentUpdated");
    ASSERT_EQ (updated["patternName"].toString(), "Lead");
    // The update is not applied from the event: its pattern name tells the owner which comments to
    // load again.
    owner.manager.loadComments (updated["patternName"].toString());
    settle (owner.manager);
    EXPECT_EQ (owner.manager.getCommentsForPattern ("Lead")[0].commentText, "live, edited");

    ASSERT_TRUE (deleteAndWait (commenter.manager, id));
    const auto deleted = ownerNotices.waitFor ("patternCommentDeleted");
    // The event names its project as well, and the manager then removes the comment by the id in
    // the same data.
    EXPECT_EQ (deleted["projectId"].toString(), p.projectId);
    owner.manager.handleCommentEvent ("patternCommentDeleted", deleted);
    EXPECT_TRUE (owner.manager.getCommentsForPattern ("Lead").empty());
}

// A comment id from a peer's project document once turned the position report on save into
// "POST /friend/request/<id>/accept" with the victim's token: every id stays one path segment.
TEST (PatternCommentManager, ACraftedCommentIdNeverLeavesItsPathSegment)
{
    CommentProject p;
    const auto attacker = registerAndSignIn ("attacker");
    const auto victim = p.editor;

    // A request that the victim received: accepting it needs the victim's own token.
    auto request = std::make_unique<juce::DynamicObject>();
    request->setProperty ("receiverId", victim.userId);
    const auto incoming = backendRequest ("POST", "/friend/request", attacker.token, juce::var (request.release()));
    // Stops here unless the friend request exists, since the checks below would say nothing
    // without it.
    ASSERT_EQ (incoming.statusCode, 201) << incoming.body;
    const auto incomingId = juce::JSON::parse (incoming.body)["id"].toString();

    // Put into a path as it is, this id would climb three levels with "../", and its "?x=" would
    // turn the "/position" that follows into a query.
    const auto crafted = "../../../friend/request/" + incomingId + "/accept?x=";
    auto document = juce::JSON::parse (R"([{"patternName":"Lead","userId":"x","commentText":"hi","track":2,"startBar":4}])");
    document[0].getDynamicObject()->setProperty ("id", crafted);

    Member member (victim, p.projectId, UserRole::Editor);
    member.manager.deserializeCommentsFromJson (document);
    // The comment lies at (2, 4) and the clip at (0, 1.0), so it has to move and a position report
    // is sent with the crafted id.
    member.manager.syncCommentPositionsWithNotes ({ { "Lead", 0, 1.0f } });
    settle (member.manager);

    const auto requests = juce::JSON::parse (backendRequest ("GET", "/friend/requests", victim.token).body);
    // Starts as false, so the test also fails when the request is no longer listed.
    bool stillPending = false;

    for (const auto& r : *requests["received"].getArray())
        if (r["id"].toString() == incomingId)
            stillPending = r["status"].toString() == "pending";

    EXPECT_TRUE (stillPending);
    const auto log = backendRequestLog();
    // Proves that the report really went out, with the id encoded as one segment; without this the
    // check below would also pass if nothing had been sent.
    EXPECT_TRUE (log.contains ("/pattern-comments/" + lumivard::net::encodePathSegment (crafted) + "/position")) << log.getLastCharacters (2000);
    EXPECT_FALSE (log.contains ("/friend/request/" + incomingId + "/accept"));
}

// Saving a server project re-pins the comments to the clips as they lie now, tells the backend,
// and writes them into the document's "comments" section, which another workspace reads back.
TEST (PatternCommentManager, SavingTheWorkspaceRepinsCommentsAndWritesTheSection)
{
    useTestBackend();
    const auto owner = registerAndSignIn ("owner");
    const auto commenter = registerAndSignIn ("commenter");
    TestWorkspace w;
    w->setToken (owner.token, owner.userId);
    w.createProject ("Pinned");
    const auto projectId = w->getActiveProjectId();
    // The project needs its server id before a member can be invited to it.
    ASSERT_TRUE (projectId.isNotEmpty());
    ASSERT_TRUE (inviteAndAccept (owner, projectId, commenter, "commenter"));

    Member author (commenter, projectId, UserRole::Commenter);
    author.manager.addComment ("Lead", "move me", 2, 4.0f);
    settle (author.manager);
    ASSERT_EQ (author.manager.getNumComments(), 1);
    const auto id = author.manager.getCommentsForPattern ("Lead")[0].id;

    auto& grid = w.playlist().playlistPianoRoll.grid;
    auto* clip = grid.createClip (true);
    // The pattern's one clip lies on track 0 at bar 1, so the comment made at (2, 4.0) has to move
    // to (0, 1.0).
    clip->setValues (0, 1.0f, 1.0f, 60, 100, "Lead");
    grid.addClip (clip);
    clip->setPatternName ("Lead"); // the first clip of an open project reads its comments
    // The workspace must hold the comment before it saves, or there would be nothing to pin again
    // or to write.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getPatternCommentManager()->getCommentsForPattern ("Lead").size() == 1u; }, 30000));

    const auto file = temporaryHome().getChildFile ("Pinned.lumivard");
    ASSERT_TRUE (w->saveProjectToFile (file));
    // Saving can return while the position report is still under way; the author reads the
    // backend's answer only after it.
    settle (*w->getPatternCommentManager());

    // The author's store still has the old place, so the new one must come from the backend.
    author.manager.loadComments ("Lead");
    settle (author.manager);
    EXPECT_EQ (author.manager.getCommentsForPattern ("Lead")[0].track, 0);
    EXPECT_FLOAT_EQ (author.manager.getCommentsForPattern ("Lead")[0].startBar, 1.0f);

    const auto saved = juce::JSON::parse (file.loadFileAsString());
    ASSERT_EQ (saved["comments"].size(), 1);
    EXPECT_EQ (saved["comments"][0]["id"].toString(), id);
    EXPECT_EQ (saved["comments"][0]["commentText"].toString(), "move me");
    // Track 0 in the file shows that the comments were pinned again before the section was
    // written.
    EXPECT_EQ ((int) saved["comments"][0]["track"], 0);

    // This workspace gets no token, so the comment it shows comes from the saved document.
    TestWorkspace reader;
    reader->deserializeProjectFromJson (saved, false);
    ASSERT_EQ (reader->getPatternCommentManager()->getNumComments(), 1);
    EXPECT_EQ (reader->getPatternCommentManager()->getCommentsForPattern ("Lead")[0].commentText, "move me");
}
