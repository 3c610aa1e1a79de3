#pragma once

#include "PlaylistPianoRollComponent.h"
#include "core/UserDialogs.h"
#include "model/PRESequence.h"
#include "model/ui/PlaylistDragDropComponent.h"

#include <functional>

/** The playlist view: the pattern list on the left, the arrangement view on the right. It is the
    one object through which the workspace, the collaboration layer, the project file code and the
    exports reach the arrangement as data: the playlist document, the clips as placements for
    playback and export, the piano notes handed to and from the piano roll, late clip audio and
    the MIDI export. Message thread only. */
class PlayListComponent : public juce::Component
{
public:
    /** The width that is not the clip grid's view: the margins, the pattern list and the
        arrangement's track headers (see resized). */
    static constexpr int widthBesideGrid = 2 * 10 + 200 + 2 * 5 + PlaylistPianoRollComponent::widthBesideGrid;

    PlayListComponent();
    ~PlayListComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void setOnPianoRollWindowRequested (std::function<void (const juce::String&)> callback) { onPianoRollWindowRequested = std::move (callback); }
    void setOnProjectModified (std::function<void()> callback) { onProjectModified = std::move (callback); }
    void setOnGetProjectName (std::function<juce::String()> callback);
    void setOnSetProjectName (std::function<void (const juce::String&)> callback);
    void setOnLoopEndTimeChanged (std::function<void (double)> callback) { onLoopEndTimeChanged = std::move (callback); }
    void setTimelineDragCallback (std::function<void (double)> callback) { playlistPianoRoll.setTimelineDragCallback (std::move (callback)); }

    juce::String getCurrentSelectedPatternName() const;
    PRESequence loadPianoNotesForPattern (const juce::String& name);
    void savePianoNotesForPattern (const juce::String& name, const PRESequence& sequence, float noteWidth);
    /** Writes the notes into that pattern, whatever its name is by now; its clips that the notes
        (noteWidth bars long) run past grow to hold them, and no clip shrinks. */
    void savePianoNotesToPattern (Pattern& pattern, const PRESequence& sequence, float noteWidth);
    void updatePatternNoteWidth (const juce::String& name, float widthBars) { playlistPianoRoll.updatePatternNoteWidth (name, widthBars); }

    void updateTimeline (double bars) { playlistPianoRoll.setCurrentPlaybackTime (bars); }
    void clearTimeline() { playlistPianoRoll.setCurrentPlaybackTime (0.0); }
    double getCurrentTimelinePosition() const { return playlistPianoRoll.getCurrentPlaybackTime(); }
    PlaylistPianoRollComponent& getPianoRollComponent() { return playlistPianoRoll; }
    double getLoopEndTime() const { return playlistPianoRoll.getLoopEndTime(); }

    void getAudioPatternsForPlayback (std::function<void (const Pattern*, double, int)> visitor) const { playlistPianoRoll.getAudioPatternsForPlayback (visitor); }
    void getPianoPatternsForPlayback (std::function<void (const Pattern*, double, int)> visitor) const { playlistPianoRoll.getPianoPatternsForPlayback (visitor); }

    /** The arrangement as an immutable snapshot, for playback and the exports (message thread). */
    std::shared_ptr<const ArrangementSnapshot> createArrangementSnapshot() const { return playlistPianoRoll.createArrangementSnapshot(); }

    /** The project's tempo map as an immutable snapshot (null without one), for the MIDI export. */
    std::shared_ptr<const lumivard::automation::TempoMapSnapshot> createTempoMapSnapshot() const { return playlistPianoRoll.createTempoMapSnapshot(); }

    juce::var serializePatternsToJson (bool idOnly = false) const { return patternPanel.serializePatternsToJson (idOnly); }

    /** allowLocalFiles: the patterns come from this machine's own file (see the pattern list). */
    void deserializePatternsFromJson (const juce::var& json, bool allowLocalFiles = false);
    juce::var serializePlaylistToJson() const { return playlistPianoRoll.serializePlaylistToJson(); }

    /** allowLocalFiles: the document was read from a file on this machine; a document from a peer
        (live sharing, the cloud playlist) never opens the paths it names. */
    void deserializePlaylistFromJson (const juce::var& json, bool allowLocalFiles = false) { playlistPianoRoll.deserializePlaylistFromJson (json, allowLocalFiles); }

    int tryReloadPendingAudioPatterns (const juce::String& hash) { return playlistPianoRoll.reloadPendingAudioInNotes (hash); }
    void setCloudAudioHashForPatterns (std::function<juce::String (const Pattern*)> hashOf) { playlistPianoRoll.setCloudAudioHashForPatterns (hashOf); }
    void clearAllPatterns() { patternPanel.clearAllPatterns(); }
    void clearAllPlaylistNotes() { playlistPianoRoll.clearAllPlaylistNotes(); }
    void clearTemporaryPatternsFile() { patternPanel.clearTemporaryPatternsFile(); }
    void applyLoadedProjectName() { patternPanel.applyLoadedProjectName(); }
    void setCurrentProjectFile (const juce::File& file) { patternPanel.setCurrentProjectFile (file); }
    void setAutoSaveToProjectFile (bool shouldSave) { patternPanel.setAutoSaveToProjectFile (shouldSave); }

    /** Starts the MIDI export of the piano clips into the file and returns at once. */
    void saveMidi (const juce::String& path) const;

    /** Where the MIDI export shows its outcome. */
    AlertSink exportAlertSink = makeDefaultAlertSink();

    PlaylistDragDropComponent patternPanel;
    PlaylistPianoRollComponent playlistPianoRoll;
    std::function<void (const juce::String&)> onPianoRollWindowRequested;
    std::function<void (double)> onLoopEndTimeChanged;
    std::function<void()> onProjectModified;

    /** The piano roll handed a pattern's notes back: the notes it had before, for what changed. */
    std::function<void (const Pattern& pattern, const std::vector<NoteModel>& notesBefore)> onPatternNotesSaved;
    std::function<juce::String()> onGetProjectName;
    std::function<void (const juce::String&)> onSetProjectName;

private:
    void onPatternSelected();
    void onPatternDoubleClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayListComponent)
};
