#pragma once

#include "ClipFaceCache.h"
#include "NotePressGesture.h"
#include "PlaylistPianoRollComponent.h"
#include "cloud/PatternComment.h"
#include "core/AsyncAlertHolder.h"
#include "core/ObjectId.h"
#include "core/Palette.h"
#include "model/ClipBars.h"
#include "model/Pattern.h"
#include "social/UserAvatar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PatternCommentManager;

/** One clip of the arrangement: a placement of a named piano or audio pattern on one of the
    playlist's tracks, from startBar for lengthBars (bars, as floats).

    The clip paints itself (a waveform for an audio pattern, a note preview for a piano pattern),
    decides what a press, drag and release mean, shows the avatars of users who commented on this
    placement, and reports its gestures to the clip grid through five callbacks.

    Ownership: the clip shares its audio pattern (every clip, clipboard entry and scheduled record
    that uses one holds it), and follows its piano pattern, which the pattern list owns, through a
    weak reference that turns null if the list deletes the pattern. Message thread only.
*/
class PlaylistNoteComponent : public juce::Component,
                              public juce::ComponentDragger,
                              public juce::Timer
{
public:
    enum eState
    {
        eNone = 0,
        eSelected = 1
    };

    static constexpr int resizeEdgePixels = NotePressGesture::resizeEdgePixels;
    static constexpr int headerHeight = 18;
    static constexpr int rightClickDeleteMs = 300;
    static constexpr int maxPlacedAvatars = 5;

    /** The largest start and length in bars a clip takes; larger values are clamped. */
    static constexpr float maxBars = (float) ClipBars::maxBars;

    /** A clip's MIDI values: any note number, and a velocity of at least 1, as a Shift-drag gives. */
    static constexpr int minNoteNumber = 0, maxNoteNumber = 127;
    static constexpr int minVelocity = 1, maxVelocity = 127;

    PlaylistNoteComponent();
    ~PlaylistNoteComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    /** Draws the clip's face as kept in the ClipFaceCache (drawn anew when anything it shows
        changed); a clip waiting for its audio is drawn each time. */
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Stores the six values (the track clamped to the arrangement's, bars made finite and clamped
        to 0..maxBars, a length of 0 or less given ClipBars::minimumLengthBars, note number and
        velocity clamped to their ranges) and
        repaints; the grid lays the clip out from them. */
    void setValues (int track, float startBar, float lengthBars, int noteNumber, int velocity, const juce::String& patternName);
    void getValues (int& track, float& startBar, float& lengthBars, int& noteNumber, int& velocity, juce::String& patternName) const;

    void setAudioPattern (std::shared_ptr<Pattern> pattern);
    void setPianoPattern (const Pattern* pattern);
    const Pattern* getAudioPattern() const { return audioPattern.get(); }
    const Pattern* getPianoPattern() const { return pianoPattern.getComponent(); }

    /** True when the clip's audio pattern is set and is an audio pattern. */
    bool isAudioClip() const { return audioPattern != nullptr && audioPattern->isAudioPattern; }

    void setAudioPending (bool pending);
    void setPatternName (const juce::String& name);
    void setCommentManager (PatternCommentManager* manager);
    void updateCommentAvatars();
    void setState (eState newState);
    eState getState() const { return state; }

    void drawAudioWaveform (juce::Graphics& g);
    void drawPianoNotes (juce::Graphics& g);
    void updatePatternName() { displayName = patternName; }
    juce::Colour getNoteColour() const { return Palette::playlistNote; }

    /** Clamps a bar value from outside (documents, peers): non-finite reads as 0. */
    static float sanitiseBars (float bars);

    const std::vector<std::unique_ptr<UserAvatar>>& getCommentAvatars() const { return commentAvatars; }

    std::function<void (PlaylistNoteComponent*, const juce::MouseEvent&)> onNoteSelected;
    std::function<void (PlaylistNoteComponent*)> onPositionMoved;
    std::function<void (PlaylistNoteComponent*, const juce::MouseEvent&)> onDragging;
    std::function<void (PlaylistNoteComponent*, int)> onLengthChanged;
    std::function<void (PlaylistNoteComponent*)> onResizeComplete;

    bool isNewlyCreated = false;
    int minWidth = 20;
    juce::Point<int> dragStartPosition { -1, -1 };
    bool movedWithGroup = false;
    int startWidth = -1;
    float resizeStartLength = 0.0f; // lengthBars when startWidth was captured
    bool groupResizeMark = false;
    bool wasDragged = false;
    eState state = eNone;
    bool mouseOver = false;
    NotePressGesture gesture;
    int track = 0;
    float startBar = 0.0f;
    float lengthBars = 1.0f;
    int noteNumber = 60;
    int velocity = 100;
    juce::String patternName { "Note" };
    juce::String displayName { "Note" };
    int uniqueId;

    /** The clip's stable id ("clipId" in documents, edit actions and events): made with the clip,
        replaced by the id a document or a collaborator's event names. */
    juce::String clipId { ObjectId::make() };

    /** The id of the piano pattern the clip plays, when it is bound to one. */
    juce::String getPatternId() const;

    std::shared_ptr<Pattern> audioPattern;
    juce::Component::SafePointer<Pattern> pianoPattern;
    float previewPixelsPerBar = 400.0f;
    bool disableEditing = false;
    bool audioPending = false;
    juce::String pendingAudioHash;
    float pendingAnimationPhase = 0.0f;
    juce::int64 rightClickTime = 0;
    PlaylistPianoRollComponent::PlaylistGridComponent* gridOwnerPtr = nullptr;
    PatternCommentManager* commentManager = nullptr;
    std::vector<std::unique_ptr<UserAvatar>> commentAvatars;
    std::vector<PatternComment> clipComments;

    /** The width of the strips a clip's face is painted and kept in at unit scale, in pixels. */
    static constexpr int faceTileWidth = 512;

private:
    void paintWaiting (juce::Graphics& g);
    void paintFace (juce::Graphics& g);
    void paintTiles (juce::Graphics& g, const ClipFaceCache::Key& key);
    void paintScaledFace (juce::Graphics& g, const ClipFaceCache::Key& key, float scale);
    bool isLit() const { return state == eSelected || mouseOver; }
    struct FaceKeyMaker;
    void drawAudioWaveformInBounds (juce::Graphics& g, juce::Rectangle<int> area);
    void drawPianoNotesInBounds (juce::Graphics& g, juce::Rectangle<int> area, float pixelsPerBar);
    void layoutAvatars();
    void showCommentList();
    void openAddCommentDialog();
    juce::int64 currentTimeMillis() const;

    static int nextUniqueId;

    // The waveform of the current buffer at the current size, computed once per buffer and size.
    std::weak_ptr<const juce::AudioBuffer<float>> waveformBuffer;
    juce::Rectangle<int> waveformArea;
    std::vector<int> waveformAmplitudes;

    AsyncAlertHolder alert;
    bool pressAccepted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlaylistNoteComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistNoteComponent)
};
