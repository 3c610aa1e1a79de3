/*
 * Joins the pattern list to the arrangement and relays between them and the owner. Selections,
 * renames and removals in the list are passed to the arrangement, which asks the list for patterns
 * by name. Notes from the piano roll are written into a pattern first, then stored, and only then
 * reflected in its clips and reported to the owner.
 */
#include "PlayListComponent.h"
#include "model/PatternNoteEdits.h"

#include "MidiExportThread.h"

PlayListComponent::PlayListComponent()
{
    addAndMakeVisible (patternPanel);
    patternPanel.onPatternSelected = [this] { onPatternSelected(); };
    patternPanel.onPatternRenamed = [this] (const juce::String& oldName, const juce::String& newName) { playlistPianoRoll.updateNotesWithPatternName (oldName, newName); };
    patternPanel.onPatternRemoved = [this] (const juce::String& name) { playlistPianoRoll.deleteNotesWithPatternName (name); };
    patternPanel.onPatternDoubleClicked = [this] { onPatternDoubleClicked(); };

    addAndMakeVisible (playlistPianoRoll);
    // Both links are set before the first refresh below, in which clips find their patterns by
    // name.
    playlistPianoRoll.patternPanel = &patternPanel;
    playlistPianoRoll.patternLookup = [this] (const juce::String& name) { return patternPanel.getPatternByName (name); };
    onPatternSelected();
    playlistPianoRoll.refreshAllPianoPatternDisplays();

    // This and the two callbacks below read the member when they fire, so the owner may set or
    // replace its callback after construction.
    playlistPianoRoll.onNoteDoubleClicked = [this] (const juce::String& name) {
        if (onPianoRollWindowRequested)
            onPianoRollWindowRequested (name);
    };
    playlistPianoRoll.setOnPlaylistModified ([this] {
        if (onProjectModified)
            onProjectModified();
    });
    playlistPianoRoll.setOnLoopEndTimeChanged ([this] (double bars) {
        if (onLoopEndTimeChanged)
            onLoopEndTimeChanged (bars);
    });
    setSize (1200, 600);
}

PlayListComponent::~PlayListComponent()
{
    // The relays test these before calling, so once emptied they no longer reach the owner. The
    // lookup is emptied too because it reads patternPanel through this object.
    onPianoRollWindowRequested = nullptr;
    onLoopEndTimeChanged = nullptr;
    onProjectModified = nullptr;
    onGetProjectName = nullptr;
    onSetProjectName = nullptr;
    playlistPianoRoll.patternLookup = nullptr;
}

void PlayListComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void PlayListComponent::resized()
{
    // At the initial 1200 by 600 the margins leave 1180 by 580: the list takes 200, drawn 190
    // wide, and the arrangement gets 980, drawn 970 wide. When 200 or less remains, the list takes
    // it all.
    auto area = getLocalBounds().reduced (10);
    auto left = area.removeFromLeft (juce::jmin (200, area.getWidth()));
    patternPanel.setBounds (left.reduced (5));
    playlistPianoRoll.setBounds (area.reduced (5));
}

// The list keeps its own copy, so assigning onGetProjectName directly would leave the list with
// the old callback.
void PlayListComponent::setOnGetProjectName (std::function<juce::String()> callback)
{
    onGetProjectName = callback;
    patternPanel.onGetProjectName = std::move (callback);
}

void PlayListComponent::setOnSetProjectName (std::function<void (const juce::String&)> callback)
{
    onSetProjectName = callback;
    patternPanel.onSetProjectName = std::move (callback);
}

// With nothing selected the arrangement gets an empty name, which replaces the previous selection.
void PlayListComponent::onPatternSelected()
{
    const auto* selected = patternPanel.getSelectedPattern();
    playlistPianoRoll.setSelectedPatternName (selected != nullptr ? selected->getName() : juce::String());
}

void PlayListComponent::onPatternDoubleClicked()
{
    if (onPianoRollWindowRequested)
    {
        // The name can be empty here too, so the receiver must cope with that.
        const auto* selected = patternPanel.getSelectedPattern();
        onPianoRollWindowRequested (selected != nullptr ? selected->getName() : juce::String());
    }
}

juce::String PlayListComponent::getCurrentSelectedPatternName() const
{
    const auto* selected = patternPanel.getSelectedPattern();
    return selected != nullptr ? selected->getName() : juce::String();
}

PRESequence PlayListComponent::loadPianoNotesForPattern (const juce::String& name)
{
    if (auto* pattern = patternPanel.getPatternByName (name))
        return pattern->getPianoNotes();

    // An unknown name gives an empty sequence, which the caller cannot tell from a pattern without
    // notes.
    return {};
}

void PlayListComponent::savePianoNotesForPattern (const juce::String& name, const PRESequence& sequence, float noteWidth)
{
    auto* pattern = patternPanel.getPatternByName (name);

    // Notes for a name that no longer exists are dropped with a log entry. A caller that holds the
    // pattern itself can use savePianoNotesToPattern, which needs no name.
    if (pattern == nullptr)
    {
        juce::Logger::writeToLog ("ERROR: Pattern not found!");
        return;
    }

    savePianoNotesToPattern (*pattern, sequence, noteWidth);
}

void PlayListComponent::savePianoNotesToPattern (Pattern& pattern, const PRESequence& sequence, float noteWidth)
{
    // Exceptions end here in the log, so the caller is not told of them, and whatever was done
    // before the throw stays done.
    try
    {
        // Copied before the overwrite, because onPatternNotesSaved needs the old notes to work out
        // what changed.
        auto before = pattern.notes;
        pattern.notes = sequence.notes;
        PatternNoteEdits::sortNotes (pattern.notes);
        pattern.tsLow = sequence.tsLow;
        pattern.tsHight = sequence.tsHight;
        pattern.lowNote = sequence.lowNote;
        pattern.highNote = sequence.highNote;
        patternPanel.savePatternsToDefaultFile();

        if (onProjectModified)
            onProjectModified();

        const auto name = pattern.name; // the clips name the pattern by its current name
        playlistPianoRoll.refreshPianoPatternDisplay (name);
        // A clip is as long as its user made it: it grows only when the notes now run past it.
        playlistPianoRoll.lengthenPatternClipsTo (name, noteWidth);

        // Comes last, so the receiver sees the new notes already stored and the clips already
        // lengthened.
        if (onPatternNotesSaved)
            onPatternNotesSaved (pattern, before);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("CRASH: Exception in savePianoNotesToPattern: " + juce::String (e.what()));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("CRASH: Unknown exception in savePianoNotesToPattern");
    }
}

void PlayListComponent::deserializePatternsFromJson (const juce::var& json, bool allowLocalFiles)
{
    patternPanel.deserializePatternsFromJson (json, allowLocalFiles);

    // The list was replaced: every clip finds its pattern again by name.
    playlistPianoRoll.refreshAllPianoPatternDisplays();
}

void PlayListComponent::saveMidi (const juce::String& path) const
{
    auto* exportThread = new MidiExportThread (*this, path);
    // Set before the launch, so that the export has its alert sink from the start.
    exportThread->alertSink = exportAlertSink;
    exportThread->launchThread();
}
