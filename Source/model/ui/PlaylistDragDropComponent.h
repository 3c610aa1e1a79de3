#pragma once

#include "core/UserDialogs.h"
#include "model/Pattern.h"
#include "model/PatternLibraryWriter.h"
#include "model/PatternListJson.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The pattern list panel, "Pattern Manager": owns the project's patterns (the ones the piano
    clips, the piano roll and the comments name), shows them with "Add Pattern", "Remove" and
    "Edit", lets a pattern be dragged out by name, turns a dropped audio file into an audio
    pattern, checks the editing permission before adds, removals and renames, reports them as edit
    actions, and keeps the pattern library file ("patterns.json" in "Lumivard" of the user's
    application-data folder) in step with every change: written once for a burst of changes,
    shortly after them, off the message thread (PatternLibraryWriter).

    Patterns keep their addresses while they are in the list (each is held on its own), so inserting
    or removing others never moves them; a removed pattern lives until `onPatternRemoved` has run.
    Message thread only.

    Edit actions (`onActionPerformed`), payload keys in order:
    - "ADD_PATTERN": "patternName", "index", "patternId"
    - "DELETE_PATTERN": "patternName", "index", "patternData" (the pattern JSON, embedded form), "patternId"
    - "UPDATE_PATTERN": "index", "oldName", "newName", "patternId"
*/
class PlaylistDragDropComponent : public juce::Component, public juce::DragAndDropContainer, public juce::DragAndDropTarget
{
public:
    PlaylistDragDropComponent();
    ~PlaylistDragDropComponent() override;

    std::function<void()> onPatternSelected;
    std::function<void (const juce::String& oldName, const juce::String& newName)> onPatternRenamed;
    std::function<void (const juce::String& name)> onPatternRemoved;
    /** Before a removal is reported: an editor of the pattern hands its edits back first, so that the
        removal's record (and its undo) carries them. */
    std::function<void (Pattern& pattern)> onPatternAboutToBeRemoved;
    std::function<void()> onPatternDoubleClicked;
    std::function<void (const juce::String& actionType, const juce::var& payload)> onActionPerformed;
    std::function<bool()> canEditCallback; // empty counts as allowed
    std::function<juce::String()> onGetProjectName;
    std::function<void (const juce::String&)> onSetProjectName;

    /** Where the permission messages go (asynchronous alert boxes unless a test replaces it). */
    AlertSink showAlert = makeDefaultAlertSink();

    void addPattern (const juce::String& name);
    /** A copy of the pattern at the index; one whose (non-empty) id is listed already replaces
        that pattern's content in its place instead (an add applied twice lists it once). */
    void addPatternAt (int index, const Pattern& pattern, bool notify);
    void removePattern (int index);
    void editPattern (int index, const juce::String& newName);
    void addPatternFromAudioFile (const juce::File& file);

    void addPattern (const Pattern& pattern);
    void addPattern (const Pattern& pattern, bool notify);
    void addPatternWithAutoName();

    Pattern* getSelectedPattern();
    const Pattern* getSelectedPattern() const;
    Pattern* getPatternByName (const juce::String& name);

    /** The pattern with that id, or null (also for an empty id). */
    Pattern* getPatternById (const juce::String& patternId);

    /** The row of the pattern with that id, or -1. */
    int indexOfPatternId (const juce::String& patternId) const;
    int getSelectedPatternIndex() const;
    int getNumPatterns() const noexcept { return (int) patterns.size(); }

    /** The pattern at a row, or null outside the list. */
    Pattern* getPattern (int index);

    /** The "patterns" section; idOnly: audio patterns name their audio by id, without samples. */
    juce::var serializePatternsToJson (bool idOnly = false) const;

    /** Replaces the list from a "patterns" object (a non-object changes nothing). Audio named only
        by a local file path is opened only with allowLocalFileFallback, which a project read from
        this machine's disk passes and a document that came from another member does not. */
    void deserializePatternsFromJson (const juce::var& json, bool allowLocalFileFallback = false);

    /** The library file is written shortly, with whatever else changes meanwhile. */
    void savePatternsToDefaultFile();

    /** Writes the library now, whole, on the calling thread (the message thread). */
    bool savePatternsToFile (const juce::File& file);

    /** Waits until the library file holds every change made so far (it is written later, off the
        message thread). */
    void flushPatternLibrary();
    void loadPatternsFromDefaultFile();

    /** A library that exists but cannot be read is moved aside (named "...unreadable-<time>") and
        logged before the list starts again with "Pattern1", so the user's patterns are kept. */
    void loadPatternsFromFile (const juce::File& file);

    void clearAllPatterns();
    void clearTemporaryPatternsFile();
    void applyLoadedProjectName();

    void setCurrentProjectFile (const juce::File& file) { currentProjectFile = file; }
    juce::File getCurrentProjectFile() const { return currentProjectFile; }
    void setAutoSaveToProjectFile (bool shouldSave) { autoSaveToProjectFile = shouldSave; }
    bool isAutoSaveToProjectFile() const { return autoSaveToProjectFile; }

    void updateButtonStates();
    void refreshPatternList();
    void ensureSelection();

    juce::String generateUniquePatternName() const;
    juce::String generateUniquePatternNameFromFile (const juce::String& baseName) const;

    void showAddPatternDialog();
    void showEditPatternDialog (int index);

    /** The add or edit dialog while it is open. */
    juce::AlertWindow* getActiveDialog() const noexcept { return activeDialog.getComponent(); }

    /** "patterns.json" in the folder "Lumivard" of the user's application-data folder. */
    static juce::File getDefaultLibraryFile();

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;

    bool isDragHoveringOver() const noexcept { return isDragHovering; }

    juce::ListBox& getListBox() noexcept { return patternListBox; }
    juce::TextButton addButton { "Add Pattern" }, removeButton { "Remove" }, editButton { "Edit" };

    class PatternListboxContents : public juce::ListBoxModel
    {
    public:
        explicit PatternListboxContents (PlaylistDragDropComponent& o) : owner (o) {}

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        void deleteKeyPressed (int lastRowSelected) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    private:
        PlaylistDragDropComponent& owner;
    };

private:
    enum class Change
    {
        add,
        remove,
        edit
    };

    bool mayEdit (Change change);
    void adoptList (PatternListJson::List&& list);
    juce::String projectNameForFile() const;
    void selectOnly (int row);
    void report (const juce::String& type, juce::var payload);
    juce::AlertWindow* openNameDialog (const juce::String& title, const juce::String& message, const juce::String& initialName, const juce::String& okText);

    juce::String loadedProjectName;
    juce::ListBox patternListBox;
    PatternListboxContents listModel { *this };
    std::vector<std::unique_ptr<Pattern>> patterns;
    bool isDragHovering = false;
    juce::File currentProjectFile;
    bool autoSaveToProjectFile = false;
    juce::Component::SafePointer<juce::AlertWindow> activeDialog;

    PatternLibraryWriter::Job libraryJob() const;
    juce::String libraryProjectName;                                        // as it was at the last change of the list
    PatternLibraryWriter libraryWriter { [this] { return libraryJob(); } }; // after the patterns it copies

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistDragDropComponent)
};
