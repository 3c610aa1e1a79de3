#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "collab/EditLocks.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/BackendWorkspaceTest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumivard::test;

namespace
{
constexpr auto patternName = "Pattern1";

class EditLocksTest : public BackendWorkspaceTest
{
protected:
    /** Opens the pattern in the collaborator's piano roll and adds a note there with the mouse. */
    static NoteGridComponent& addNote (Collaborator& c, int y)
    {
        if (c->getPianoRollWindow() == nullptr)
            c->showPianoRollWindow (patternName);

        auto& grid = c->getPianoRollWindow()->getEditor().getNoteGrid();
        grid.mouseDown (localEvent (grid, { 40, y }, juce::ModifierKeys::leftButtonModifier));
        grid.mouseUp (localEvent (grid, { 40, y }, juce::ModifierKeys::leftButtonModifier));
        return grid;
    }

    static juce::String notice (const Collaborator& c) { return c->getStatusBar()->getNoticeLabel().getText(); }
};
} // namespace

TEST_F (EditLocksTest, APatternEditedInThePianoRollIsLockedForTheOthersWhoStillEdit)
{
    Collaborator a ("locka"), b ("lockb");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_NE (a.workspace.playlist().patternPanel.getPatternByName (patternName), nullptr);

    auto& locksAtA = a->getEditLocks().getManager();
    auto& locksAtB = b->getEditLocks().getManager();

    const auto notesOfA = addNote (a, 100).getSequence().notes;
    ASSERT_EQ (notesOfA.size(), 1u);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return locksAtA.ownsLock (patternName, projectId); }, collabWaitMs));

    // B's edit is denied the lock but not held back; B is told who edits the pattern. (A's note
    // reaches B's open piano roll too, as it is written.)
    auto& gridAtB = addNote (b, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (b) == EditLocks::noticeFor (patternName, a.user.username); }, collabWaitMs)) << notice (b);
    const auto notesAtB = gridAtB.getSequence().notes;
    EXPECT_EQ (std::count_if (notesAtB.begin(), notesAtB.end(), [&] (const NoteModel& n) { return n.uuid != notesOfA.front().uuid; }), 1) << "the edit applied";
    ASSERT_TRUE (locksAtB.isLocked (patternName, projectId).has_value());
    EXPECT_EQ (locksAtB.isLocked (patternName, projectId)->lockedBy, a.user.userId);
    EXPECT_TRUE (notice (a).isEmpty());

    // A closes the piano roll: the lock goes back, B hears of it, and B's next edit takes it.
    a->getPianoRollWindow()->closeButtonPressed();
    EXPECT_FALSE (locksAtA.isLocked (patternName, projectId).has_value());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! locksAtB.isLocked (patternName, projectId).has_value(); }, collabWaitMs));
    EXPECT_TRUE (notice (b).isEmpty()) << "the release ends the notice";

    addNote (b, 300);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return locksAtB.ownsLock (patternName, projectId); }, collabWaitMs));
    EXPECT_TRUE (notice (b).isEmpty());

    // Now A is the one told, and B opening another project gives B's lock back.
    addNote (a, 400);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (a) == EditLocks::noticeFor (patternName, b.user.username); }, collabWaitMs)) << notice (a);
    b->deserializeProjectFromJson (juce::JSON::parse (R"({"name":"Elsewhere","projectId":"elsewhere"})"), false);
    EXPECT_FALSE (locksAtB.isLocked (patternName, projectId).has_value());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (a).isEmpty(); }, collabWaitMs));
    addNote (a, 500);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return locksAtA.ownsLock (patternName, projectId); }, collabWaitMs));

    // A signing out gives A's lock back before its socket closes: B, told of the release, sees it
    // while the lock was still in force (an expiry would be told the same way, but only after).
    b.open (projectId);
    auto lastEdit = 0u;

    // B edits until its rejoin has reached the server and a denial names A.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            if (notice (b) == EditLocks::noticeFor (patternName, a.user.username))
                return true;

            if (juce::Time::getMillisecondCounter() - lastEdit > 1000)
            {
                addNote (b, 600);
                lastEdit = juce::Time::getMillisecondCounter();
            }

            return false;
        },
        collabWaitMs))
        << notice (b);

    // A's lock was taken before B's project opened, which on a busy machine can use up most of its
    // lifetime: A edits again, which renews it, and B edits until a denial tells it the renewed
    // expiry, so that the release below has a whole lifetime to arrive in.
    const auto expiresBeforeRenewal = locksAtB.isLocked (patternName, projectId)->expiresAt;
    addNote (a, 650);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            if (const auto lock = locksAtB.isLocked (patternName, projectId); lock.has_value() && lock->expiresAt > expiresBeforeRenewal)
                return true;

            if (juce::Time::getMillisecondCounter() - lastEdit > 1000)
            {
                addNote (b, 600);
                lastEdit = juce::Time::getMillisecondCounter();
            }

            return false;
        },
        collabWaitMs));
    const auto expiresAt = locksAtB.isLocked (patternName, projectId)->expiresAt;
    a->setToken ({}, {});
    EXPECT_FALSE (locksAtA.isLocked (patternName, projectId).has_value());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (b).isEmpty(); }, collabWaitMs));
    EXPECT_LT (juce::Time::currentTimeMillis(), expiresAt) << "given back, not run out";
}

TEST_F (EditLocksTest, NoLockIsAskedForInAProjectThatIsNotShared)
{
    Collaborator c ("locklocal");
    LogCapture log; // after the workspace, which sets its own logger
    c->setToken (c.user.token, c.user.userId);

    // Signed in once the sync socket's own registration is answered: an answer through the
    // notification socket can come first, and the sync socket's registerUser follows it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("<<< registerUser: SUCCESS - user registered with server"); }, collabWaitMs));
    ASSERT_TRUE (c.socket().isShareUserRegistered());
    ASSERT_TRUE (c->getActiveProjectId().isEmpty()) << "signed in, no server project";

    log.clear();
    const auto sentBefore = c.socket().getSentEventCount();
    auto& grid = addNote (c, 100);
    pumpMessages (200);

    EXPECT_EQ (grid.getSequence().notes.size(), 1u);
    EXPECT_EQ (c.socket().getSentEventCount(), sentBefore) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (log.contains ("lockRequest"));
    EXPECT_TRUE (c->getEditLocks().getManager().getProjectLocks ({}).isEmpty());
}

TEST (EditLocksAnswers, AreReadWithDefaultsAndOnlyForTheOpenProject)
{
    juce::Array<juce::var> sent;
    CollabContext context;
    context.getUserId = [] { return juce::String ("me"); };
    context.getProjectId = [] { return juce::String ("p1"); };
    context.isSocketConnected = [] { return true; };
    context.send = [&] (const juce::String& event, const juce::var& data) { sent.add (juce::JSON::parse ("{\"event\":\"" + event + "\",\"data\":" + juce::JSON::toString (data) + "}")); };

    EditLocks locks (context);
    juce::StringArray notices;
    locks.showNotice = [&] (const juce::String& text) { notices.add (text); };
    locks.setUser ("me", {});
    SyncEventRouter router;
    router.add ({ "lockAcquired", "lockDenied", "editQueued", "lockReleased" }, [&] (const SyncEventRouter::Event& e) { locks.onLockAnswer (e); });
    const auto answer = [&] (const char* event, const juce::String& json) { router.dispatch (event, juce::JSON::parse (json), "me"); };
    auto& manager = locks.getManager();
    const auto future = juce::String (juce::Time::currentTimeMillis() + 600000);

    locks.patternEditStarting ("Lead");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (juce::JSON::toString (sent[0], true), R"({"event": "lockRequest", "data": {"itemId": "Lead", "itemType": "pattern", "userId": "me", "username": "", "projectId": "p1"}})");

    struct Case
    {
        const char* event;
        juce::String data;
        bool owned;        // this user holds Lead afterwards
        juce::String held; // who holds Lead in the table afterwards ("" for no lock in force)
    };

    const Case cases[] = {
        { "lockAcquired", R"({"itemId":"Lead","projectId":"p2","expiresAt":)" + future + "}", false, "" }, // another project
        { "lockAcquired", R"({"itemId":"Lead","expiresAt":)" + future + "}", false, "" },                  // no project
        { "lockAcquired", R"("text")", false, "" },
        { "lockAcquired", R"({"itemId":"Lead","projectId":"p1"})", false, "" }, // no expiry: 0, already past
        { "lockAcquired", R"({"itemId":"Lead","projectId":"p1","expiresAt":"soon"})", false, "" },
        { "lockAcquired", R"({"itemId":"Lead","projectId":"p1","expiresAt":)" + future + "}", true, "me" },
        { "lockReleased", R"({"itemId":"Lead","projectId":"p1"})", false, "" },
        { "lockDenied", R"({"itemId":"Lead","projectId":"p1","expiresAt":)" + future + "}", false, "" }, // no holder
        { "lockDenied", R"({"data":{"itemId":"Lead","itemType":"pattern","projectId":"p1","lockedBy":"u2","lockedByUsername":"Sam","expiresAt":)" + future + "}}", false, "u2" },
    };

    for (const auto& c : cases)
    {
        answer (c.event, c.data);
        const auto lock = manager.isLocked ("Lead", "p1");
        EXPECT_EQ (manager.ownsLock ("Lead", "p1"), c.owned) << c.event << " " << c.data;
        EXPECT_EQ (lock.has_value() ? lock->lockedBy : juce::String(), c.held) << c.event << " " << c.data;
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return notices.contains (EditLocks::noticeFor ("Lead", "Sam")); }, 30000));
    EXPECT_EQ (locks.getNotice(), EditLocks::noticeFor ("Lead", "Sam"));

    // A grant for a pattern the piano roll no longer edits goes straight back.
    sent.clear();
    answer ("lockAcquired", R"({"itemId":"Drums","itemType":"pattern","projectId":"p1","expiresAt":)" + future + "}");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (juce::JSON::toString (sent[0], true), R"({"event": "lockReleased", "data": {"itemId": "Drums", "userId": "me", "projectId": "p1"}})");
    EXPECT_FALSE (manager.isLocked ("Drums", "p1").has_value());

    // Only a boolean true makes a queued edit ready.
    LogCapture log;
    answer ("editQueued", R"({"itemId":"Lead","projectId":"p1","position":2,"ready":"true","editData":{"n":1}})");
    answer ("editQueued", R"({"itemId":"Lead","projectId":"p1","ready":true})");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("LOCKS: Queued edit ready for pattern Lead in project p1"); }, 30000)) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (log.count ("LOCKS: Queued edit ready"), 1);

    // The holder's release ends the notice; a sign-out forgets everything.
    answer ("lockReleased", R"({"itemId":"Lead","projectId":"p1"})");
    EXPECT_TRUE (locks.getNotice().isEmpty());
    locks.setUser ({}, {});
    EXPECT_TRUE (manager.getProjectLocks ("p1").isEmpty());
}
