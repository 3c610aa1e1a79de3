#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "core/Json.h"
#include "editors/MarkerEditDialog.h"
#include "model/automation/AutomationNetworkSync.h"
#include "support/BackendWorkspaceTest.h"
#include "support/DelayProxy.h"
#include "support/LargeProject.h"
#include "support/OwnBackend.h"
#include "sync/FrameLimits.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class CollaborationTest : public BackendWorkspaceTest
{
protected:
    /** Both members equal and settled: equal alone may be a moment before an edit on its way
        reaches the other. */
    static bool converge (const Collaborator& a, const Collaborator& b)
    {
        return runMessageLoopUntil ([&] { return settled (a) && settled (b) && a.everything() == b.everything(); }, collabWaitMs);
    }
};
} // namespace

TEST_F (CollaborationTest, ClipEditsOnEitherSideReachTheOtherAndNothingIsEchoed)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    // Regression: on a busy machine the owner's first copy of the project (sent once its
    // permissions are read) came in the middle of the steps. It is no echo but the project's
    // start, so the steps begin once it is in. The members loading it took their own edits on
    // their way off their view until acknowledged, so they looked equal without them and a step
    // found no clip and dereferenced it: those edits now stay shown, members count as equal only
    // when settled, and a step that finds no clip fails.
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));

    // A step edits clips it finds first: false when one is not there (the test fails, never
    // dereferences nothing).
    struct Step
    {
        const char* name;
        std::function<bool (Collaborator&)> edit;
    };

    const Step steps[] = {
        { "add", [] (Collaborator& c) {
             c.addClip (1, 2.0f, "Bass");
             c.addClip (2, 4.0f, "Drums");
             c.addClip (3, 1.0f, "Keys");
             return true; } },
        { "move", [] (Collaborator& c) {
             auto* clip = c.findClip (1, 2.0f, "Bass");
             if (clip != nullptr)
                 c.moveClip (clip, 4, 6.0f);
             return clip != nullptr; } },
        { "resize", [] (Collaborator& c) {
             auto* clip = c.findClip (2, 4.0f, "Drums");
             if (clip != nullptr)
                 c.resizeClip (clip, 2);
             return clip != nullptr; } },
        { "delete", [] (Collaborator& c) {
             auto* clip = c.findClip (3, 1.0f, "Keys");
             if (clip != nullptr)
                 c.deleteClip (clip);
             return clip != nullptr; } },
    };

    for (const auto& pair : { std::make_pair (&a, &b), std::make_pair (&b, &a) })
    {
        auto& editor = *pair.first;
        auto& follower = *pair.second;

        // The editor's own clips of the first round move out of the way for the second.
        for (auto* clip : juce::Array<PlaylistNoteComponent*> (editor.grid().clips))
            editor.deleteClip (clip);

        ASSERT_TRUE (converge (editor, follower));

        for (const auto& step : steps)
        {
            const auto followerSent = follower.socket().getSentEventCount();
            const auto followerHistory = follower->getUndoRedoManager()->getUndoStackSize (follower.user.userId);
            ASSERT_TRUE (step.edit (editor)) << step.name << ": the clip is not there\n"
                                             << editor.playlist();
            ASSERT_TRUE (converge (editor, follower)) << step.name << "\n"
                                                      << editor.playlist() << "\n--\n"
                                                      << follower.playlist();

            // Applying a collaborator's edit sends nothing back and records nothing.
            EXPECT_EQ (follower.socket().getSentEventCount(), followerSent) << step.name;
            EXPECT_EQ (follower->getUndoRedoManager()->getUndoStackSize (follower.user.userId), followerHistory) << step.name;
        }

        const auto* drums = editor.findClip (2, 4.0f, "Drums");
        const auto* bass = editor.findClip (4, 6.0f, "Bass");
        ASSERT_NE (drums, nullptr) << editor.playlist();
        ASSERT_NE (bass, nullptr) << editor.playlist();
        EXPECT_EQ (follower.playlist(), "2@4.00+" + juce::String ((double) drums->lengthBars, 2) + ":Drums\n4@6.00+" + juce::String ((double) bass->lengthBars, 2) + ":Bass");
    }
}

TEST_F (CollaborationTest, UndoAndRedoTouchOnlyTheUsersOwnClipsOnBothSides)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));

    // A's clip is recorded at index 1; B's edits then move it to index 0 on both machines.
    b.addClip (0, 1.0f, "Theirs");
    ASSERT_TRUE (converge (a, b));
    a.addClip (1, 1.0f, "Mine");
    ASSERT_TRUE (converge (a, b));
    b.deleteClip (b.findClip (0, 1.0f, "Theirs"));
    b.addClip (0, 1.0f, "Theirs");
    b.addClip (2, 3.0f, "Theirs");
    ASSERT_TRUE (converge (a, b));
    ASSERT_EQ (a.grid().clips.size(), 3) << a.playlist();
    ASSERT_EQ (a.grid().clips[1]->patternName, "Theirs");

    ASSERT_TRUE (a->getUndoRedoManager()->undo (a.user.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.findClip (1, 1.0f, "Mine") == nullptr; }, collabWaitMs));
    EXPECT_TRUE (converge (a, b));
    EXPECT_NE (a.findClip (0, 1.0f, "Theirs"), nullptr);
    EXPECT_NE (a.findClip (2, 3.0f, "Theirs"), nullptr);
    EXPECT_EQ (a.grid().clips.size(), 2);

    ASSERT_TRUE (a->getUndoRedoManager()->redo (a.user.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.findClip (1, 1.0f, "Mine") != nullptr; }, collabWaitMs));
    EXPECT_TRUE (converge (a, b));
    EXPECT_EQ (b.grid().clips.size(), 3);

    // Each history holds only its user's records.
    EXPECT_EQ (a->getUndoRedoManager()->getUndoStackSize (a.user.userId), 1);
    EXPECT_EQ (b->getUndoRedoManager()->getUndoStackSize (b.user.userId), 4);
    EXPECT_EQ (a->getUndoRedoManager()->getUndoStackSize (b.user.userId), 0);
}

TEST_F (CollaborationTest, MarkersTempoTempoMapAndAutomationEndEqual)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));

    // Markers: added on both sides, then one edited and one deleted after the other side's add.
    auto* markersA = a->getTrackMarkerManager();
    const auto intro = markersA->addMarker ("Intro", 1.0, juce::Colours::red);
    a->broadcastMarkerAdded (intro, *markersA->getMarker (intro));
    ASSERT_TRUE (converge (a, b));
    auto* markersB = b->getTrackMarkerManager();
    const auto verse = markersB->addRegion ("Verse", 4.0, 8.0, juce::Colours::blue);
    b->broadcastMarkerAdded (verse, *markersB->getMarker (verse));
    ASSERT_TRUE (converge (a, b));

    ASSERT_EQ (markersA->getNumMarkers(), 2) << a.markers();
    const auto before = *markersA->getMarker (1);
    markersA->updateRegionPositions (1, 5.0, 9.0);
    a->broadcastMarkerUpdated (1, *markersA->getMarker (1), before);
    ASSERT_TRUE (converge (a, b));
    ASSERT_EQ (markersB->getNumMarkers(), 2) << b.markers();
    const auto introB = *markersB->getMarker (0);
    markersB->removeMarker (0);
    b->broadcastMarkerDeleted (0, introB);
    ASSERT_TRUE (converge (a, b));
    ASSERT_EQ (markersA->getNumMarkers(), 1) << a.markers();
    EXPECT_EQ (markersA->getMarker (0)->name, "Verse");

    // Tempo: shown and played on the other side without being sent back.
    a->getTopBar()->setTempo (133, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b->getTopBar()->getTempo() == 133; }, collabWaitMs));
    EXPECT_EQ (b->getTempoMap()->getDefaultTempo(), 133.0) << "the tempo maps stay equal";
    EXPECT_EQ (a.tempoMap(), b.tempoMap());

    // Tempo map: a whole new map replaces the other side's.
    a->getTempoMap()->addTempoEvent ({ 3840, 140.0, false });
    a->getTempoMap()->addTempoEvent ({ 7680, 90.5, true });
    a->tempoAutomationChanged();
    ASSERT_TRUE (converge (a, b)) << a.tempoMap() << "\n"
                                  << b.tempoMap();

    // Automation: a lane and its points, from B.
    auto* automationB = b->getAutomationManager();
    const auto lane = automationB->createLaneForTrack ("track_2", lumivard::automation::AutomationTargetType::TrackVolume, "Volume");
    automationB->addPointToLane (lane, 0, 0.25f, lumivard::automation::CurveShape::Linear);
    automationB->addPointToLane (lane, 1920, 0.75f, lumivard::automation::CurveShape::Linear);
    ASSERT_TRUE (converge (a, b)) << a.automation() << "\n"
                                  << b.automation();
    EXPECT_TRUE (a.automation().contains (lane));
}

// Fault: a marker moved past others kept its old index on the editing side while the receiving
// side put it elsewhere, and a dialog's chained updates renamed whichever marker then sat at the
// index. Both sides now hold the canonical order, and the update names the marker's old index.
TEST_F (CollaborationTest, AMarkerMovedThroughTheDialogTakesTheSamePlaceOnBothSides)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));

    auto* markersA = a->getTrackMarkerManager();

    for (const auto& [name, position] : { std::make_pair ("Intro", 1.0), std::make_pair ("Verse", 2.0), std::make_pair ("Drop", 3.0) })
    {
        const auto index = markersA->addMarker (name, position, juce::Colours::red);
        a->broadcastMarkerAdded (index, *markersA->getMarker (index));
    }

    ASSERT_TRUE (converge (a, b));

    a->showMarkerEditDialog (0);
    auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<MarkerEditDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->nameEditor.setText ("Outro");
    dialog->positionEditor.setText ("9");
    dialog->onOk();

    const auto names = [] (const Collaborator& c) {
        juce::StringArray result;

        for (const auto& m : c->getTrackMarkerManager()->getMarkers())
            result.add (m.name + "@" + juce::String (m.position, 1));

        return result.joinIntoString (",");
    };

    EXPECT_EQ (names (a), "Verse@2.0,Drop@3.0,Outro@9.0");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return names (b) == names (a); }, collabWaitMs)) << names (b);
    EXPECT_EQ (a.markers(), b.markers()) << "the saved sections are equal";
}

TEST_F (CollaborationTest, AServerDisconnectShowsDisconnectedAndTheReconnectRestoresTheRoom)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));

    // Regression: a closed sync socket never came back, and every later edit was lost.
    int status = 0;
    backendCall ("POST", "/test/sync/disconnect", a.user.token, {}, &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a->getStatusBar()->getConnectionLabel().getText().contains ("Disconnected"); }, collabWaitMs));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected(); }, collabWaitMs));
    a->getMultiCursorComponent()->clearAllCursors();
    b->getMultiCursorComponent()->clearAllCursors();
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    EXPECT_TRUE (a->getStatusBar()->getConnectionLabel().getText().contains ("Connected"));

    a.addClip (5, 2.0f, "After");
    EXPECT_TRUE (converge (a, b));
}

TEST_F (CollaborationTest, TheHistoryEndsWithItsProjectButNotWithALiveUpdateOfIt)
{
    // Regression: undo in another project replayed the previous project's records.
    Collaborator a ("alice");
    const auto projectId = createProject (a.user, uniqueName ("history"));
    a.open (projectId);
    a.addClip (1, 1.0f, "Bass");
    auto* history = a->getUndoRedoManager();
    ASSERT_EQ (history->getUndoStackSize (a.user.userId), 1);

    auto document = a->serializeProjectToJson();
    a->deserializeProjectFromJson (document, true); // a live-share update of the same project
    EXPECT_EQ (history->getUndoStackSize (a.user.userId), 1);

    a->deserializeProjectFromJson (document, false); // the project opened again
    EXPECT_EQ (history->getUndoStackSize (a.user.userId), 0);

    a.addClip (2, 1.0f, "Bass");
    a.workspace.createProject ("Another");
    EXPECT_EQ (history->getUndoStackSize (a.user.userId), 0);
}

// Fault: every live-share session start sent its copy of the project about 1.2 s later, so a copy
// older than the partner's state crossed over and was taken: the edits made meanwhile were lost.
TEST_F (CollaborationTest, ALiveShareRoundTripLosesNoEditAndCausesNoUpdateStorm)
{
    Collaborator a ("alice"), b ("bob");
    befriend (a.user, b.user);
    a.open (createProject (a.user, uniqueName ("live")));
    b->setToken (b.user.token, b.user.userId);
    b.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    LogCapture log; // after the workspaces, which set their own logger
    // Every update handed to a receiver logs one line, whether it is taken or not.
    const auto updatesReceived = [&] { return log.count ("applySharedProjectUpdate: "); };
    const auto updatesSentBy = [&] (const Collaborator& c) { return log.count ("update from " + c.user.userId) + log.count ("got=" + c.user.userId + ")"); };
    const auto quiet = [&] { return ! a.socket().isLiveShareUpdateScheduled() && ! b.socket().isLiveShareUpdateScheduled(); };
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // A shares live with B; B follows and shares back.
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            return b.socket().getLiveShareCollaboratorIds().contains (a.user.userId) && a.socket().getLiveShareCollaboratorIds().contains (b.user.userId)
                   && b.socket().isLiveShareActive() && a.socket().isLiveShareActive();
        },
        collabWaitMs));

    // B edits at once, before either session start's first update went out.
    b.addClip (1, 1.0f, "FromBob");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.findClip (1, 1.0f, "FromBob") != nullptr; }, collabWaitMs)) << a.playlist();

    // Both session starts' updates have arrived and been judged: B's edit stands on both sides.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return updatesSentBy (a) >= 1 && updatesSentBy (b) >= 1 && quiet(); }, collabWaitMs))
        << log.lines().joinIntoString ("\n");
    EXPECT_NE (b.findClip (1, 1.0f, "FromBob"), nullptr) << "a stale copy from A undid B's edit: " << b.playlist();
    EXPECT_NE (a.findClip (1, 1.0f, "FromBob"), nullptr) << a.playlist();

    // Edits on A reach B, and B's earlier edit is still there on both sides.
    a.addClip (2, 3.0f, "FromAlice");
    a.addClip (3, 5.0f, "AlsoAlice");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.findClip (3, 5.0f, "AlsoAlice") != nullptr && b.findClip (2, 3.0f, "FromAlice") != nullptr && quiet(); },
                                      collabWaitMs))
        << b.playlist();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.playlist() == b.playlist() && quiet(); }, collabWaitMs)) << a.playlist() << "\n---\n"
                                                                                                              << b.playlist();
    EXPECT_NE (a.findClip (1, 1.0f, "FromBob"), nullptr);
    EXPECT_NE (a.findClip (2, 3.0f, "FromAlice"), nullptr);

    // No storm: each sender sends at most one update per 1200 ms window, plus one.
    const auto windows = (int) ((juce::Time::getMillisecondCounterHiRes() - started) / SyncSocket::liveShareMinIntervalMs);
    EXPECT_LE (updatesSentBy (a), windows + 1) << log.lines().joinIntoString ("\n");
    EXPECT_LE (updatesSentBy (b), windows + 1) << log.lines().joinIntoString ("\n");
    EXPECT_LE (updatesReceived(), 2 * (windows + 1));
}

// Fault: a live share of any size went out as one frame, which a server that takes what it
// announced relayed whole (a receiver's memory then followed it). A share above the sync socket's
// cap is not sent: the user is told in the status bar, one log line names its size, and the
// connection stays up for the next share.
TEST_F (CollaborationTest, AProjectLargerThanALiveShareCarriesIsNotSentAndTheUserIsTold)
{
    Collaborator a ("alice"), b ("bob");
    befriend (a.user, b.user);
    // No project room: the oversized marker is then no edit, whose own refusal (whenever the room
    // join lets it go) would be a second one and replace the share's notice.
    a->setToken (a.user.token, a.user.userId);
    b->setToken (b.user.token, b.user.userId);
    int asked = 0;
    b.socket().setInvitationDialog ([&asked] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) {
        ++asked;
        answer (0);
    });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareUserRegistered() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    LogCapture log; // after the workspaces, which set their own logger
    auto* markers = a->getTrackMarkerManager();
    markers->addMarker (juce::String::repeatedString ("x", (int) lumivard::net::FrameLimits::liveShareFrameBytes), 1.0, juce::Colours::red);
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("!!! SEND ERROR: shareProject not sent: its frame of "); }, collabWaitMs));
    EXPECT_EQ (log.count (" bytes the connection carries"), 1);
    const auto notice = a->getStatusBar()->getNoticeLabel().getText();
    const auto cap = juce::String ((double) lumivard::net::FrameLimits::liveShareFrameBytes / (1024.0 * 1024.0), 1) + " MB";
    EXPECT_TRUE (notice.startsWith ("The project was not shared live: at ") && notice.endsWith (" MB it is larger than the " + cap + " the connection carries")) << notice;
    EXPECT_TRUE (a.socket().isShareSocketConnected());

    // Smaller again, the project is shared: B is asked about that share, and only that one.
    markers->removeMarker (0);
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return asked > 0; }, collabWaitMs));
    EXPECT_EQ (asked, 1);
}

// Fault: a share went out once and was forgotten: sent into a connection that then died without a
// word (a busy machine misses the server's pings), it never arrived, and after the reconnect nothing
// sent it again, so the recipient was never asked (the 60 s miss of the oversized-share test on a
// busy machine). A share is now kept until the server acknowledges it and goes out again once the
// connection is back; the recipient is asked once.
TEST_F (CollaborationTest, AShareLostWithItsConnectionIsSentAgainOnceTheConnectionIsBack)
{
    // A backend whose clients notice within seconds that their connection went silent.
    OwnBackend backend (OwnBackend::quickPings);
    ASSERT_TRUE (backend.isRunning());
    useTestBackend();
    Collaborator b ("bob");
    int asked = 0;
    b->setToken (b.user.token, b.user.userId);
    b.socket().setInvitationDialog ([&asked] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) {
        ++asked;
        answer (0);
    });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.socket().isShareSocketConnected(); }, collabWaitMs));

    // Only A's connections pass the proxy.
    DelayProxy proxy (backendUrl(), 0);
    ::setenv (ServerConfig::environmentOverride, proxy.getUrl().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();
    Collaborator a ("alice");
    befriend (a.user, b.user);
    a->setToken (a.user.token, a.user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareUserRegistered() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    proxy.holdOpenConnections();
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return asked > 0; }, collabWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.socket().getLiveShare().hasUnacknowledgedShare(); }, collabWaitMs));
    pumpMessages (1000); // a second copy, had one been shown, would be here by now
    EXPECT_EQ (asked, 1);
}

// The sync socket's frame is sized from the largest project the client is built for: a live share
// of it (500 tracks, 2000 clips, 200 patterns of 100 notes) fits the frame and its value count, and
// reaches the partner whole.
TEST_F (CollaborationTest, TheLargestProjectTheClientIsBuiltForIsSharedLiveWhole)
{
    Collaborator a ("alice"), b ("bob");
    befriend (a.user, b.user);
    a.open (createProject (a.user, uniqueName ("large")));
    a->deserializeProjectFromJson (makeLargeProject(), false);
    ASSERT_EQ (a.grid().clips.size(), 2000);
    b->setToken (b.user.token, b.user.userId);
    b.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareUserRegistered() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    const auto text = lumivard::json::toCompactText (a->getProjectDataForSharing());
    const auto values = lumivard::net::FrameLimits::countValues (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    EXPECT_LT (text.getNumBytesAsUTF8(), lumivard::net::FrameLimits::liveShareFrameBytes / 2) << "room to grow";
    EXPECT_LT (values, lumivard::net::FrameLimits::liveShareFrameValues / 3 * 2) << "room to grow";

    LogCapture log; // after the workspaces, which set their own logger
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    const auto patternsOnB = [&b] { return b.workspace.playlist().patternPanel.getNumPatterns(); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.grid().clips.size() == 2000 && patternsOnB() == 200; }, collabWaitMs))
        << b.grid().clips.size() << " clips, " << patternsOnB() << " patterns\n"
        << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (log.contains ("not sent"));
    EXPECT_EQ (b.clips(), a.clips());
    EXPECT_EQ (b.patterns(), a.patterns());
}
