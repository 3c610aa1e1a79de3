#pragma once

#include "CustomViewport.h"
#include "MidiMessageSink.h"
#include "NoteGridComponent.h"
#include "TimelineComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** Edits the notes of one piano pattern: the note grid between a vertical keyboard and a bar
    ruler, all three scrolling together, with Ctrl+wheel zoom, growth by 8 bars near the end, and a
    preview that plays the notes to a MIDI output at the owner's tempo (2 s per bar without one).

    The MIDI output and the clock are injectable; without an output the preview runs silently.
    Message thread only.
*/
class PianoRollEditorComponent : public juce::Component,
                                 public juce::Timer
{
public:
    enum PlaybackState
    {
        PlaybackStopped = 0,
        PlaybackPlaying = 1,
        PlaybackPaused = 2
    };

    /** The preview's red playhead line over the grid's viewport. */
    class TimelineOverlayComponent : public juce::Component
    {
    public:
        TimelineOverlayComponent();
        void paint (juce::Graphics&) override;
        void setCurrentPlaybackTime (double bars);

        double currentTime = -1.0;
        int pixelsPerBar = 400;

    private:
        int previousLineX = -1;
    };

    static constexpr double defaultSecondsPerBar = 2.0; // 120 BPM in 4/4
    static constexpr int previewTimerMs = 10;
    static constexpr int defaultPixelsPerBar = 400;
    static constexpr int defaultRowHeight = 20;
    static constexpr int gridHeight = 2560;
    static constexpr int growthBars = 8;

    PianoRollEditorComponent();
    ~PianoRollEditorComponent() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void setup (int bars, int pixelsPerBar, int noteHeight);

    void newSequence() { noteGrid.newSequence(); }
    void loadSequence (PRESequence sequence) { noteGrid.loadSequence (std::move (sequence)); }
    PRESequence getSequence() const { return noteGrid.getSequence(); }

    /** The notes' length in bars, at least a quarter bar. */
    static float calculateSequenceLength (const PRESequence& sequence);

    /** The owner's editing lock; a preview never lifts it. */
    void disableEditing (bool locked);

    void play();
    void pause();
    void stop();
    /** The preview's position in bars of the pattern (0 unless playing). */
    double getCurrentPlaybackTime() const;

    /** The preview's position in seconds, at the tempo it plays. */
    double getCurrentPlaybackSeconds() const;

    /** The seconds per bar the preview plays at now. */
    double getSecondsPerBar() const { return secondsPerBar; }

    void handleTimelineZoom (int pixelsPerBar);
    void checkAndExpandTimeline();

    /** Replaces the preview's MIDI output (null: send nothing). */
    void setMidiOutput (std::unique_ptr<MidiMessageSink> output);

    /** Replaces the preview's clock, in milliseconds. */
    void setClock (std::function<double()> millisecondClock);

    NoteGridComponent& getNoteGrid() { return noteGrid; }
    TimelineComponent& getTimeline() { return timeline; }
    CustomViewport& getNoteGridViewport() { return noteGridViewport; }
    CustomViewport& getTimelineViewport() { return timelineViewport; }
    CustomViewport& getKeyboardViewport() { return keyboardViewport; }
    TimelineOverlayComponent& getOverlay() { return overlay; }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    int getNumBars() const { return numBars; }
    bool isEditingDisabled() const { return styleSheet.editingDisabled; }

    /** Called when a gesture that would edit is tried while editing is disabled. */
    void setOnLockedGesture (std::function<void()> callback) { styleSheet.onLockedGesture = std::move (callback); }

    std::function<void()> onEdit;
    std::function<void (int note, int velocity)> onNotePreview;

    /** Set by the owner: the seconds per bar of the pattern's tempo, read when the preview starts
        or resumes. Unset, or an unusable answer, plays at 2 s per bar. */
    std::function<double()> secondsPerBarSource;

    /** Set by the workspace when it shows this editor directly (not inside the piano-roll window):
        called when the preview stops, to reset the workspace's own transport. */
    std::function<void()> onResetPlayControl;

    PlaybackState playbackState = PlaybackStopped;

private:
    double now() const;
    double readSecondsPerBar() const;
    double msPerBar() const { return secondsPerBar * 1000.0; }
    double ticksToMs (double ticks) const { return ticks / NoteGridComponent::ticksPerBarValue * msPerBar(); }
    void send (const juce::MidiMessage& message);
    void stopPreview (bool notifyOwner);
    void styleKeyboard (float keyWidth);
    void applyGridGeometry (int pixelsPerBar);

    int nextNoteIndex = 0;
    double playbackStartTime = 0.0;
    double pausedPosition = 0.0; // bars
    double secondsPerBar = defaultSecondsPerBar;
    std::vector<NoteModel> playSnapshot;
    std::unique_ptr<MidiMessageSink> midiOutput;
    std::function<double()> clock;
    std::vector<std::pair<int, double>> pendingNoteOffs;
    NoteGridStyleSheet styleSheet;
    juce::MidiKeyboardState keyboardState;
    int lastHighlightedNote = -1;
    NoteGridComponent noteGrid { styleSheet };
    TimelineComponent timeline;
    juce::MidiKeyboardComponent keyboard { keyboardState, juce::MidiKeyboardComponent::verticalKeyboardFacingRight };
    CustomViewport noteGridViewport;
    CustomViewport keyboardViewport;
    CustomViewport timelineViewport;
    TimelineOverlayComponent overlay;
    int numBars = 5;
    double lastExpandTime = 0.0;
    bool ownerEditingLock = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollEditorComponent)
};
