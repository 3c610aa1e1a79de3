#pragma once

#include "ClipClipboard.h"
#include "ClipEditReporter.h"
#include "PlaylistCustomViewport.h"
#include "model/Pattern.h"
#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

class ArrangementSnapshot;
class MarkerComponent;
class PatternCommentManager;
class PlaylistDragDropComponent;
class PlaylistNoteComponent;
class TrackGroupManager;
class TrackMarkerManager;

namespace lumivard::automation
{
class AutomationLaneContainer;
class AutomationManager;
class TempoAutomationView;
class TempoMap;
struct TempoMapSnapshot;
} // namespace lumivard::automation

/** Makes a pattern that the arrangement shares among the clips, clipboard entries and scheduled
    records that use it; the last holder's release deletes it on the message thread. */
std::shared_ptr<Pattern> makeSharedPattern (const juce::String& name);

/** Deletes a pattern: at once on the message thread, otherwise posted there. */
void safeDeletePattern (const Pattern* pattern);

/** The arrangement view: clips of piano and audio patterns on 500 tracks under a bar ruler, with
    track headers, a marker strip and automation and tempo lanes.

    The clip grid's `clips` is the arrangement model: the playlist document, playback, the comments
    and the collaboration layer read and edit that one list. Every clip edit is reported through
    the grid's onActionPerformed as "ADD_PLAYLIST_NOTE", "DELETE_PLAYLIST_NOTE" or
    "UPDATE_PLAYLIST_NOTE" with its clip object. Message thread only.
*/
class PlaylistPianoRollComponent : public juce::Component
{
public:
    static constexpr int numTracksTotal = 500;
    static constexpr int defaultPixelsPerBar = 400;
    static constexpr int defaultTrackHeight = 45;
    static constexpr int initialBars = 17;
    static constexpr int rulerHeight = 25;
    static constexpr int minPixelsPerBar = 120;
    static constexpr int maxPixelsPerBar = 800;
    static constexpr int minTrackHeight = 20;
    static constexpr int maxTrackHeight = 200;
    static constexpr int expansionBars = 8;
    static constexpr int headerMinimumWidth = 191;
    static constexpr double loopEndShownChange = 0.1;
    static constexpr int tempoLaneHeight = 100;
    static constexpr int tempoTicksPerBar = 3840;
    /** The width that is not the clip grid's view: the track headers at its left, the margin at
        its right and the grid's vertical scroll bar (see resized). */
    static constexpr int widthBesideGrid = 215 + 10;

    //==============================================================================
    /** The clip area: draws bars and tracks, holds the clips and turns gestures on them into edits. */
    class PlaylistGridComponent : public juce::Component,
                                  public juce::DragAndDropTarget,
                                  public juce::FileDragAndDropTarget
    {
    public:
        using ClipboardNote = ClipClipboard::ClipboardNote;

        static constexpr int maxFilesPerDrop = 10;
        static constexpr int pointerReportMs = 100;

        explicit PlaylistGridComponent (PlaylistPianoRollComponent& owner);
        ~PlaylistGridComponent() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override {}
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        bool isInterestedInDragSource (const SourceDetails&) override { return true; }
        void itemDragEnter (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override {}
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray&, int, int) override;
        void fileDragMove (const juce::StringArray&, int, int) override {}
        void fileDragExit (const juce::StringArray&) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        int getPixelsPerBar() const { return pixelsPerBar; }
        int getTrackHeight() const { return trackHeight; }

        void deleteClip (PlaylistNoteComponent* clip);

        /** Deletes these clips as one edit (the Delete key on a selection): one report of them
            all, with the indices they had, one modified mark; time linear in the clips. */
        void deleteClips (const juce::Array<PlaylistNoteComponent*>& toDelete);

        /** Takes a clip out of the model without reporting it (a collaborator's deletion, the
            removal of a pattern's clips); it is destroyed once the current event has returned. */
        void removeClip (PlaylistNoteComponent* clip);

        /** removeClip for many clips at once, in time linear in the model (an undo of a paste). */
        void removeClips (const std::unordered_set<PlaylistNoteComponent*>& toRemove);

        /** A new clip wired to this grid (all five callbacks, or all but the resize end), not yet
            added: the caller sets its values and patterns, then calls addClip. */
        PlaylistNoteComponent* createClip (bool reportResizes);

        /** Lays the clip out, shows it and appends it to the model. */
        void addClip (PlaylistNoteComponent* clip);

        /** Removes every clip and deletes it at once (time linear in the number of clips), and
            forgets the gesture that was drawing or resizing one. */
        void deleteAllClips();

        juce::Rectangle<int> getClipBounds (const PlaylistNoteComponent& clip) const;

        void noteCompSelected (PlaylistNoteComponent*, const juce::MouseEvent&);
        void noteCompPositionMoved (PlaylistNoteComponent*, bool relayout);
        void noteCompLengthChanged (PlaylistNoteComponent*, int value);
        void noteCompResizeComplete (PlaylistNoteComponent*);

        /** The release that ends a Shift-drag of a clip's velocity from oldVelocity. */
        void noteCompVelocityChanged (PlaylistNoteComponent*, int oldVelocity);
        void noteCompDragging (PlaylistNoteComponent*, const juce::MouseEvent&);

        /** The release that ends a resize: every clip the gesture touched forgets its captured
            width and mark, and an unreported record of the grabbed clip is dropped. */
        void resizeGestureEnded (PlaylistNoteComponent* grabbed);

        void copySelectedNotes();
        void pasteNotes();
        void pasteSingleClip (int track, float startBar);
        void handleAudioFileDrop (const juce::File& file, int track, float startBar);
        void handlePatternDrop (const juce::String& patternName, int track, float startBar);

        void setupGrid (float newPixelsPerBar, float newTrackHeight, int bars, int tracks);
        void updateLoopEndTime();
        void setLoopEndTime (double bars) { loopEndTime = bars; }
        void setCurrentPlaybackTime (double bars) { currentPlaybackTime = bars; }
        void clearTimeline() { currentPlaybackTime = 0.0; }
        void copyClipToClipboard (PlaylistNoteComponent* clip);
        void selectNotesInRect (const juce::Rectangle<int>& area);
        int snapToGrid (int x) const;
        int snapToGridWidth (int width) const;
        void showNoteEditDialog (int) {}

        /** Empties both process-wide clipboards (a new sign-in, the tests). */
        static void clearClipboards();
        static bool hasClipboardStamp() { return ClipClipboard::getInstance().hasStamp(); }
        static const std::vector<ClipboardNote>& getClipboard() { return ClipClipboard::getInstance().getCopied(); }

        std::function<void (const juce::String& actionType, const juce::var& payload)> onActionPerformed;
        std::function<void (const juce::Point<float>&)> onCursorMoved;

        /** Reports the clip edits through onActionPerformed. */
        ClipEditReporter reporter { onActionPerformed };

        PlaylistPianoRollComponent& owner;
        int numBars = 0;
        int pixelsPerBar = 0;
        int trackHeight = 0;
        int numTracks = 0;
        bool isDragOver = false;
        juce::String hintText { "Click and drag to create playlist items" };
        bool isCreatingClip = false;

        /** The clip the current press is drawing; its add is reported when the press ends. */
        PlaylistNoteComponent* drawnClip = nullptr;
        juce::Point<int> pressPoint;
        int pressRow = 0;
        int pressBar = 0;
        bool isMovingSelection = false;
        bool isRubberBanding = false;
        juce::Rectangle<int> selectionRect;
        juce::Time lastMouseMoveTime;
        PlaylistNoteComponent* pendingResizeClip = nullptr;
        float pendingResizeOldLength = 0.0f;
        bool resizePending = false;
        double currentPlaybackTime = 0.0;
        double loopEndTime = 17.0;
        juce::Array<PlaylistNoteComponent*> clips;

    private:
        /** Takes a dragged clip's place from where it was dropped, snapped to its row, and
            reports the move; true when its track or start changed. */
        bool settleMovedClip (PlaylistNoteComponent& clip, int index);
        void scheduleLoopEndUpdate (int delayMs);
        int velocityForNewClip() const;
        float lengthFromPattern (const juce::String& name, const Pattern*& pianoPattern) const;
        void destroyLater (PlaylistNoteComponent* clip);

        /** A new reported clip of a clipboard entry placed at track and startBar, not yet added. */
        PlaylistNoteComponent* createClipFrom (const ClipboardNote& entry, int track, float startBar);

        /** After a clip is created or deleted, the loop end follows once the event has settled. */
        static constexpr int loopEndDelayAfterCreateMs = 100;

        static bool updatePending;
        static double lastUpdateTime;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PlaylistGridComponent)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistGridComponent)
    };

    //==============================================================================
    /** The bar ruler: bar numbers and the playhead; a press or drag moves the playhead. */
    class PlaylistTimelineComponent : public juce::Component
    {
    public:
        PlaylistTimelineComponent();
        ~PlaylistTimelineComponent() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;
        void resized() override {}

        void setCurrentPlaybackTime (double bars);
        double getCurrentPlaybackTime() const { return currentPlaybackTime; }
        void setLoopEndTime (double bars);
        void setup (int bars, int newPixelsPerBar);

        std::function<void (double bars)> onTimelineDrag;
        std::function<void (int pixelsPerBar)> onZoomRequested;
        int numBars = 0;
        int pixelsPerBar = 0;
        double currentPlaybackTime = 0.0;
        double loopEndTime = 17.0;

    private:
        void seek (const juce::MouseEvent&);
        int lastDrawnX = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistTimelineComponent)
    };

    //==============================================================================
    /** The column of track headers: name, activity dot, solo, mute, plug-in chain with its badge
        and automation button per track, and the per-track mixer state. */
    class PlaylistTrackListComponent : public juce::Component
    {
    public:
        PlaylistTrackListComponent();
        ~PlaylistTrackListComponent() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override {}
        void paint (juce::Graphics&) override;
        void resized() override;

        bool isTrackSoloed (int track) const;
        bool isTrackMuted (int track) const;
        bool isAutomationExpanded (int track) const;
        float getTrackVolume (int track) const;
        float getTrackPan (int track) const;
        void setTrackSolo (int track, bool solo);
        void setTrackMute (int track, bool mute);
        void setTrackVolume (int track, float volume);
        void setTrackPan (int track, float pan);
        void setAutomationExpanded (int track, bool expanded);
        void toggleAutomationExpanded (int track);
        bool trackHasNotes (int track) const;
        void setTrackGroupManager (TrackGroupManager* manager);
        int getMinimumWidth() const { return headerMinimumWidth; }
        int getHoveredTrack() const { return hoveredTrack; }

        std::function<void (int track)> onPluginChainRequested;
        std::function<void (int track, bool solo, bool mute)> onTrackSoloMuteChanged;
        std::function<void (int track, float volume, float pan)> onTrackVolumePanChanged;
        std::function<void (int track, bool expanded)> onAutomationToggled;
        std::function<int (int track)> getVSTPluginCount;

        int numTracks = numTracksTotal;
        int trackHeight = defaultTrackHeight;
        int hoveredTrack = -1;
        std::array<bool, numTracksTotal> trackSolo {};
        std::array<bool, numTracksTotal> trackMute {};
        std::array<float, numTracksTotal> trackVolume {};
        std::array<float, numTracksTotal> trackPan {};
        std::array<bool, numTracksTotal> automationExpanded {};
        TrackGroupManager* trackGroupManager = nullptr;
        PlaylistPianoRollComponent* owner = nullptr;

    private:
        /** Everything a header row shows: a row is painted anew only when this changes. */
        struct RowLook
        {
            int width = 0, height = 0, track = 0, left = 0, pluginCount = 0;
            bool grouped = false, hasClips = false, soloLit = false, muteLit = false, hovered = false, automationLit = false;
            juce::String groupName;
            juce::Colour groupColour;

            bool operator== (const RowLook&) const;
        };

        struct KeptRow
        {
            RowLook look;
            juce::Image image;
        };

        bool inRange (int track) const { return track >= 0 && track < numTracksTotal; }
        void automationFlagChanged (int track);
        int groupOf (int track) const;
        RowLook lookOf (int track, const std::vector<bool>& hasClips) const;
        void paintRow (juce::Graphics&, const RowLook&) const;
        const juce::Image& keptRowFor (const RowLook&);
        void logPluginCount (int track, int count);

        std::array<int, numTracksTotal> lastLoggedCount {};
        std::map<int, KeptRow> keptRows;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistTrackListComponent)
    };

    //==============================================================================
    PlaylistPianoRollComponent();
    ~PlaylistPianoRollComponent() override;

    void paint (juce::Graphics&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void resized() override;

    void setup (int bars, int pixelsPerBar, int rowHeight);
    void updateBars (int bars);
    void setDisableEditing (bool disabled);
    void setSelectedPatternName (const juce::String& name) { selectedPatternName = name; }
    juce::String getSelectedPatternName() const { return selectedPatternName; }
    void refreshAllPianoPatternDisplays();
    void refreshPianoPatternDisplay (const juce::String& name);
    /** A pattern's rename, removal or new note width carried to its clips. Each clip changed is
        reported to onPatternClipEdit: "UPDATE_PLAYLIST_NOTE" (the clip under its new name or with
        its new length, reverseData as it was) or "DELETE_PLAYLIST_NOTE". The grid's
        onActionPerformed hears nothing: the pattern's own undo record covers these clips. */
    void updateNotesWithPatternName (const juce::String& oldName, const juce::String& newName);
    void deleteNotesWithPatternName (const juce::String& name);
    std::function<void (const juce::String& actionType, const juce::var& payload)> onPatternClipEdit;
    void setCurrentPlaybackTime (double bars);
    double getCurrentPlaybackTime() const { return timeline.getCurrentPlaybackTime(); }
    double getLoopEndTime() const { return grid.loopEndTime; }
    void setTimelineDragCallback (std::function<void (double)> callback) { timeline.onTimelineDrag = std::move (callback); }
    void setOnLoopEndTimeChanged (std::function<void (double)> callback) { onLoopEndTimeChanged = std::move (callback); }
    void updateLoopEndTime();
    void checkAndExpandTimeline();
    void handleTimelineZoom (int pixelsPerBar);
    int getTotalBars() const { return totalBars; }

    /** The pattern of that name in the pattern list, or null (also without a pattern list). */
    Pattern* findPattern (const juce::String& name) const;

    /** The pattern with that id in the pattern list, or null. */
    Pattern* findPatternById (const juce::String& patternId) const;

    /** findPattern that looks each distinct name up once, for a loop over many clips during which
        the pattern list does not change. */
    std::function<Pattern*(const juce::String&)> makeCachedPatternFinder() const;

    // The playlist document and the arrangement as data.
    juce::var serializePlaylistToJson() const;

    /** Replaces clips, loop end and track settings. allowLocalFiles: the document came from a
        file on this machine, so its audio clips may open the files they name; a document from a
        peer never opens a path. */
    void deserializePlaylistFromJson (const juce::var& json, bool allowLocalFiles = false);
    void clearAllPlaylistNotes();
    void getAudioPatternsForPlayback (const std::function<void (const Pattern*, double, int)>& visitor) const;
    void getPianoPatternsForPlayback (const std::function<void (const Pattern*, double, int)>& visitor) const;

    /** The clips as an immutable snapshot (placements, copies of the notes, shared audio), taken
        now on the message thread for playback and the exports. */
    std::shared_ptr<const ArrangementSnapshot> createArrangementSnapshot() const;

    /** The tempo map of the lanes as an immutable snapshot; null while none is set. */
    std::shared_ptr<const lumivard::automation::TempoMapSnapshot> createTempoMapSnapshot() const;

    int reloadPendingAudioInNotes (const juce::String& hash);
    void setCloudAudioHashForPatterns (const std::function<juce::String (const Pattern*)>& hashOf);
    /** Every clip of the pattern this long (in bars); each one changed is reported as a resize. */
    void updatePatternNoteWidth (const juce::String& name, float widthBars);
    /** The clips of the pattern shorter than this (its notes' length, in bars) grow to it; longer
        ones keep the length the user gave them. Each one changed is reported as a resize. */
    void lengthenPatternClipsTo (const juce::String& name, float widthBars);
    void updateCommentAvatarsForPattern (const juce::String& name, int track, float startBar);
    void updateAllCommentAvatars();
    juce::StringArray getAllPatternNames() const;
    std::vector<std::tuple<juce::String, int, float>> getAllNotePositions() const;
    void setLoopEndTime (double bars);
    void setOnPlaylistModified (std::function<void()> callback) { onPlaylistModified = std::move (callback); }
    void setOnActionPerformed (std::function<void (const juce::String&, const juce::var&)> callback) { grid.onActionPerformed = std::move (callback); }

    // Marker strip hosting.
    void setMarkerManager (TrackMarkerManager* manager);
    void updateMarkerComponentParameters();

    // Automation and tempo lane hosting.
    void setAutomationContext (lumivard::automation::AutomationManager* manager, lumivard::automation::TempoMap* map);
    void setTempoAutomationVisible (bool visible);
    void refreshAutomationLanesForTrack (int track, bool expanded);
    lumivard::automation::AutomationLaneContainer* getAutomationContainer (int track) const;

    PlaylistCustomViewport& getGridViewport() { return gridViewport; }
    PlaylistCustomViewport& getTimelineViewport() { return timelineViewport; }
    PlaylistCustomViewport& getTrackListViewport() { return trackListViewport; }

    std::function<void (const juce::String& patternName)> onNoteDoubleClicked;
    std::function<void()> onPlaylistModified;
    PlaylistGridComponent grid { *this };
    PlaylistTimelineComponent timeline;
    PlaylistTrackListComponent trackList;
    PlaylistCustomViewport gridViewport;
    PlaylistCustomViewport trackListViewport;
    PlaylistCustomViewport timelineViewport;
    juce::String selectedPatternName;
    PlaylistDragDropComponent* patternPanel = nullptr;

    /** How patterns are found by name: the pattern list's getPatternByName, set by the playlist
        view (any lookup in tests). */
    std::function<Pattern*(const juce::String&)> patternLookup;

    TrackMarkerManager* markerManager = nullptr;
    std::unique_ptr<MarkerComponent> markerComponent;
    std::function<void (double bars)> onLoopEndTimeChanged;
    std::function<void()> onTempoAutomationChanged;
    lumivard::automation::AutomationManager* automationManager = nullptr;
    lumivard::automation::TempoMap* tempoMap = nullptr;
    std::vector<std::unique_ptr<lumivard::automation::AutomationLaneContainer>> automationContainers;
    double pixelsPerTick = 0.0;
    std::unique_ptr<lumivard::automation::TempoAutomationView> tempoAutomationView;
    bool tempoAutomationVisible = false;
    int totalBars = initialBars;
    double lastExpandTime = 0.0;
    bool disableEditing = false;
    /** A gesture that would edit was tried while editing is disabled (the owner says why). */
    std::function<void()> onLockedGesture;
    void lockedGestureTried() const
    {
        if (onLockedGesture)
            onLockedGesture();
    }
    PatternCommentManager* commentManager = nullptr;
    std::function<UserRole()> getRoleCallback;

    /** The comment windows the clips open: they add to and change the open project's comments. */
    void keepCommentWindow (juce::Component* window);
    /** Closes them, when another project opens. */
    void closeCommentWindows();

    /** The clock for the expansion's once-a-second limit, in seconds (tests replace it). */
    std::function<double()> secondsClock;

private:
    struct ViewPositions
    {
        int rulerX = 0;
        juce::Point<int> grid;
    };

    ViewPositions saveViewPositions() const;
    void restoreViewPositions (const ViewPositions&);
    void relayoutGrid (int bars, int ppb, int rowH);
    void relayoutRuler (int bars, int ppb);
    void relayoutHeaders();
    void relayoutClips();
    void applyPianoScale();
    void applyRulerScrollBars();
    void layoutAutomationContainers();
    void layoutTempoAutomationView();
    void applyLaneScale();
    void createTempoLane();
    double nowSeconds() const;
    void setPatternClipLengths (const juce::String& name, float widthBars, bool onlyLonger);

    std::vector<juce::Component::SafePointer<juce::Component>> commentWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPianoRollComponent)
};
