/*
 * Plays mouse, keyboard and drop gestures on the playlist grid and compares the edits it reports
 * with exact payloads. The large table test runs each case in a fresh arrangement: set up clips,
 * clear the recorded actions, perform the gesture, unpack grouped reports into single edits,
 * compare them in order, then check the remaining state. The tests use a scale of 400 pixels per
 * bar and 45 pixels per track row, so most expected bars and tracks follow from the pointer
 * position. The smaller tests cover the editing lock, rubber band selection, opening a pattern,
 * delayed destruction and the loop end.
 */
#include "PlaylistTestSupport.h"
#include "support/TestAudio.h"

using namespace lumivard::test;

namespace
{
using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;

const auto left = juce::ModifierKeys::leftButtonModifier;
const auto command = juce::ModifierKeys::commandModifier;

// One edit a gesture has to report. The payload is written without ids, because those differ
// between runs and are checked separately.
struct Expected
{
    juce::String type;
    juce::var payload;
};

// act returns its expectations after the gesture instead of the table holding them up front,
// because some values, such as a new clip's random velocity, are known only then. check runs last,
// once the reports have been compared.
struct GestureCase
{
    const char* name;
    std::function<void (ArrangementFixture&)> setup;
    std::function<std::vector<Expected> (ArrangementFixture&)> act; // performs the gesture, returns the clip edits it must report
    std::function<void (ArrangementFixture&)> check;
    int reports = -1; // the reports those edits leave in: one per gesture (-1: one per edit)
};

// Writes audio at 8000 samples per second, so 3 seconds give the 24000 samples checked in the file
// drop case.
juce::File writeAudioFile (const juce::String& name, double seconds)
{
    auto file = temporaryHome().getChildFile ("grid-audio").getChildFile (name);
    writeWavFile (file, makeTestAudio (1, (int) (seconds * 8000)), 8000.0);
    return file;
}

juce::DragAndDropTarget::SourceDetails dropAt (const juce::String& description, juce::Point<int> position)
{
    // SourceDetails refers to the source component without owning it, so it is static and outlives
    // each drop.
    static juce::Component source;
    return { juce::var (description), &source, position };
}
} // namespace

TEST (PlaylistGrid, EveryGestureReportsItsEditActionWithTheExactPayload)
{
    const std::vector<GestureCase> cases {
        { "create on an empty cell: not snapped, a quarter bar, a random velocity",
          [] (ArrangementFixture&) {},
          [] (ArrangementFixture& f) {
              // x 399 divided by 400 gives bar 0.9975, which shows that the start is not snapped
              // to bar 1; y 100 lies in row 2.
              click (f.grid(), { 399, 2 * 45 + 10 });
              // The velocity is random, so its range is checked and the actual value is then
              // copied into the expected payload.
              auto* c = f.clip (0);
              EXPECT_GE (c->velocity, 80);
              EXPECT_LE (c->velocity, 126);
              return std::vector<Expected> { { "ADD_PLAYLIST_NOTE", withMember (clipObject (0, 2, 0.9975f, 0.25f, 60, c->velocity, "Default Pattern"), "isAudioPattern", false) } };
          },
          [] (ArrangementFixture& f) {
              EXPECT_EQ (f.clip (0)->getBounds(), juce::Rectangle<int> (399, 90, 100, 45));
              EXPECT_TRUE (f.clip (0)->isNewlyCreated);
          } },

        { "draw: one add at the release, with the length the drag set",
          [] (ArrangementFixture&) {},
          [] (ArrangementFixture& f) {
              // The press at x 400 and the release at x 1000 span 600 pixels, which is 1.5 bars.
              MouseGesture draw (f.grid(), { 400, 45 + 10 });
              EXPECT_EQ (f.actions.size(), 0u); // nothing leaves before the length is known
              draw.dragTo ({ 1000, 45 + 12 });
              draw.release();
              auto* c = f.clip (0);
              // Regression: the add left at the press with the initial quarter bar, and the drawn
              // length reached neither the undo record nor the collaborators.
              return std::vector<Expected> { { "ADD_PLAYLIST_NOTE", withMember (clipObject (0, 1, 1.0f, 1.5f, 60, c->velocity, "Default Pattern"), "isAudioPattern", false) } };
          },
          [] (ArrangementFixture& f) { EXPECT_EQ (f.clip (0)->getBounds(), juce::Rectangle<int> (400, 45, 600, 45)); } },

        { "draw while a collaborator's clip arrives: the drag shapes the drawn clip only",
          [] (ArrangementFixture&) {},
          [] (ArrangementFixture& f) {
              // The drawn clip has index 0. Once another clip is appended it is no longer the last
              // one, so a drag that took the last clip in the list would stretch the wrong one.
              MouseGesture draw (f.grid(), { 400, 10 });
              auto* remote = f.addClip (3, 0.0f, 1.0f, "Theirs"); // appended after the drawn clip
              draw.dragTo ({ 800, 10 });
              draw.release();
              EXPECT_FLOAT_EQ (remote->lengthBars, 1.0f);
              auto* c = f.clip (0);
              return std::vector<Expected> { { "ADD_PLAYLIST_NOTE", withMember (clipObject (0, 0, 1.0f, 1.0f, 60, c->velocity, "Default Pattern"), "isAudioPattern", false) } };
          },
          [] (ArrangementFixture& f) { EXPECT_FLOAT_EQ (f.clip (0)->lengthBars, 1.0f); } },

        { "a drawn clip that a loaded document replaced before the release is not reported",
          [] (ArrangementFixture&) {},
          [] (ArrangementFixture& f) {
              MouseGesture draw (f.grid(), { 400, 10 });
              // This removes the clip in the middle of the gesture, as loading a document would.
              // The drag and release that follow must cope with a clip that is no longer in the
              // grid.
              f.view.clearAllPlaylistNotes();
              draw.dragTo ({ 800, 10 });
              draw.release();
              return std::vector<Expected> {};
          },
          [] (ArrangementFixture& f) { EXPECT_TRUE (f.grid().clips.isEmpty()); } },

        { "create with a selected pattern: as long as its notes, with a preview",
          [] (ArrangementFixture& f) {
              // The last note ends at tick 1920 + 1920 = 3840, which is 2 bars of 1920 ticks. The
              // gap between the notes does not shorten the clip.
              f.pianoPattern ("Lead", { { 0, 480 }, { 1920, 1920 } });
              f.view.setSelectedPatternName ("Lead");
              // This clip takes index 0, so the created one has to report index 1.
              f.addClip (0, 0.0f, 1.0f, "Other");
          },
          [] (ArrangementFixture& f) {
              click (f.grid(), { 800, 45 * 4 + 1 });
              auto* c = f.clip (1);
              return std::vector<Expected> { { "ADD_PLAYLIST_NOTE", withMember (clipObject (1, 4, 2.0f, 2.0f, 60, c->velocity, "Lead"), "isAudioPattern", false) } };
          },
          [] (ArrangementFixture& f) { EXPECT_EQ (f.clip (1)->getPianoPattern(), f.patterns["Lead"].get()); } },

        { "move one clip: the row snaps, the start keeps pixel precision",
          [] (ArrangementFixture& f) { f.addClip (1, 1.0f, 1.0f, "A", 90); },
          [] (ArrangementFixture& f) {
              auto* c = f.clip (0);
              // The press is 10 pixels into the clip, and that offset is kept: the pointer at 611
              // puts the left edge at 601, which is bar 1.5025. Vertically the pointer at 165
              // falls in row 3, and the clip takes the whole row.
              MouseGesture drag (*c, { 410, 50 });
              drag.dragTo ({ 611, 3 * 45 + 30 });
              drag.release();
              return std::vector<Expected> { { "UPDATE_PLAYLIST_NOTE", withMember (clipObject (0, 3, 601.0f / 400.0f, 1.0f, 60, 90, "A"), "reverseData", clipObject (0, 1, 1.0f, 1.0f, 60, 90, "A")) } };
          },
          [] (ArrangementFixture& f) {
              EXPECT_EQ (f.clip (0)->getBounds(), juce::Rectangle<int> (601, 135, 400, 45));
              EXPECT_EQ (f.clip (0)->getState(), PlaylistNoteComponent::eSelected);
          } },

        { "move three selected clips: each reports its own old place",
          [] (ArrangementFixture& f) {
              f.addClip (0, 0.0f, 1.0f, "A");
              f.addClip (2, 2.0f, 1.0f, "B");
              f.addClip (4, 4.0f, 1.0f, "C");

              for (int i = 0; i < 3; ++i)
                  f.clip (i)->state = PlaylistNoteComponent::eSelected;
          },
          [] (ArrangementFixture& f) {
              MouseGesture drag (*f.clip (0), { 10, 10 }, juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier));
              drag.release(); // a shift press changes the velocity: nothing moves, nothing reported
              f.actions.clear();

              // The pointer moves by 400 and 90 pixels, so each selected clip shifts by one bar
              // and two rows from its own old place.
              MouseGesture move (*f.clip (0), { 10, 10 });
              move.dragTo ({ 410, 100 });
              move.release();
              // The order is part of the check: the clips moved along come first in list order and
              // the grabbed clip comes last. In the resize case the grabbed clip comes first.
              return std::vector<Expected> {
                  { "UPDATE_PLAYLIST_NOTE", withMember (clipObject (1, 4, 3.0f, 1.0f, 60, 100, "B"), "reverseData", clipObject (1, 2, 2.0f, 1.0f, 60, 100, "B")) },
                  { "UPDATE_PLAYLIST_NOTE", withMember (clipObject (2, 6, 5.0f, 1.0f, 60, 100, "C"), "reverseData", clipObject (2, 4, 4.0f, 1.0f, 60, 100, "C")) },
                  { "UPDATE_PLAYLIST_NOTE", withMember (clipObject (0, 2, 1.0f, 1.0f, 60, 100, "A"), "reverseData", clipObject (0, 0, 0.0f, 1.0f, 60, 100, "A")) },
              };
          },
          [] (ArrangementFixture& f) { EXPECT_EQ (f.clip (2)->getY(), 6 * 45); },
          1 },

        { "resize a group: the grabbed clip, then each clip resized along, is reported; no width of 20 pixels or less",
          [] (ArrangementFixture& f) {
              f.addClip (0, 0.0f, 1.0f, "A");
              f.addClip (1, 0.0f, 0.5f, "B");
              f.clip (0)->state = PlaylistNoteComponent::eSelected; // a press on a selected clip keeps the selection
              f.clip (1)->state = PlaylistNoteComponent::eSelected;
          },
          [] (ArrangementFixture& f) {
              // The clip is 400 pixels wide, so pressing at x 395 grabs its right edge and starts
              // a resize instead of a move.
              MouseGesture resize (*f.clip (0), { 395, 20 });
              resize.dragTo ({ 15, 20 }); // both would be narrower than 21 pixels: refused
              EXPECT_EQ (f.clip (0)->getWidth(), 400);
              EXPECT_EQ (f.clip (1)->getWidth(), 200);
              // The grabbed clip grows from 400 to 600, and the same 200 pixels are added to the
              // other clip's starting width of 200. The refused step in between must not affect
              // this sum.
              resize.dragTo ({ 600, 20 }); // the grabbed clip's new width is the pointer's x
              EXPECT_EQ (f.clip (1)->getWidth(), 400);
              resize.release();
              // Regression: the clip resized along was reported to nobody, so the collaborators
              // and the undo history kept its old length.
              return std::vector<Expected> { { "UPDATE_PLAYLIST_NOTE", withMember (clipObject (0, 0, 0.0f, 1.5f, 60, 100, "A"), "reverseData", clipObject (0, 0, 0.0f, 1.0f, 60, 100, "A")) },
                                             { "UPDATE_PLAYLIST_NOTE", withMember (clipObject (1, 1, 0.0f, 1.0f, 60, 100, "B"), "reverseData", clipObject (1, 1, 0.0f, 0.5f, 60, 100, "B")) } };
          },
          [] (ArrangementFixture& f) {
              // The length in bars has to follow the width in pixels: 400 pixels are 1 bar.
              EXPECT_FLOAT_EQ (f.clip (1)->lengthBars, 1.0f);
              // Regression: the other clip's captured width used to survive the gesture.
              EXPECT_EQ (f.clip (1)->startWidth, -1);
              EXPECT_FALSE (f.grid().resizePending);
          },
          1 },

        { "copy and paste twice: two copies one bar later",
          [] (ArrangementFixture& f) {
              f.addClip (3, 2.0f, 1.0f, "A", 70);
              f.addClip (5, 0.5f, 0.5f, "B", 71);
              f.clip (0)->state = PlaylistNoteComponent::eSelected;
              f.clip (1)->state = PlaylistNoteComponent::eSelected;
          },
          [] (ArrangementFixture& f) {
              // A paste is placed relative to the copied clips, not to the previous paste, so both
              // pastes of "A" from bar 2 land on bar 3 and lie on top of each other. Each paste is
              // one report with two edits, hence 2 reports for 4 edits.
              EXPECT_TRUE (f.grid().keyPressed (key ('C', command)));
              EXPECT_TRUE (f.grid().keyPressed (key ('V', command)));
              EXPECT_TRUE (f.grid().keyPressed (key ('V', command)));
              return std::vector<Expected> {
                  { "ADD_PLAYLIST_NOTE", withMember (clipObject (2, 3, 3.0f, 1.0f, 60, 70, "A"), "isAudioPattern", false) },
                  { "ADD_PLAYLIST_NOTE", withMember (clipObject (3, 5, 1.5f, 0.5f, 60, 71, "B"), "isAudioPattern", false) },
                  { "ADD_PLAYLIST_NOTE", withMember (clipObject (4, 3, 3.0f, 1.0f, 60, 70, "A"), "isAudioPattern", false) },
                  { "ADD_PLAYLIST_NOTE", withMember (clipObject (5, 5, 1.5f, 0.5f, 60, 71, "B"), "isAudioPattern", false) },
              };
          },
          [] (ArrangementFixture& f) {
              EXPECT_EQ (f.grid().clips.size(), 6);
              // A paste moves the selection to the new clips, so the originals are no longer
              // selected.
              EXPECT_EQ (f.clip (0)->getState(), PlaylistNoteComponent::eNone);
              EXPECT_EQ (f.clip (5)->getState(), PlaylistNoteComponent::eSelected);
          },
          2 },

        { "stamp: after a clip was pressed, a press on an empty cell pastes it there",
          [] (ArrangementFixture& f) {
              f.pianoPattern ("Bass", { { 0, 960 } });
              f.addClip (0, 0.0f, 0.75f, "Bass", 77);
          },
          [] (ArrangementFixture& f) {
              // The press alone turns the clip into the stamp. The recorded actions are cleared
              // afterwards, so only the paste is compared.
              MouseGesture press (*f.clip (0), { 10, 10 }, juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier));
              press.release();
              f.actions.clear();
              // x 1000 is bar 2.5 and y 320 lies in row 7. The new clip takes length 0.75 and
              // velocity 77 from the stamp, where a plain create would give a quarter bar and a
              // random velocity.
              click (f.grid(), { 1000, 7 * 45 + 5 });
              return std::vector<Expected> { { "ADD_PLAYLIST_NOTE", withMember (clipObject (1, 7, 2.5f, 0.75f, 60, 77, "Bass"), "isAudioPattern", false) } };
          },
          [] (ArrangementFixture& f) {
              EXPECT_EQ (f.clip (1)->getPianoPattern(), f.patterns["Bass"].get());
              EXPECT_TRUE (Grid::hasClipboardStamp());
          } },

        { "delete by key, by a middle press and by a quick right click; a slow right click keeps the clip",
          [] (ArrangementFixture& f) {
              f.addClip (0, 0.0f, 1.0f, "A");
              f.addClip (1, 1.0f, 1.0f, "B");
              f.addClip (2, 2.0f, 1.0f, "C");
              f.addClip (3, 3.0f, 1.0f, "D");
              f.clip (1)->state = PlaylistNoteComponent::eSelected;
          },
          [] (ArrangementFixture& f) {
              // Only "B" is selected. Once it is gone the list is A, C, D, so index 2 in the next
              // line is "D", and its payload reports index 2 although it was added as the fourth
              // clip.
              EXPECT_TRUE (f.grid().keyPressed (key (juce::KeyPress::deleteKey)));
              MouseGesture middle (*f.clip (2), { 1210, 100 }, juce::ModifierKeys::middleButtonModifier);
              middle.release();
              // Despite its name this points to clip "A", the first in the list. It stays valid
              // through the slow click, because that click does not delete.
              auto* d = f.clip (0);
              MouseGesture slow (*d, { 10, 10 }, juce::ModifierKeys::rightButtonModifier);
              // Moving the recorded press time back makes the release look late, so the test needs
              // no real waiting.
              d->rightClickTime -= 300;
              slow.release();
              MouseGesture quick (*d, { 10, 10 }, juce::ModifierKeys::rightButtonModifier);
              quick.release();
              return std::vector<Expected> {
                  { "DELETE_PLAYLIST_NOTE", withMember (clipObject (1, 1, 1.0f, 1.0f, 60, 100, "B"), "isAudioPattern", false) },
                  { "DELETE_PLAYLIST_NOTE", withMember (clipObject (2, 3, 3.0f, 1.0f, 60, 100, "D"), "isAudioPattern", false) },
                  { "DELETE_PLAYLIST_NOTE", withMember (clipObject (0, 0, 0.0f, 1.0f, 60, 100, "A"), "isAudioPattern", false) },
              };
          },
          [] (ArrangementFixture& f) {
              ASSERT_EQ (f.grid().clips.size(), 1);
              EXPECT_EQ (f.clip (0)->patternName, "C");
          } },

        { "drop a pattern name: a clip as long as the pattern",
          [] (ArrangementFixture& f) { f.pianoPattern ("Keys", { { 0, 3840 } }); },
          [] (ArrangementFixture& f) {
              // x 600 is bar 1.5 and y 408 lies in row 9. The length of 2 bars comes from the
              // pattern's 3840 ticks.
              f.grid().itemDropped (dropAt ("Keys", { 600, 45 * 9 + 3 }));
              auto* c = f.clip (0);
              return std::vector<Expected> { { "ADD_PLAYLIST_NOTE", withMember (clipObject (0, 9, 1.5f, 2.0f, 60, c->velocity, "Keys"), "isAudioPattern", false) } };
          },
          [] (ArrangementFixture& f) { EXPECT_FALSE (f.grid().isDragOver); } },

        { "drop audio files: consecutive tracks, two seconds per bar, other files skipped",
          [] (ArrangementFixture&) {},
          [] (ArrangementFixture& f) {
              // At two seconds per bar, 3 seconds give 1.5 bars. 0.2 seconds would give 0.1 bar,
              // which is raised to the least length of 0.25.
              const auto three = writeAudioFile ("three.wav", 3.0);
              const auto short_ = writeAudioFile ("short.wav", 0.2);
              auto text = temporaryHome().getChildFile ("grid-audio/notes.txt");
              text.replaceWithText ("x");
              // The text file sits between the two audio files to show that a skipped file uses up
              // no track: the second audio file still lands on track 3, right after track 2.
              f.grid().filesDropped ({ three.getFullPathName(), text.getFullPathName(), short_.getFullPathName() }, 200, 45 * 2 + 1);
              return std::vector<Expected> {
                  { "ADD_PLAYLIST_NOTE", withMember (clipObject (0, 2, 0.5f, 1.5f, 60, 100, "three"), "isAudioPattern", true) },
                  { "ADD_PLAYLIST_NOTE", withMember (clipObject (1, 3, 0.5f, 0.25f, 60, 100, "short"), "isAudioPattern", true) },
              };
          },
          [] (ArrangementFixture& f) {
              ASSERT_NE (f.clip (0)->getAudioPattern(), nullptr);
              EXPECT_TRUE (f.clip (0)->isAudioClip());
              EXPECT_EQ (f.clip (0)->getAudioPattern()->getAudioBuffer()->getNumSamples(), 24000);
          },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArrangementFixture f;
        c.setup (f);
        // Anything the setup caused must not count as part of the gesture.
        f.actions.clear();
        const auto expected = c.act (f);

        // Regression: a gesture on several clips reported each clip alone, and so left one undo
        // record, one modified mark and one activity entry per clip.
        EXPECT_EQ (f.actions.size(), c.reports >= 0 ? (size_t) c.reports : expected.size());
        std::vector<std::pair<juce::String, juce::var>> edits;

        // membersOf splits a grouped report into its single edits, so a group and a lone edit can
        // be compared with the same list of expectations.
        for (const auto& [type, payload] : f.actions.actions)
            for (auto& member : ClipEditReporter::membersOf (type, payload))
                edits.push_back (std::move (member));

        // The loop below indexes both lists together, so unequal sizes have to end the test here.
        ASSERT_EQ (edits.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (edits[i].first, expected[i].type) << "action " << i;

            // Every payload names its clip by id, before and after alike; the rest is exact.
            const auto& payload = edits[i].second;
            // An edit and its reverseData must name the same clip; otherwise an undo would change
            // another clip than the edit did.
            const auto clipId = payload["clipId"].toString();
            EXPECT_EQ (clipId.length(), 32) << "action " << i;

            if (payload.hasProperty ("reverseData"))
            {
                EXPECT_EQ (payload["reverseData"]["clipId"].toString(), clipId) << "action " << i;
            }

            EXPECT_EQ (oneLine (withoutIds (payload)), oneLine (expected[i].payload)) << "action " << i;
        }

        c.check (f);
        // Removed clips are destroyed later by the message loop, so it gets time to run while the
        // fixture still exists.
        pumpMessages (20);
    }
}

TEST (PlaylistGrid, EditingLockStopsEveryEditButSelectionAndCopy)
{
    ArrangementFixture f;
    f.addClip (0, 0.0f, 1.0f, "A");
    // Locking after the clip was added checks that the lock reaches clips already in the grid, not
    // only new ones.
    f.view.setDisableEditing (true);
    EXPECT_TRUE (f.clip (0)->disableEditing);
    f.actions.clear();

    click (f.grid(), { 1000, 200 });
    EXPECT_TRUE (f.grid().keyPressed (key ('A', command)));
    EXPECT_EQ (f.clip (0)->getState(), PlaylistNoteComponent::eSelected);
    EXPECT_TRUE (f.grid().keyPressed (key ('C', command)));
    EXPECT_EQ (Grid::getClipboard().size(), 1u);
    // The key is still reported as handled although nothing is pasted, so callers cannot tell from
    // the result whether an edit took place.
    EXPECT_TRUE (f.grid().keyPressed (key ('V', command)));
    EXPECT_TRUE (f.grid().keyPressed (key (juce::KeyPress::backspaceKey)));
    f.grid().itemDropped (dropAt ("A", { 500, 100 }));
    MouseGesture drag (*f.clip (0), { 10, 10 });
    drag.dragTo ({ 500, 300 });
    drag.release();

    // One check covers several attempts: the click, the paste and the drop would have added clips,
    // and the backspace would have removed the selected one.
    EXPECT_EQ (f.grid().clips.size(), 1);
    EXPECT_EQ (f.clip (0)->getX(), 0);
    EXPECT_EQ (f.actions.size(), 0u);
}

TEST (PlaylistGrid, RubberBandAddsToTheSelectionOnlyBeyondFivePixels)
{
    ArrangementFixture f;
    f.addClip (0, 0.0f, 1.0f, "A");
    f.addClip (1, 0.0f, 1.0f, "B");
    f.addClip (5, 0.0f, 1.0f, "C");
    f.clip (2)->state = PlaylistNoteComponent::eSelected;
    const auto right = juce::ModifierKeys::rightButtonModifier;

    // The pointer moves exactly 5 pixels in both directions, which is not yet beyond the
    // threshold, so the band selects nothing although it lies over a clip.
    MouseGesture tiny (f.grid(), { 100, 20 }, right);
    tiny.dragTo ({ 105, 25 });
    tiny.release();
    EXPECT_EQ (f.clip (0)->getState(), PlaylistNoteComponent::eNone);

    // 6 pixels in one direction are enough, even with only 1 in the other. The band stays within
    // row 0, so it reaches the first clip but not the second, and the third keeps its earlier
    // selection.
    MouseGesture thin (f.grid(), { 100, 20 }, right);
    thin.dragTo ({ 106, 21 });
    thin.release();
    EXPECT_EQ (f.clip (0)->getState(), PlaylistNoteComponent::eSelected);
    EXPECT_EQ (f.clip (1)->getState(), PlaylistNoteComponent::eNone);
    EXPECT_EQ (f.clip (2)->getState(), PlaylistNoteComponent::eSelected);
}

TEST (PlaylistGrid, ClickingAPianoClipOpensItsPatternButNotAfterADrag)
{
    ArrangementFixture f;
    f.addClip (0, 0.0f, 1.0f, "Lead");
    juce::StringArray opened;
    // The callback runs for a single click on a piano clip, whatever its name suggests.
    f.view.onNoteDoubleClicked = [&] (const juce::String& name) { opened.add (name); };

    click (*f.clip (0), { 50, 20 });
    MouseGesture drag (*f.clip (0), { 50, 20 });
    // Moving by 10 pixels makes this a drag, so the release must not open the pattern a second
    // time.
    drag.dragTo ({ 60, 20 });
    drag.release();
    EXPECT_EQ (opened, juce::StringArray ("Lead"));
}

TEST (PlaylistGrid, ADeletedClipIsDestroyedOnlyAfterItsOwnHandler)
{
    ArrangementFixture f;
    f.addClip (0, 0.0f, 1.0f, "A");
    // A SafePointer turns null when its component is deleted, so the test can watch the clip's
    // lifetime without touching freed memory.
    juce::Component::SafePointer<PlaylistNoteComponent> clip (f.clip (0));

    // The press itself removes the clip from the list. Deleting the component at once would
    // destroy an object whose mouse handler is still running, so that step is left to the message
    // loop.
    MouseGesture middle (*clip, { 10, 10 }, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ (f.grid().clips.size(), 0);
    ASSERT_NE (clip, nullptr); // still alive while its mouse handling goes on
    middle.release();
    EXPECT_EQ (f.actions.size(), 1u);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return clip == nullptr; }, 2000));
}

TEST (PlaylistGrid, LoopEndFollowsTheClipsAndTheViewGrows)
{
    ArrangementFixture f;
    std::vector<double> reported;
    f.view.setOnLoopEndTimeChanged ([&] (double bars) { reported.push_back (bars); });

    f.addClip (0, 18.0f, 2.6f, "A");
    // The loop end is recalculated only by this call; adding or changing a clip directly, as the
    // test does, leaves it as it was.
    f.view.updateLoopEndTime();
    // The last clip ends at bar 18 + 2.6 = 20.6, beyond the 17 bars of an empty arrangement.
    EXPECT_NEAR (f.view.getLoopEndTime(), 20.6, 1e-5);
    EXPECT_EQ (f.view.getTotalBars(), 20);
    ASSERT_EQ (reported.size(), 1u);

    // The end moves by only 0.05 bar. The view takes the new value, but the timeline keeps 20.6
    // and the callback stays silent, so listeners are not called for such a small change.
    f.clip (0)->lengthBars = 2.65f;
    f.view.updateLoopEndTime();
    EXPECT_NEAR (f.view.getLoopEndTime(), 20.65, 1e-5);
    EXPECT_NEAR (f.view.timeline.loopEndTime, 20.6, 1e-5);
    EXPECT_EQ (reported.size(), 1u);

    f.grid().removeClip (f.clip (0));
    f.view.updateLoopEndTime();
    // Without clips the loop end returns to 17, a change large enough to be reported. The total of
    // 20 bars stays: the view grows with the clips but does not shrink again.
    EXPECT_EQ (f.view.getLoopEndTime(), 17.0);
    EXPECT_EQ (f.view.getTotalBars(), 20);
    EXPECT_EQ (reported.size(), 2u);
}
