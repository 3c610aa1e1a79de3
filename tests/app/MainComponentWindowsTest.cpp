/*
 * Drives the main component through a test workspace, without a user, and checks the windows it
 * opens: piano roll, detached timeline, plugin chains and small dialogs. Notes go from a pattern
 * into the piano roll's editor and return to the pattern when the window closes or opens another
 * pattern, and the tests compare stored notes, clip lengths, undo steps and the unsaved flag
 * around that trip. Other tests feed clip actions into the undo history and activity log, or start
 * playback and count the clips handed over. Closing a window or clicking a button takes effect
 * through the message loop, so the tests pump messages before they check the result.
 */
#include "app/MainComponent.h"
#include "app/StatusBar.h"
#include "app/TimelineWindow.h"
#include "app/TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginManager.h"
#include "audio/effects/ui/PluginChainManagerDialog.h"
#include "collab/MultiCursorComponent.h"
#include "collab/UndoRedoManager.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/automation/TempoMap.h"
#include "plugins/VSTPluginChainDialog.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
using Workspace = TestWorkspace;

// The note starts at tick 0 and lasts 480 ticks. The tempo test places bar 1 at tick 1920, so this
// is a quarter of a bar, which is why callers store it with a length of 0.25f. Only the pitch
// varies, so a test can tell by pitch whose notes ended up in a pattern.
PRESequence oneNote (int pitch)
{
    PRESequence sequence;
    sequence.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) pitch, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    return sequence;
}

// Gives null both when nothing is modal and when the modal component is not a dialog window, so
// callers assert on it before they read its name.
juce::DialogWindow* modalDialog()
{
    return dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Does nothing but pump messages when no dialog is modal, so it may be called without a check
// first.
void closeModal()
{
    if (auto* window = modalDialog())
        window->exitModalState (0);

    // exitModalState only ends the modal state; JUCE delivers the rest of the dismissal through
    // the message queue. Without this pump the next modalDialog() call could meet leftovers of the
    // old window.
    pumpMessages (50);
}
} // namespace

TEST (MainComponentWindows, PianoRollHandsNotesBackToItsOwnPatternAndIsDeleted)
{
    Workspace w;
    auto& panel = w.playlist().patternPanel;
    panel.addPattern ("Bass");
    // Bass gets its own note (40) before any window opens, so that a mix-up with the 72 entered
    // for Pattern1 below would show.
    w.playlist().savePianoNotesForPattern ("Bass", oneNote (40), 0.25f);

    w->showPianoRollWindow ("Pattern1");
    auto* first = w->getPianoRollWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Piano Roll Editor - Pattern1");
    EXPECT_TRUE (first->getEditor().getSequence().notes.empty());
    // This changes the editor only; the note reaches Pattern1 when the window gives way to the one
    // for Bass.
    first->getEditor().loadSequence (oneNote (72));

    // Opening Bass writes Pattern1's notes back into Pattern1 and replaces the window.
    w->showPianoRollWindow ("Bass");
    ASSERT_NE (w->getPianoRollWindow(), nullptr);
    EXPECT_EQ (w->getPianoRollWindow()->getName(), "Piano Roll Editor - Bass");
    // One note means that Bass shows its stored note alone, and that Pattern1's 72 did not travel
    // along into the new editor.
    EXPECT_EQ (w->getPianoRollWindow()->getEditor().getSequence().notes.size(), 1u);
    // The size is asserted first because the next line indexes element 0, which is undefined on an
    // empty vector.
    ASSERT_EQ (w.playlist().loadPianoNotesForPattern ("Pattern1").notes.size(), 1u);
    EXPECT_EQ (w.playlist().loadPianoNotesForPattern ("Pattern1").notes[0].note, 72);

    // Closing hands the notes back and deletes the window (it was kept hidden before).
    w->getPianoRollWindow()->getEditor().loadSequence (oneNote (45));
    w->getPianoRollWindow()->closeButtonPressed();
    // The window goes away some time after the close call, so the loop runs until the main
    // component no longer reports one. The stored notes are read after that.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getPianoRollWindow() == nullptr; }));
    EXPECT_EQ (w.playlist().loadPianoNotesForPattern ("Bass").notes[0].note, 45);
    EXPECT_TRUE (w->hasUnsavedChanges());

    // Without a name the selected pattern opens.
    panel.getListBox().selectRow (0);
    w->showPianoRollWindow ({});
    ASSERT_NE (w->getPianoRollWindow(), nullptr);
    // The expected title is built from the current selection, so the test does not depend on which
    // pattern row 0 holds.
    EXPECT_EQ (w->getPianoRollWindow()->getName(), "Piano Roll Editor - " + w.playlist().getCurrentSelectedPatternName());
}

// Fault: the piano roll's offer to keep the notes of a pattern no longer in the project, answered
// after another project was opened, added them to that project. The answer is refused there, and
// the status bar says so.
TEST (MainComponentWindows, NotesOfferedBackAreNotKeptInAProjectOpenedSince)
{
    Workspace w;
    // Taken before Lead is added, so loading this snapshot later removes the pattern while its
    // piano roll is still open.
    const auto withoutLead = w->serializeProjectToJson();
    w.playlist().patternPanel.addPattern ("Lead");
    w->showPianoRollWindow ("Lead");
    ASSERT_NE (w->getPianoRollWindow(), nullptr);
    w->getPianoRollWindow()->getEditor().loadSequence (oneNote (60));

    // A live update of the project without the pattern; the window keeps its notes, and closing
    // it offers them back.
    w->deserializeProjectFromJson (withoutLead, true);
    ASSERT_EQ (w.playlist().patternPanel.getPatternByName ("Lead"), nullptr);
    w->getPianoRollWindow()->closeButtonPressed();
    // The workspace records questions instead of showing them, which lets the test leave this one
    // unanswered while it opens another project.
    ASSERT_EQ (w.dialogs->questions.size(), 1u);
    ASSERT_EQ (w.dialogs->questions.front().title, "Piano Roll Notes");

    // The order matters: the new project must be open before the answer arrives, or the notes
    // would still belong to the current project and could rightly be kept.
    w->showNewProjectDialog();
    w.dialogs->answerPrompt (1, "Fresh");
    ASSERT_EQ (w->getCurrentProjectName(), "Fresh");
    w.dialogs->answerQuestion (1); // "Keep as New Pattern"

    EXPECT_EQ (w.playlist().patternPanel.getPatternByName ("Lead"), nullptr);
    // A refused answer must leave no trace, neither a new pattern nor an unsaved mark on the fresh
    // project.
    EXPECT_FALSE (w->hasUnsavedChanges());
    EXPECT_EQ (w->getStatusBar()->getNoticeText(), "The piano roll's notes were not kept: another project was opened since");
}

// Fault: a double-click on a pattern's clip and a close of its piano roll without a change marked
// the project modified and cut the pattern's clips to the length of its notes, so a clip longer
// than its notes shrank. An unchanged piano roll closes without a change; one whose notes changed
// keeps the clips' lengths and lengthens only a clip that its notes now run past.
TEST (MainComponentWindows, APianoRollClosedUnchangedChangesNothingAndItsEditsNeverShortenAClip)
{
    Workspace w;
    w->setToken ("token", "u1"); // the edits are recorded for undo
    w.playlist().savePianoNotesForPattern ("Pattern1", oneNote (60), 0.25f);
    auto& grid = w.playlist().playlistPianoRoll.grid;
    grid.handlePatternDrop ("Pattern1", 0, 1.0f);
    ASSERT_EQ (grid.clips.size(), 1);
    auto* clip = grid.clips[0];

    // The user drags the clip's right edge out by two bars.
    clip->onLengthChanged (clip, -2 * grid.getPixelsPerBar());
    // Both calls finish the drag: the first completes the resize and the second ends the gesture.
    // The length is read after them, as it is the baseline for the checks below.
    grid.noteCompResizeComplete (clip);
    grid.resizeGestureEnded (clip);
    const auto length = clip->lengthBars;
    // At least two bars are needed for the first edit below: a note at bar 1 lasting a quarter bar
    // ends at 1.25, which must lie inside the clip.
    ASSERT_GE (length, 2.0f);

    const auto* pattern = w.playlist().patternPanel.getPatternByName ("Pattern1");
    auto& history = *w->getUndoRedoManager();
    // Clears the unsaved mark left by the setup, so that a later mark can only come from the piano
    // roll.
    w->markProjectAsSaved();
    // The drop and the resize may have recorded steps of their own, so the checks compare against
    // this count and not against zero.
    const auto steps = history.getUndoStackSize ("u1");

    // Opens the pattern by two clicks on its clip, runs the edit on the open note grid, then
    // closes the window and waits until it is gone. A failed ASSERT in here returns from the
    // lambda only, so the expectations after the call still run.
    const auto openAndClose = [&] (std::function<void (NoteGridComponent&)> edit) {
        click (*clip, clip->getPosition() + juce::Point<int> (10, 10));
        click (*clip, clip->getPosition() + juce::Point<int> (10, 10));
        auto* window = w->getPianoRollWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (window->getName(), "Piano Roll Editor - Pattern1");
        edit (window->getEditor().getNoteGrid());
        window->closeButtonPressed();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getPianoRollWindow() == nullptr; }));
    };

    // Builds an edit for openAndClose. The inner lambda copies bar because it runs after this
    // outer call has returned. Bars count from the start of the pattern, so the clip's own place
    // at bar 1 in the playlist plays no part.
    const auto addNoteAtBar = [] (float bar) {
        return [bar] (NoteGridComponent& notes) {
            const juce::Point<int> at ((int) (bar * notes.getPixelsPerBar()), 200);
            // Press and release at the same point make a plain click, with no drag that could
            // change the new note's length.
            notes.mouseDown (localEvent (notes, at, juce::ModifierKeys::leftButtonModifier));
            notes.mouseUp (localEvent (notes, at, juce::ModifierKeys::leftButtonModifier));
        };
    };

    openAndClose ([] (NoteGridComponent&) {});
    EXPECT_FALSE (w->hasUnsavedChanges());
    EXPECT_EQ (clip->lengthBars, length);
    EXPECT_EQ (history.getUndoStackSize ("u1"), steps);
    EXPECT_EQ (pattern->notes.size(), 1u);

    // A note added inside the clip: one undo step, the clip as long as the user made it.
    openAndClose (addNoteAtBar (1.0f));
    EXPECT_TRUE (w->hasUnsavedChanges());
    EXPECT_EQ (pattern->notes.size(), 2u);
    EXPECT_EQ (clip->lengthBars, length);
    EXPECT_EQ (history.getUndoStackSize ("u1"), steps + 1);

    // A note that starts half a bar past the clip's end: the clip grows to the note's end.
    openAndClose (addNoteAtBar (length + 0.5f));
    EXPECT_EQ (pattern->notes.size(), 3u);
    // The note starts at length + 0.5 and lasts a quarter bar, so it ends at length + 0.75. With a
    // clip of 3 bars that would be a start at 3.5 and a new length of 3.75.
    EXPECT_FLOAT_EQ (clip->lengthBars, length + 0.75f);
    // The note and the longer clip count as one step together: two edits so far, two steps above
    // the baseline.
    EXPECT_EQ (history.getUndoStackSize ("u1"), steps + 2);
}

TEST (MainComponentWindows, PianoRollPreviewPlaysAtTheProjectsTempo)
{
    // Logs into a vector owned by the test, because the editor takes ownership of the sink and the
    // test keeps no pointer to it.
    struct CountingSink : public MidiMessageSink
    {
        explicit CountingSink (std::vector<int>& log) : notesOn (log) {}

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            // JUCE treats a note-on with velocity 0 as a note-off, so such messages are not
            // logged.
            if (message.isNoteOn())
                notesOn.push_back (message.getNoteNumber());
        }

        std::vector<int>& notesOn;
    };

    Workspace w;
    ASSERT_NE (w->getTempoMap(), nullptr);
    w->getTempoMap()->setDefaultTempo (60.0);
    PRESequence notes;
    notes.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    // Starts at tick 1920, the first tick of bar 1, and ends at 2400. That is 1.25 bars, the
    // length stored with the pattern below.
    notes.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 64, (juce::uint8) 100, 1920u, 480u, NoteModel::Flags());
    w.playlist().savePianoNotesForPattern ("Pattern1", notes, 1.25f);

    w->showPianoRollWindow ("Pattern1");
    ASSERT_NE (w->getPianoRollWindow(), nullptr);
    auto& editor = w->getPianoRollWindow()->getEditor();
    double clock = 0.0;
    std::vector<int> notesOn;
    // Replaces real time with a variable in milliseconds, so playback advances only when the test
    // sets it.
    editor.setClock ([&clock] { return clock; });
    editor.setMidiOutput (std::make_unique<CountingSink> (notesOn));

    // At 60 BPM bar 1 of the pattern is 4 s in, twice as late as the 2 s of 120 BPM.
    editor.play();
    // Four beats of one second each at 60 BPM.
    EXPECT_DOUBLE_EQ (editor.getSecondsPerBar(), 4.0);

    // Each row gives a time and all notes started up to then, since the log is never cleared; a
    // note started twice would show as an extra entry. At 2000 ms the second note would already
    // sound at 120 BPM. The rows at 3990 and 4000 ms pin the boundary: the note is due exactly at
    // the start of its bar.
    for (const auto& [ms, expected] : std::vector<std::pair<double, std::vector<int>>> { { 0.0, { 60 } }, { 2000.0, { 60 } }, { 3990.0, { 60 } }, { 4000.0, { 60, 64 } } })
    {
        clock = ms;
        // Called by hand in place of the timer, so each tick sees exactly the clock value set
        // above.
        editor.timerCallback();
        EXPECT_EQ (notesOn, expected) << ms;
        // The overlay counts in bars: 2000 ms of a 4000 ms bar is 0.5.
        EXPECT_NEAR (editor.getOverlay().currentTime, ms / 4000.0, 1e-9) << ms;
    }

    editor.stop();
    // The tempo changes between stop and play, so the check after it shows that a new start picks
    // up the project's current tempo.
    w->getTempoMap()->setDefaultTempo (120.0);
    editor.play();
    EXPECT_DOUBLE_EQ (editor.getSecondsPerBar(), 2.0);
    editor.stop();
    // notesOn is declared after the workspace and so destroyed before it. The sink refers to that
    // vector and has to be taken out of the editor first.
    editor.setMidiOutput (nullptr);
}

TEST (MainComponentWindows, PianoRollFollowsTheLockAndTheUndoHistory)
{
    Workspace w;

    // Without a user id the note grid reports nothing to the history.
    w->showPianoRollWindow ("Pattern1");
    EXPECT_FALSE ((bool) w->getPianoRollWindow()->getEditor().getNoteGrid().onUndoableAction);

    w->setToken ({}, "u1");
    w->setEditingLocked (true, "You don't have permission to edit this project");
    // Pattern1 is shown again because the user id came after the first window. Only now does the
    // grid get its callback, and the editor reference is fetched after this call for the same
    // reason.
    w->showPianoRollWindow ("Pattern1");
    auto& editor = w->getPianoRollWindow()->getEditor();
    EXPECT_TRUE (editor.isEditingDisabled());
    ASSERT_TRUE ((bool) editor.getNoteGrid().onUndoableAction);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("reverseData", juce::var (new juce::DynamicObject()));
    // Calls the callback directly, so the edit lock on the editor does not come into play; what is
    // checked is the way from the grid to the history of user u1.
    editor.getNoteGrid().onUndoableAction ("UPDATE_NOTE", juce::var (payload));
    EXPECT_EQ (w->getUndoRedoManager()->getUndoStackSize ("u1"), 1);
    EXPECT_TRUE (w->getUndoRedoManager()->getLastAction ("u1")->reverseData.getDynamicObject() != nullptr);

    // The window stays open here: releasing the lock has to reach an editor that is already
    // showing.
    w->setEditingLocked (false, {});
    EXPECT_FALSE (editor.isEditingDisabled());
}

TEST (MainComponentWindows, ClipEditsAreRecordedAndLoggedWithTheirDescriptions)
{
    Workspace w;
    w->setToken ("token", "u1");

    // Tracks count from 0 in the payload and from 1 in the log, so track 1 reads "track 2". Bars
    // are written as they are, with 4.0 shortened to "4". The returned var shares ownership of the
    // object.
    auto clip = [] (int track, double start, double length, const char* name) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("index", 0);
        o->setProperty ("track", track);
        o->setProperty ("startBar", start);
        o->setProperty ("lengthBars", length);
        o->setProperty ("noteNumber", 60);
        o->setProperty ("velocity", 100);
        o->setProperty ("patternName", name);
        return juce::var (o);
    };

    // An update carries the new state at the top level and the old one under "reverseData"; the
    // description comes from comparing the two. Copying a var shares its object, so the property
    // lands on the object passed in.
    auto update = [&clip] (juce::var now, juce::var before) {
        now.getDynamicObject()->setProperty ("reverseData", before);
        return now;
    };

    struct Case
    {
        juce::String type;
        juce::var payload;
        juce::String description; // empty: no entry
    };

    // The updates cover a new bar, a new track with a new bar, and a new length. A shift from 4.0
    // to 4.0005 is too small to count as a move and gets no entry, while a payload that is not an
    // object falls back to a general text.
    const Case cases[] = {
        { "ADD_PLAYLIST_NOTE", clip (1, 4.0, 4.0, "Bass"), "Added pattern 'Bass' to track 2 at bar 4" },
        { "ADD_PLAYLIST_NOTE", clip (0, 2.5, 1.0, ""), "Added pattern to track 1 at bar 2.5" },
        { "DELETE_PLAYLIST_NOTE", clip (2, 0.0, 1.0, "Kick"), "Removed pattern 'Kick' from track 3" },
        { "UPDATE_PLAYLIST_NOTE", update (clip (1, 6.5, 4.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "Moved pattern 'Bass' to bar 6.5" },
        { "UPDATE_PLAYLIST_NOTE", update (clip (3, 6.5, 4.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "Moved pattern 'Bass' to track 4 at bar 6.5" },
        { "UPDATE_PLAYLIST_NOTE", update (clip (1, 4.0, 8.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "Resized pattern 'Bass' from 4 to 8 bars" },
        { "UPDATE_PLAYLIST_NOTE", update (clip (1, 4.0005, 4.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "" },
        { "UPDATE_PLAYLIST_NOTE", juce::var ("not an object"), "Updated pattern in playlist" },
    };

    for (const auto& c : cases)
    {
        // Entries pile up over the loop, so each case is measured against the count just before
        // it.
        const auto before = w->getPendingActivities().size();
        w->handleClipAction (c.type, c.payload);
        const auto& pending = w->getPendingActivities();

        if (c.description.isEmpty())
        {
            EXPECT_EQ (pending.size(), before) << c.type;
        }
        else
        {
            ASSERT_EQ (pending.size(), before + 1) << c.description;
            EXPECT_EQ (pending.getLast()["description"].toString(), c.description);
        }
    }

    // The record of a move carries the old place only as reverse data.
    const auto* last = w->getUndoRedoManager()->getLastAction ("u1");
    ASSERT_NE (last, nullptr);
    // The history takes every case, also the tiny shift that the log leaves out, so its size is
    // the full number of cases.
    EXPECT_EQ (w->getUndoRedoManager()->getUndoStackSize ("u1"), (int) std::size (cases));
    const auto* move = w->getUndoRedoManager()->getLastAction ("u1");
    EXPECT_EQ (move->actionType, "UPDATE_PLAYLIST_NOTE");
}

TEST (MainComponentWindows, EachStartPlaysTheArrangementAsItIsThen)
{
    Workspace w;
    w.playlist().savePianoNotesForPattern ("Pattern1", oneNote (60), 0.25f);
    auto& grid = w.playlist().playlistPianoRoll.grid;
    grid.handlePatternDrop ("Pattern1", 0, 0.0f);

    auto& bar = *w->getTopBar();
    bar.getPlayButton().triggerClick();
    // triggerClick posts the click as a message, so nothing has started until the queue runs. The
    // same holds for the pause and stop clicks below.
    pumpMessages (20);
    EXPECT_EQ (w->getAudioPlaybackManager()->getNumPianoClips(), 1);
    bar.getPauseButton().triggerClick();
    pumpMessages (20);

    grid.handlePatternDrop ("Pattern1", 1, 2.0f);
    EXPECT_EQ (w->getAudioPlaybackManager()->getNumPianoClips(), 1); // heard only after the next start
    bar.getPlayButton().triggerClick();
    pumpMessages (20);
    // The clip dropped during the pause is included now, which shows that a start gathers the
    // clips anew and does not resume with the old set.
    EXPECT_EQ (w->getAudioPlaybackManager()->getNumPianoClips(), 2);

    bar.getStopButton().triggerClick();
    pumpMessages (20);
    // Stop takes both the audio position and the timeline's position back to zero; the two are
    // held apart, so both are checked.
    EXPECT_EQ (w->getAudioPlaybackManager()->getCurrentPlaybackTime(), 0.0);
    EXPECT_EQ (w.playlist().getCurrentTimelinePosition(), 0.0);
}

TEST (MainComponentWindows, TimelinePopsOutAndComesBack)
{
    Workspace w;
    // A fixed size gives exact bounds: the playlist runs from x 300 to the right edge (300 + 700 =
    // 1000) and ends at y 576, 24 pixels above the bottom.
    w->setSize (1000, 600);
    const auto docked = w.playlist().getBounds();
    EXPECT_EQ (docked, juce::Rectangle<int> (300, 85, 700, 491));
    EXPECT_EQ (w->getMultiCursorComponent()->getBounds(), docked);

    w->popOutTimeline();
    ASSERT_TRUE (w->isTimelinePoppedOutNow());
    auto* window = w->getTimelineWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Timeline");
    EXPECT_NE (w.playlist().getParentComponent(), w.main.get());
    // The cursor layer must follow the playlist into the new window, as it covers the same area.
    EXPECT_EQ (w->getMultiCursorComponent()->getParentComponent(), w.playlist().getParentComponent());

    w->popOutTimeline(); // twice does nothing
    EXPECT_EQ (w->getTimelineWindow(), window);

    window->setSize (1200, 700);
    // The buttons are laid out from the right edge: 1200 - 2 - 28 = 1170. Each further one sits 32
    // pixels to the left, its width of 28 plus a gap of 4, giving 1138 and 1106.
    EXPECT_EQ (window->getCloseButton().getBounds(), juce::Rectangle<int> (1170, 2, 28, 26));
    EXPECT_EQ (window->getFullScreenButton().getBounds(), juce::Rectangle<int> (1138, 2, 28, 26));
    EXPECT_EQ (window->getMinimiseButton().getBounds(), juce::Rectangle<int> (1106, 2, 28, 26));

    window->getCloseButton().triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (w->isTimelinePoppedOutNow());
    EXPECT_EQ (w->getTimelineWindow(), nullptr);
    EXPECT_EQ (w.playlist().getParentComponent(), w.main.get());
    // Back in the main component the playlist must get its old bounds again, not keep the size it
    // had in the window.
    EXPECT_EQ (w.playlist().getBounds(), docked);

    w->reattachTimeline(); // docked already: nothing
    EXPECT_EQ (w.playlist().getParentComponent(), w.main.get());
}

TEST (MainComponentWindows, ChainWindowsAndLaunchers)
{
    Workspace w;

    // The same legacy chain opens twice for one track.
    w->showPluginChainManager (3);
    auto* chain = w->getTrackPluginChain (3);
    ASSERT_NE (chain, nullptr);
    ASSERT_NE (modalDialog(), nullptr);
    EXPECT_EQ (modalDialog()->getName(), "Plugin Chain Manager");
    closeModal();
    w->showPluginChainManager (3);
    // The same pointer comes back, so the chain belongs to the track and outlives the window that
    // showed it.
    EXPECT_EQ (w->getTrackPluginChain (3), chain);
    closeModal();

    // A VST3 chain window is registered for its track until it closes.
    w->showVSTPluginChainManager (5);
    auto* dialog = w->getVSTChainDialog (5);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (modalDialog()->getName(), "VST3 Plugin Chain");
    // The close handler is called directly. The dialog pointer must not be used after the pump, so
    // the check goes through the track number.
    dialog->onClose();
    pumpMessages (50);
    EXPECT_EQ (w->getVSTChainDialog (5), nullptr);

    w->showTrackGroupManager();
    ASSERT_NE (modalDialog(), nullptr);
    EXPECT_EQ (modalDialog()->getName(), "Track Group Manager");
    closeModal();

    // An index of -1 names no existing marker and opens the dialog for a new one.
    w->showMarkerEditDialog (-1);
    ASSERT_NE (modalDialog(), nullptr);
    EXPECT_EQ (modalDialog()->getName(), "New Marker");
    closeModal();

    w->showAutomationLaneManager (0);
    pumpMessages (50);
    ASSERT_NE (modalDialog(), nullptr);
    // Track index 0 is shown to the user as Track 1.
    EXPECT_EQ (modalDialog()->getName(), "Automation Lanes - Track 1");
    closeModal();
}

TEST (MainComponentWindows, ChainWindowsCloseBeforeALoadOrALiveShareUpdateReplacesTheirChains)
{
    // The chain dialog, its effect windows and their sliders kept raw pointers into chains that a
    // load or a peer's update had deleted: "Remove" then read freed memory.
    const auto document = juce::JSON::parse (R"({"version": "1.0", "name": "Shared",
        "pluginChains": {"2": {"plugins": [{"name": "Gain", "state": {}}]}}})");
    const auto file = temporaryHome().getChildFile ("chain-windows/Shared.lumivard");
    // The folder must exist before the file can be written into it.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::JSON::toString (document, true));

    struct Case
    {
        const char* path;
        std::function<void (Workspace&)> replaceChains;
    };

    // Both ways of replacing a project use the same document, so the same checks hold after
    // either.
    const Case cases[] = {
        { "project load", [&] (Workspace& w) { EXPECT_TRUE (w->loadProjectFromFile (file)); } },
        { "live-share update", [&] (Workspace& w) { w->deserializeProjectFromJson (document, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // A new workspace for each case, so windows and chains of the first cannot affect the
        // second.
        Workspace w;
        w->showPluginChainManager (2);
        auto* chain = w->getTrackPluginChain (2);
        ASSERT_NE (chain, nullptr);
        PluginManager registry;
        // The plugin goes straight into the chain, past the open dialog. It gets index 0 because
        // the chain was empty.
        ASSERT_EQ (chain->addPlugin ("Delay", &registry), 0);

        // A SafePointer turns null when its component is deleted, so the checks after the
        // replacement can tell a deleted window without touching its memory.
        juce::Component::SafePointer<juce::DialogWindow> window (modalDialog());
        ASSERT_NE (window, nullptr);
        juce::Component::SafePointer<PluginChainManagerDialog> dialog (dynamic_cast<PluginChainManagerDialog*> (window->getContentComponent()));
        ASSERT_NE (dialog, nullptr);
        // The list has to learn of the plugin added behind its back; before that it knows no row 0
        // to select.
        dialog->getList().updateContent();
        dialog->getList().selectRow (0);
        dialog->getButton (PluginChainManagerDialog::Button::open).onClick();
        ASSERT_EQ (dialog->getNumEffectWindows(), 1);
        juce::Component::SafePointer<PluginWindow> effectWindow (dialog->getEffectWindow (0));
        juce::Component::SafePointer<juce::Component> slider (effectWindow->getWindowContent()->getEditorPanel()->getControl (0));
        ASSERT_NE (slider, nullptr);

        // From here on the old chain pointer may be dangling, so the checks below fetch the chain
        // again by its track.
        c.replaceChains (w);

        ASSERT_NE (w->getTrackPluginChain (2), nullptr);
        EXPECT_EQ (w->getTrackPluginChain (2)->getNumPlugins(), 1);
        // The test pumps no messages between the replacement and these checks: the windows have to
        // be gone by the time the call returns, not at some later turn of the loop.
        EXPECT_EQ (window, nullptr);
        EXPECT_EQ (dialog, nullptr);
        EXPECT_EQ (effectWindow, nullptr);
        EXPECT_EQ (slider, nullptr);

        // What the user did next with a window left open.
        if (dialog != nullptr)
            dialog->getButton (PluginChainManagerDialog::Button::remove).onClick();

        pumpMessages (50);
        // Checked after the pump, so that no dialog is left modal or comes up late and blocks the
        // main component.
        EXPECT_EQ (modalDialog(), nullptr);
    }
}
