#include "WindowLaunchers.h"

#include "MainComponent.h"
#include "ScreenPlacement.h"
#include "ServerProject.h"
#include "StatusBar.h"
#include "TopBar.h"
#include "WorkspaceCollaboration.h"
#include "collab/MultiCursorComponent.h"
#include "core/Log.h"
#include "core/Palette.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "model/automation/TempoMap.h"

#include <algorithm>
#include <tuple>

// The piano roll window of the workspace: opening it on a pattern, handing its notes back, and
// keeping them across a loaded state.

void WindowLaunchers::deletePianoRollWindow()
{
    pianoRollWindow.reset();
}

void WindowLaunchers::closePianoRollWindow()
{
    if (pianoRollWindow == nullptr)
        return;

    // The window hands its notes back to its own pattern before it goes.
    pianoRollWindow->closeButtonPressed();
    pianoRollWindow.reset();
    pianoRollPattern = nullptr;
    pianoRollPatternId.clear();
    pianoRollPatternName.clear();
}

bool WindowLaunchers::pianoRollDiffersFromPattern() const
{
    if (pianoRollWindow == nullptr || pianoRollPattern == nullptr)
        return false;

    const auto edited = pianoRollWindow->getEditor().getSequence().notes;
    const auto& stored = pianoRollPattern->notes;

    if (edited.size() != stored.size())
        return true;

    // What the user can change, in one order: a pattern read from a file may list its notes in
    // another order than the window does, which is no change.
    using Values = std::tuple<juce::uint32, juce::uint8, juce::uint32, juce::uint8>;
    const auto valuesOf = [] (const std::vector<NoteModel>& notes) {
        std::vector<Values> values;
        values.reserve (notes.size());

        for (const auto& n : notes)
            values.emplace_back (n.startTime, n.note, n.noteLength, n.velocity);

        std::sort (values.begin(), values.end());
        return values;
    };

    return valuesOf (edited) != valuesOf (stored);
}

void WindowLaunchers::handPianoRollNotesBack()
{
    // A locked role's window holds nothing of the user's to hand back: notes that differ are the
    // pattern's before others changed it, and handing them back would be an edit.
    if (pianoRollWindow == nullptr || pianoRollPattern == nullptr || workspace.serverProject->isEditingLocked() || ! pianoRollDiffersFromPattern())
        return;

    const auto notes = pianoRollWindow->getEditor().getSequence();

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->savePianoNotesToPattern (*pianoRollPattern, notes, PianoRollEditorComponent::calculateSequenceLength (notes));

    // What the window changed has left with the pattern's notes.
    workspace.collaboration->patterns().pianoRollNotesHandedBack();
}

void WindowLaunchers::pianoRollStateLoadStarting()
{
    handPianoRollNotesBack();
}

void WindowLaunchers::pianoRollStateLoaded()
{
    if (pianoRollWindow == nullptr || pianoRollPattern != nullptr || workspace.playlistComponent == nullptr)
        return;

    auto& list = workspace.playlistComponent->patternPanel;
    auto* pattern = pianoRollPatternId.isNotEmpty() ? list.getPatternById (pianoRollPatternId) : list.getPatternByName (pianoRollPatternName);

    if (pattern == nullptr)
    {
        // Nothing is dropped: the window keeps the notes, and closing it offers them back.
        const auto notice = "Piano roll: pattern '" + pianoRollPatternName + "' is not in the loaded project; its notes stay in the open window";
        writeLog (notice);

        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (notice);

        return;
    }

    pianoRollPattern = pattern;
    pianoRollPatternName = pattern->name;
    workspace.collaboration->patterns().pianoRollOpened (pattern->patternId);
    pianoRollWindow->setName ("Piano Roll Editor - " + pattern->name);

    // The window shows the loaded notes; this member's own note edits follow the state as they do
    // for the pattern.
    if (const auto sequence = pattern->getPianoNotes(); sequence.notes.empty())
        pianoRollWindow->getEditor().newSequence();
    else
        pianoRollWindow->loadSequence (sequence);

    writeLog ("Piano roll: bound again to pattern '" + pattern->name + "' after a loaded state");
}

void WindowLaunchers::offerPianoRollNotes (const PRESequence& notes, float lengthBars)
{
    if (notes.notes.empty() || workspace.playlistComponent == nullptr)
    {
        writeLog ("Piano roll: its pattern no longer exists and it held no notes");
        return;
    }

    const auto count = (int) notes.notes.size();
    const auto name = pianoRollPatternName.isNotEmpty() ? pianoRollPatternName : juce::String ("Piano Roll");
    writeLog ("Piano roll: its pattern no longer exists; offering its " + juce::String (count) + " notes back");

    workspace.getUserDialogs().askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Piano Roll Notes",
                                            "The pattern \"" + name + "\" that the piano roll edited is no longer in the project.\n\nKeep its "
                                                + juce::String (count) + (count == 1 ? " note" : " notes") + " as a new pattern?",
                                            "Keep as New Pattern", "Discard",
                                            [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), name, notes, lengthBars, asked = projectWindowsClosed] (int result) {
                                                if (safeThis == nullptr || safeThis->playlistComponent == nullptr)
                                                    return;

                                                if (result != 1)
                                                {
                                                    writeLog ("Piano roll: the user discarded the notes of a pattern no longer in the project");
                                                    return;
                                                }

                                                // The notes belong to the project they were asked about.
                                                if (safeThis->windowLaunchers->projectWindowsClosed != asked)
                                                {
                                                    if (safeThis->statusBar != nullptr)
                                                        safeThis->statusBar->setNotice ("The piano roll's notes were not kept: another project was opened since");

                                                    return;
                                                }

                                                auto& list = safeThis->playlistComponent->patternPanel;
                                                auto kept = name;

                                                for (int n = 2; list.getPatternByName (kept) != nullptr; ++n)
                                                    kept = name + " " + juce::String (n);

                                                list.addPattern (kept);

                                                if (auto* added = list.getPatternByName (kept))
                                                    safeThis->playlistComponent->savePianoNotesToPattern (*added, notes, lengthBars);
                                            });
}

Pattern* WindowLaunchers::getPianoRollPattern() const
{
    return pianoRollPattern.getComponent();
}

void WindowLaunchers::pianoRollPatternRemoving (Pattern& pattern)
{
    if (pianoRollPattern.getComponent() == &pattern)
        closePianoRollWindow();
}

void WindowLaunchers::showPianoRollWindow (const juce::String& requestedName)
{
    if (workspace.playlistComponent == nullptr)
        return;

    const auto name = requestedName.isNotEmpty() ? requestedName : workspace.playlistComponent->getCurrentSelectedPatternName();
    auto* pattern = name.isNotEmpty() ? workspace.playlistComponent->patternPanel.getPatternByName (name) : nullptr;

    if (pattern == nullptr)
        return;

    closePianoRollWindow();

    auto setUpEditor = [this] (PianoRollEditorComponent* editor) {
        editor->setOnLockedGesture ([this] { workspace.serverProject->refuseLockedGesture(); });

        // Every note edit is a change of the project. In a project that others share the notes
        // reach the pattern at once, and with it the members, the server's state and its snapshots;
        // a local project's reach it when the window closes or the project is saved.
        editor->onEdit = [this] {
            if (! pianoRollDiffersFromPattern())
                return;

            const auto shared = workspace.activeProjectId.isNotEmpty() || (workspace.topBar != nullptr && workspace.topBar->isLiveShareActive());

            if (shared)
                handPianoRollNotesBack();
            else
                workspace.markProjectAsModified();
        };
        editor->onResetPlayControl = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
            if (safeThis != nullptr)
                safeThis->resetPlayControl();
        };
        // The pattern has no place of its own on the timeline, so it plays at the tempo of bar 0.
        editor->secondsPerBarSource = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
            const auto* map = safeThis != nullptr ? safeThis->getTempoMap() : nullptr;
            return map != nullptr ? map->secondsPerBarAt (0.0) : PianoRollEditorComponent::defaultSecondsPerBar;
        };

        if (workspace.undoRedoManager == nullptr || workspace.userId.isEmpty())
            return;

        auto& grid = editor->getNoteGrid();
        grid.onUndoableAction = [this] (const juce::String& type, const juce::var& payload) {
            auto* edited = pianoRollPattern.getComponent();

            if (edited != nullptr)
                workspace.collaboration->locks().patternEditStarting (edited->name);

            // The record names its pattern, so that its undo or redo, here or on another member,
            // changes that pattern whichever one a piano roll shows then.
            if (auto* object = payload.getDynamicObject(); object != nullptr && edited != nullptr)
            {
                object->setProperty ("patternId", edited->patternId);
                object->setProperty ("patternName", edited->name);

                if (const auto* notes = payload["notes"].getArray())
                    for (const auto& note : *notes)
                        workspace.collaboration->patterns().noteEditedInPianoRoll (note["uuid"].toString());
            }

            workspace.handleNoteAction (type, payload);
        };
        grid.onUndo = [this] {
            if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty() && workspace.undoRedoManager->canUndo (workspace.userId))
                workspace.undoRedoManager->undo (workspace.userId);
        };
        grid.onRedo = [this] {
            if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty() && workspace.undoRedoManager->canRedo (workspace.userId))
                workspace.undoRedoManager->redo (workspace.userId);
        };
        grid.onHover = [this] (const juce::Point<float>& position) { workspace.broadcastCursorPosition (position, "pianoRoll"); };
        writeLog ("CURSOR: Piano Roll cursor callback connected");
    };

    pianoRollWindow = std::make_unique<PianoRollWindow> ("Piano Roll Editor - " + name, Palette::dialogWindow,
                                                         juce::DocumentWindow::allButtons, setUpEditor);

    pianoRollWindow->getContainer().setEditingLocked (workspace.serverProject->isEditingLocked(), workspace.serverProject->getLockedNotice());
    pianoRollPattern = pattern;
    pianoRollPatternId = pattern->patternId;
    pianoRollPatternName = pattern->name;
    workspace.collaboration->patterns().pianoRollOpened (pattern->patternId);

    // Collaborators' cursors in the piano roll are drawn over its notes, in its own window.
    pianoRollWindow->setNoteGridOverlay (std::make_unique<MultiCursorComponent>());
    const auto sequence = pattern->getPianoNotes();

    if (sequence.notes.empty())
        pianoRollWindow->getEditor().newSequence();
    else
        pianoRollWindow->loadSequence (sequence);

    // The notes go back to the pattern the window was opened for, whatever is selected or named by
    // then; a pattern that is gone (replaced by a loaded or shared project) takes nothing.
    pianoRollWindow->onSave = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), launchers = this] (const PRESequence& notes, float lengthBars) {
        if (safeThis == nullptr)
            return;

        safeThis->collaboration->locks().pianoRollClosed(); // closed, or about to show another pattern

        // A locked role closes the window without an edit: nothing is handed back, marked or sent.
        if (safeThis->serverProject->isEditingLocked())
            writeLog ("Piano roll: closed with editing locked; nothing handed back");
        // An unchanged window hands nothing back: no mark, no undo step, no edit for the members.
        else if (auto* target = launchers->pianoRollPattern.getComponent(); target != nullptr && ! launchers->pianoRollDiffersFromPattern())
            writeLog ("Piano roll: closed unchanged; nothing handed back");
        else if (target != nullptr && safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->savePianoNotesToPattern (*target, notes, lengthBars);
        else
            launchers->offerPianoRollNotes (notes, lengthBars);

        safeThis->collaboration->patterns().pianoRollClosed();

        // A closed window hides itself after handing its notes back; it is deleted then, not kept.
        juce::MessageManager::callAsync ([safeThis, launchers, window = juce::Component::SafePointer<PianoRollWindow> (launchers->pianoRollWindow.get())] {
            if (safeThis != nullptr && window != nullptr && ! window->isVisible() && launchers->pianoRollWindow.get() == window.getComponent())
                launchers->pianoRollWindow.reset();
        });
    };

    if (const auto* display = ScreenPlacement::primaryDisplay())
    {
        const auto area = display->userArea;
        pianoRollWindow->setBounds (area.getX() + area.getWidth() / 2 - 400, area.getY() + area.getHeight() / 2 - 300, 800, 600);
    }
    else
    {
        pianoRollWindow->setSize (800, 600);
    }

    pianoRollWindow->setVisible (true);
    pianoRollWindow->addToDesktop();
}
