/*
 * Paints one clip of the playlist, shows who commented on it, and turns mouse presses into edits.
 * Setters store state and ask for a repaint; paint then builds a key from what the face shows,
 * looks it up in the shared ClipFaceCache and runs paintFace only when no kept image matches. A
 * mouse press passes a role check and the editing lock before it sets pressAccepted, which drag
 * and release test, and changes beyond the clip itself go out through the grid pointer and the
 * callbacks. Comments are matched by displayName, track and startBar, so the avatars depend on
 * those three values.
 */
#include "PlaylistNoteComponent.h"

#include "ClipFaceCache.h"
#include "cloud/CommentDialog.h"
#include "cloud/CommentListDialog.h"
#include "cloud/PatternCommentManager.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"
#include "model/ClipTracks.h"

#include <algorithm>
#include <map>
#include <tuple>

// Ids start at 1 and count up for the run of the program, one per constructed clip. The counter
// has no lock, so clips must be built on one thread.
int PlaylistNoteComponent::nextUniqueId = 1;

namespace
{
constexpr float chevronThickness = 1.2f;
constexpr int avatarSize = 16;
// A 16-pixel avatar plus a 2-pixel gap.
constexpr int avatarStep = 18;
constexpr int contentInset = 3;
// Taken off after the 3-pixel inset, so content starts at y = 23, below the header, which ends at
// 1 + 18 = 19.
constexpr int contentHeaderSkip = 20;
// Radians per timer tick. At 30 ticks a second a full turn takes about 42 ticks, so the waiting
// clip pulses roughly every 1.4 seconds.
constexpr float animationStep = 0.15f;
constexpr float fullTurn = 6.28318f;
constexpr int animationHz = 30;
} // namespace

PlaylistNoteComponent::PlaylistNoteComponent()
    : uniqueId (nextUniqueId++)
{
    // The clip clips its own painting: a clipped child makes the grid walk every later clip for
    // each clip it paints. With avatars (children that may reach past the clip) it is clipped.
    setPaintingIsUnclipped (true);
}

PlaylistNoteComponent::~PlaylistNoteComponent()
{
    // Faces are stored under this clip's address. They must go with the clip, or they would stay
    // in the cache under a pointer that no longer names it.
    ClipFaceCache::getInstance().forget (this);
    stopTimer();

    // The avatars are owned by the vector, not by the component tree, so each is detached before
    // its owner destroys it.
    for (auto& avatar : commentAvatars)
        removeChildComponent (avatar.get());

    commentAvatars.clear();
}

float PlaylistNoteComponent::sanitiseBars (float bars)
{
    return ClipBars::start (bars);
}

void PlaylistNoteComponent::setValues (int newTrack, float newStartBar, float newLengthBars, int newNoteNumber, int newVelocity, const juce::String& newPatternName)
{
    // The grid lays a clip out at track * track height: a track outside the arrangement would
    // overflow that, or sit where nobody can reach it.
    track = ClipTracks::clamp (newTrack);
    startBar = sanitiseBars (newStartBar);
    lengthBars = ClipBars::length (newLengthBars);
    // Documents and peers reach a clip through here: their values are clamped like the bars.
    noteNumber = juce::jlimit (minNoteNumber, maxNoteNumber, newNoteNumber);
    velocity = juce::jlimit (minVelocity, maxVelocity, newVelocity);
    patternName = newPatternName;
    // A new name replaces the shown name too, dropping one given earlier through setPatternName.
    displayName = newPatternName;
    repaint();
}

void PlaylistNoteComponent::getValues (int& outTrack, float& outStartBar, float& outLengthBars, int& outNoteNumber, int& outVelocity, juce::String& outPatternName) const
{
    outTrack = track;
    outStartBar = startBar;
    outLengthBars = lengthBars;
    outNoteNumber = noteNumber;
    outVelocity = velocity;
    outPatternName = patternName;
}

void PlaylistNoteComponent::setAudioPattern (std::shared_ptr<Pattern> pattern)
{
    audioPattern = std::move (pattern);
    repaint();
}

void PlaylistNoteComponent::setPianoPattern (const Pattern* pattern)
{
    // The pattern list owns its patterns; the weak reference only reads them.
    pianoPattern = const_cast<Pattern*> (pattern);
    repaint();
}

// Gives an empty string both when no piano pattern was bound and when the pattern list has since
// deleted it, because the weak reference then reads as null.
juce::String PlaylistNoteComponent::getPatternId() const
{
    const auto* piano = getPianoPattern();
    return piano != nullptr ? piano->patternId : juce::String();
}

// The timer runs only while audio is awaited, so idle clips cost no ticks. Clearing the phase
// makes the next wait start from sin 0, an opacity of 0.3, instead of wherever the last one
// stopped.
void PlaylistNoteComponent::setAudioPending (bool pending)
{
    audioPending = pending;

    if (pending)
    {
        startTimerHz (animationHz);
    }
    else
    {
        stopTimer();
        pendingAnimationPhase = 0.0f;
    }

    repaint();
}

// Changes only the name that is drawn and matched against comments. patternName, which getValues
// hands out, stays as it was; updatePatternName copies it back over the shown name.
void PlaylistNoteComponent::setPatternName (const juce::String& name)
{
    displayName = name;

    // The project's comments are read once per open and then kept current: a clip asks for nothing.
    if (commentManager != nullptr && name.isNotEmpty())
        commentManager->loadProjectComments();

    updateCommentAvatars();
}

// The manager is held as a plain pointer and not owned, so it must outlive its use here or be
// replaced by null. Null is accepted and simply leaves the clip without avatars.
void PlaylistNoteComponent::setCommentManager (PatternCommentManager* manager)
{
    commentManager = manager;
    updateCommentAvatars();
}

void PlaylistNoteComponent::setState (eState newState)
{
    state = newState;
    repaint();
}

void PlaylistNoteComponent::timerCallback()
{
    // The phase is wrapped by subtracting a turn, not reset to 0, so the sine continues without a
    // jump: 6.30 becomes about 0.017.
    pendingAnimationPhase += animationStep;

    if (pendingAnimationPhase > fullTurn)
        pendingAnimationPhase -= fullTurn;

    repaint();
}

//==============================================================================
struct PlaylistNoteComponent::FaceKeyMaker
{
    static ClipFaceCache::Key make (const PlaylistNoteComponent& clip, float scale)
    {
        ClipFaceCache::Key key;
        key.width = clip.getWidth();
        key.height = clip.getHeight();
        key.scale = scale;
        key.lit = clip.isLit();
        key.name = clip.displayName;

        if (clip.isAudioClip())
        {
            key.hasAudio = true;
            key.audio = clip.audioPattern->getAudioBuffer();
        }

        // The same test as in paintFace: a pattern without notes draws nothing, so it leaves the
        // key alone. The fingerprint makes an edit of the notes miss the cache although the
        // pattern pointer is unchanged, and the zoom counts only when there are notes to place.
        if (auto* piano = clip.pianoPattern.getComponent(); piano != nullptr && ! piano->notes.empty())
        {
            key.piano = piano;
            key.notes = piano->getPreviewSummary (ClipFaceCache::getInstance().getFrame())->fingerprint;
            key.pixelsPerBar = clip.previewPixelsPerBar;
        }

        return key;
    }
};

void PlaylistNoteComponent::paint (juce::Graphics& g)
{
    // The constructor told JUCE not to clip this component, so paint has to confine itself to its
    // bounds. Without this, drawing could spill over neighbouring clips. A false result means
    // nothing of the clip is in view.
    if (! g.reduceClipRegion (getLocalBounds()))
        return;

    // The waiting look changes with every tick, so a cached copy would never be used twice; it is
    // drawn directly.
    if (audioPending)
    {
        paintWaiting (g);
        return;
    }

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto key = FaceKeyMaker::make (*this, scale);

    // Tiles are placed at whole logical pixels, which match physical pixels only at a scale of
    // exactly 1. At other scales the face is kept as one image in physical resolution.
    if (scale == 1.0f)
        paintTiles (g, key);
    else
        paintScaledFace (g, key, scale);

    layoutAvatars();
}

void PlaylistNoteComponent::paintTiles (juce::Graphics& g, const ClipFaceCache::Key& key)
{
    // Only the tiles in view are painted and kept: a long clip scrolled into view costs the strip
    // that appears. A tile is the face drawn with its origin moved by whole pixels, so its pixels
    // are those of the face drawn whole.
    auto& faces = ClipFaceCache::getInstance();
    const auto area = g.getClipBounds().getIntersection (getLocalBounds());

    if (area.isEmpty())
        return;

    // Starts at the tile holding the left edge of the visible area and stops at the first one
    // beginning at or past its right edge. For a clip 1300 wide with 600 to 1100 in view, 600 /
    // 512 gives tile 1, tile 2 starts at 1024 and is drawn, and tile 3 would start at 1536, so the
    // loop ends.
    for (auto tile = area.getX() / faceTileWidth; tile * faceTileWidth < area.getRight(); ++tile)
    {
        const auto x = tile * faceTileWidth;
        auto face = faces.find (this, key, tile);

        if (! face.isValid())
        {
            // The last tile is cut to what remains of the clip: 1300 - 1024 = 276 pixels. The
            // image starts out transparent because the body is translucent and its corners are
            // rounded, so the grid must show through.
            face = juce::Image (juce::Image::ARGB, juce::jmin (faceTileWidth, getWidth() - x), getHeight(), true);
            {
                // The inner scope ends the Graphics before the image is stored and drawn, so that
                // all drawing has reached the image by then.
                juce::Graphics faceGraphics (face);
                faceGraphics.setOrigin ({ -x, 0 });
                paintFace (faceGraphics);
            }
            faces.store (this, key, face, tile);
        }

        g.drawImageAt (face, x, 0);
    }
}

// Keeps the whole face as one image of physical pixels. The scale is part of the key, so faces
// made for one display scale are not reused at another.
void PlaylistNoteComponent::paintScaledFace (juce::Graphics& g, const ClipFaceCache::Key& key, float scale)
{
    auto& faces = ClipFaceCache::getInstance();
    auto face = faces.find (this, key);

    if (! face.isValid())
    {
        const auto width = juce::roundToInt ((float) getWidth() * scale);
        const auto height = juce::roundToInt ((float) getHeight() * scale);

        // An image takes 4 bytes per pixel: a 200 by 40 clip at scale 1.5 becomes 300 by 60, or
        // 72000 bytes. The product is formed in size_t because a long clip could overflow an int.
        // A face over the limit is painted straight to the screen on each repaint and is not
        // stored.
        if (width <= 0 || height <= 0 || (size_t) width * (size_t) height * 4 > ClipFaceCache::maxFaceBytes)
        {
            paintFace (g);
            return;
        }

        face = juce::Image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics faceGraphics (face);
            faceGraphics.addTransform (juce::AffineTransform::scale (scale));
            paintFace (faceGraphics);
        }
        faces.store (this, key, face);
    }

    // The inverse scale cancels the one already on the context, so each image pixel lands on one
    // physical pixel and the face stays sharp.
    g.drawImageTransformed (face, juce::AffineTransform::scale (1.0f / scale));
}

void PlaylistNoteComponent::paintWaiting (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const juce::Rectangle<float> body (1.0f, 1.0f, (float) getWidth() - 2.0f, h - 2.0f);
    // Swings between -0.1 and 0.7, so it must be clamped before use as an opacity; the clip fades
    // out fully for a moment in each pulse. The outline adds 0.2 and therefore never drops below
    // 0.1.
    const auto alpha = std::sin (pendingAnimationPhase) * 0.4f + 0.3f;
    const auto clampedAlpha = juce::jlimit (0.0f, 1.0f, alpha);
    g.setGradientFill (juce::ColourGradient::vertical (Palette::clipLoadingTop.withAlpha (clampedAlpha), 0.0f,
                                                       Palette::clipLoadingBottom.withAlpha (clampedAlpha), h));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (Palette::text.withAlpha (0.8f));
    g.setFont (12.0f);
    g.drawFittedText ("Loading audio...", getLocalBounds(), juce::Justification::centred, 1);
    g.setColour (Palette::clipLoadingOutline.withAlpha (juce::jlimit (0.0f, 1.0f, alpha + 0.2f)));
    g.drawRoundedRectangle (body, 4.0f, 2.0f);
}

// Draws the full face in logical coordinates; the callers set the origin or scale beforehand. It
// must depend on nothing that the cache key lacks.
void PlaylistNoteComponent::paintFace (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> body (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    const auto lit = isLit();
    auto bodyGradient = lit ? juce::ColourGradient::vertical (Palette::clipBodyLitTop, 0.0f, Palette::clipBodyLitBottom, h)
                            : juce::ColourGradient::vertical (Palette::clipBodyTop, 0.0f, Palette::clipBodyBottom, h);
    bodyGradient.multiplyOpacity (0.3f);
    g.setGradientFill (bodyGradient);
    g.fillRoundedRectangle (body, 4.0f);

    auto headerGradient = lit ? juce::ColourGradient::vertical (Palette::clipHeaderLitTop, 0.0f, Palette::clipBodyLitTop, (float) headerHeight)
                              : juce::ColourGradient::vertical (Palette::clipHeaderTop, 0.0f, Palette::clipBodyTop, (float) headerHeight);
    headerGradient.multiplyOpacity (0.4f);
    g.setGradientFill (headerGradient);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, (float) headerHeight, 4.0f);

    juce::Path chevron;
    chevron.startNewSubPath (6.0f, 7.0f);
    chevron.lineTo (10.0f, 11.0f);
    chevron.lineTo (14.0f, 7.0f);
    g.setColour (Palette::text.withAlpha (0.9f));
    g.strokePath (chevron, juce::PathStrokeType (chevronThickness));

    g.setColour (Palette::text.withAlpha (0.95f));
    g.setFont (11.0f);
    g.drawFittedText (displayName, 18, 1, getWidth() - 20, 16, juce::Justification::centredLeft, 1);

    // A 200 by 60 clip leaves an area at (3, 23) of 194 by 34. The limit on the header part lets a
    // very low clip end with an area of height 0 instead of a negative one.
    auto content = getLocalBounds().reduced (contentInset);
    content.removeFromTop (juce::jmin (contentHeaderSkip, content.getHeight()));

    if (isAudioClip())
        drawAudioWaveformInBounds (g, content);

    if (auto* piano = pianoPattern.getComponent(); piano != nullptr && ! piano->notes.empty())
        drawPianoNotesInBounds (g, content, previewPixelsPerBar);
}

void PlaylistNoteComponent::drawAudioWaveform (juce::Graphics& g)
{
    drawAudioWaveformInBounds (g, getLocalBounds());
}

// Fills the whole clip, header included, at a fixed 400 pixels per bar, whatever
// previewPixelsPerBar holds.
void PlaylistNoteComponent::drawPianoNotes (juce::Graphics& g)
{
    drawPianoNotesInBounds (g, getLocalBounds(), 400.0f);
}

void PlaylistNoteComponent::drawAudioWaveformInBounds (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto buffer = audioPattern != nullptr ? audioPattern->getAudioBuffer() : nullptr;

    if (buffer == nullptr || buffer->getNumSamples() < 1 || buffer->getNumChannels() < 1 || area.getWidth() <= 0)
        return;

    const auto n = buffer->getNumSamples();
    const auto w = area.getWidth();
    const auto centre = area.getY() + area.getHeight() / 2;
    // Leaves 4 pixels free above and below. In an area lower than 8 pixels this is zero or
    // negative, which the limit on each column turns into a flat line.
    const auto maxAmplitude = (float) (area.getHeight() / 2 - 4);

    // Two passes over every sample are too dear for each repaint: the amplitudes are kept until
    // the buffer or the size changes.
    if (waveformBuffer.lock() != buffer || waveformArea.getWidth() != w || waveformArea.getHeight() != area.getHeight())
    {
        waveformAmplitudes.assign ((size_t) w, 0);
        // With fewer samples than columns, each column takes one sample and the columns past the
        // end take none. For 100 samples over 300 columns, column 100 gets from = 100 and to =
        // 100, so its level is 0 and nothing is read beyond the buffer.
        const auto samplesPerColumn = juce::jmax (1, n / w);
        const auto* data = buffer->getReadPointer (0);

        for (int x = 0; x < w; ++x)
        {
            const auto from = x * samplesPerColumn;
            const auto to = juce::jmin ((x + 1) * samplesPerColumn, n);
            double sum = 0.0;

            for (int i = from; i < to; ++i)
                sum += (double) data[i] * (double) data[i];

            const auto rms = to > from ? (float) std::sqrt (sum / (double) (to - from)) : 0.0f;
            // The level is tripled so that quiet audio stays visible, then capped. With
            // maxAmplitude 16, an RMS of 0.2 gives 9.6, stored as 9, while 0.5 would give 24 and
            // is held at 16. The inner jmax keeps the upper limit from falling below the lower one
            // in a very low area.
            waveformAmplitudes[(size_t) x] = (int) juce::jlimit (0.0f, juce::jmax (0.0f, maxAmplitude), rms * maxAmplitude * 3.0f);
        }

        waveformBuffer = buffer;
    }

    waveformArea = area;

    // One closed outline: along the top edge from left to right, then back along the mirrored
    // bottom edge.
    juce::Path path;
    path.startNewSubPath ((float) area.getX(), (float) centre);

    for (int x = 0; x < w; ++x)
        path.lineTo ((float) (area.getX() + x), (float) (centre - waveformAmplitudes[(size_t) x]));

    for (int x = w - 1; x >= 0; --x)
        path.lineTo ((float) (area.getX() + x), (float) (centre + waveformAmplitudes[(size_t) x]));

    path.closeSubPath();
    g.setColour (Palette::text.withAlpha (0.8f));
    g.fillPath (path);

    g.setColour (Palette::text.withAlpha (0.5f));
    g.drawLine ((float) area.getX(), (float) centre, (float) (area.getX() + w), (float) centre);
    g.setColour (Palette::waveformFrame.withAlpha (0.3f));
    auto frame = area.reduced (2);
    g.drawRect (frame.withWidth (juce::jmax (0, frame.getWidth())).withHeight (juce::jmax (0, frame.getHeight())), 1);
}

void PlaylistNoteComponent::drawPianoNotesInBounds (juce::Graphics& g, juce::Rectangle<int> area, float pixelsPerBar)
{
    auto* piano = pianoPattern.getComponent();

    if (piano == nullptr)
        return;

    // The pattern's summary, taken once per change of its notes, not a walk of them per clip.
    const auto summary = piano->getPreviewSummary (ClipFaceCache::getInstance().getFrame());
    const auto& notes = summary->notes;

    if (notes.empty())
        return;

    const auto lowest = summary->lowest, highest = summary->highest;
    // A pattern on a single pitch would give a range of 0 and a division by zero below; with 1 its
    // notes sit at the bottom of the area.
    const auto range = highest == lowest ? 1 : highest - lowest;
    const auto k = (int) notes.size();
    int h = 0;

    // The more notes, the thinner the boxes, but never under a pixel. Two notes in 64 pixels get
    // 64 / 16 = 4; twenty notes in 40 pixels get 40 / 80 = 0, raised to 1.
    if (k <= 3)
    {
        h = area.getHeight() / (8 * k);
        h = h < 3 ? 2 : h;
    }
    else if (k <= 8)
    {
        h = area.getHeight() / (6 * k);
        h = h < 3 ? 2 : h;
    }
    else
    {
        h = area.getHeight() / (4 * k);
        h = h < 2 ? 1 : h;
    }

    // Boxes are centred on their pitch line, so a height of 6 reaches 3 pixels past the area at
    // the highest and lowest pitch, which is exactly the inset paintFace leaves.
    h = juce::jmin (h, 6);
    const auto right = area.getX() + area.getWidth();

    // Maps bars to a pixel column held between the area's two edges. The sum is made in 64 bits so
    // that a note far along at high zoom cannot overflow an int before the limit applies.
    const auto columnFor = [&] (double bars) {
        const auto offset = (juce::int64) (bars * pixelsPerBar);

        if (offset < 0)
            return area.getX();

        return (int) juce::jmin ((juce::int64) right, (juce::int64) area.getX() + offset);
    };

    // Only boxes that can be seen are drawn, each once: a box outside the clip changes no pixel,
    // and of boxes drawn more than once (notes past the clip's end all stand at its right edge)
    // only the last drawing shows, the colours being opaque. A pattern of hundreds of notes in a
    // short clip draws a few dozen boxes, in the order the notes would have drawn them.
    const auto visible = getLocalBounds();
    struct Box
    {
        juce::Rectangle<int> bounds;
        int order;
    };
    std::vector<Box> boxes;
    boxes.reserve (notes.size());

    for (const auto& note : notes)
    {
        const auto x0 = columnFor (note.startBars);
        const auto x1 = columnFor (note.endBars);
        // The highest pitch lies at the top. With an area at y = 23 of height 34 and pitches 60 to
        // 72, note 72 lands at 23, note 66 at 40 and note 60 at 57.
        const auto y = area.getY() + (int) (area.getHeight() * (1.0 - (double) (note.number - lowest) / (double) range));
        const juce::Rectangle<int> box (x0, y - h / 2, juce::jmax (x1 - x0, 4), h);

        if (box.intersects (visible))
            boxes.push_back ({ box, (int) boxes.size() });
    }

    // Sorting by bounds brings equal boxes together, and by order within them, so the last of each
    // run is the one drawn last. Of equal boxes with orders 0, 3 and 7, only 7 is kept.
    const auto before = [] (const Box& a, const Box& b) {
        const auto ka = std::make_tuple (a.bounds.getX(), a.bounds.getY(), a.bounds.getWidth(), a.bounds.getHeight());
        const auto kb = std::make_tuple (b.bounds.getX(), b.bounds.getY(), b.bounds.getWidth(), b.bounds.getHeight());
        return ka < kb || (ka == kb && a.order < b.order);
    };
    std::sort (boxes.begin(), boxes.end(), before);

    // The last drawing of each box, back in drawing order.
    std::vector<Box> drawn;

    for (size_t i = 0; i < boxes.size(); ++i)
        if (i + 1 == boxes.size() || boxes[i + 1].bounds != boxes[i].bounds)
            drawn.push_back (boxes[i]);

    std::sort (drawn.begin(), drawn.end(), [] (const Box& a, const Box& b) { return a.order < b.order; });
    const auto fill = Palette::notePreview;
    const auto outline = Palette::notePreview.brighter (0.3f);

    for (const auto& box : drawn)
    {
        g.setColour (fill);
        g.fillRect (box.bounds);
        g.setColour (outline);
        g.drawRect (box.bounds, 1);
    }
}

// Places avatars from the right edge leftwards while they stay clear of the first 18 pixels, where
// the chevron is. A clip 100 wide puts them at 81, 63, 45 and 27 and stops at 9; one narrower than
// 37 places none. Avatars beyond maxPlacedAvatars are not placed either.
void PlaylistNoteComponent::layoutAvatars()
{
    auto x = getWidth() - 19;

    for (size_t i = 0; x >= 18 && i < (size_t) maxPlacedAvatars && i < commentAvatars.size(); ++i)
    {
        commentAvatars[i]->setBounds (x, 1, avatarSize, avatarSize);
        x -= avatarStep;
    }
}

void PlaylistNoteComponent::resized()
{
    layoutAvatars();
}

//==============================================================================
void PlaylistNoteComponent::updateCommentAvatars()
{
    for (auto& avatar : commentAvatars)
        removeChildComponent (avatar.get());

    commentAvatars.clear();
    clipComments.clear();

    if (commentManager != nullptr && displayName.isNotEmpty())
    {
        for (const auto& comment : commentManager->getCommentsForPattern (displayName))
            if (comment.appliesTo (track, startBar))
                clipComments.push_back (comment);

        // Each user's latest comment, users in ascending id order.
        std::map<juce::String, const PatternComment*> latestByUser;

        for (const auto& comment : clipComments)
        {
            auto& latest = latestByUser[comment.userId];

            if (latest == nullptr || comment.createdAt > latest->createdAt)
                latest = &comment;
        }

        for (const auto& entry : latestByUser)
        {
            auto avatar = std::make_unique<UserAvatar>();
            avatar->setUsername (entry.second->username);
            avatar->setUserId (entry.second->userId);
            // The click handler holds a safe pointer, so a call arriving after the clip is gone
            // does nothing.
            avatar->onClick = [safeThis = juce::Component::SafePointer<PlaylistNoteComponent> (this)] {
                if (safeThis != nullptr)
                    safeThis->showCommentList();
            };
            addAndMakeVisible (avatar.get());
            commentAvatars.push_back (std::move (avatar));
        }
    }

    setPaintingIsUnclipped (commentAvatars.empty());

    resized();
    repaint();
}

// Without a grid or a role callback the dialog gets the Viewer role. The comments are fetched
// again from the manager instead of taken from clipComments, so the list reflects what the manager
// holds at the click.
void PlaylistNoteComponent::showCommentList()
{
    auto role = UserRole::Viewer;

    if (gridOwnerPtr != nullptr && gridOwnerPtr->owner.getRoleCallback)
        role = gridOwnerPtr->owner.getRoleCallback();

    if (commentManager == nullptr || displayName.isEmpty())
        return;

    std::vector<PatternComment> comments;

    for (const auto& comment : commentManager->getCommentsForPattern (displayName))
        if (comment.appliesTo (track, startBar))
            comments.push_back (comment);

    if (comments.empty())
        return;

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new CommentListDialog (displayName, comments, commentManager, role, commentManager->getCurrentUserId()));
    options.content->setSize (600, 500);
    options.dialogTitle = "Comments for " + displayName;
    options.dialogBackgroundColour = Palette::darkSurface;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    auto* window = options.launchAsync();

    if (gridOwnerPtr != nullptr)
        gridOwnerPtr->owner.keepCommentWindow (window);
}

void PlaylistNoteComponent::openAddCommentDialog()
{
    auto* window = CommentDialog::openWindow (new CommentDialog (patternName), "Add Comment");

    if (gridOwnerPtr != nullptr)
        gridOwnerPtr->owner.keepCommentWindow (window);

    // The values of the press: the comment lands on the placement that was clicked, even if the
    // clip moves or goes away while the dialog is open.
    juce::Component::SafePointer<PlaylistNoteComponent> safeThis (this);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    const auto name = patternName;
    const auto clipTrack = track;
    const auto clipStart = startBar;
    auto* manager = commentManager;

    // The last argument has JUCE delete the window once it is dismissed, but only after this
    // callback has run, which is why the text can still be read from the dialog here. The safe
    // pointer covers a window destroyed some other way.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([=] (int) {
                                 auto* dialog = safeWindow != nullptr ? dynamic_cast<CommentDialog*> (safeWindow->getContentComponent()) : nullptr;

                                 if (dialog == nullptr)
                                     return;

                                 juce::Logger::writeToLog ("CommentDialog closed - wasCancelled: " + juce::String (dialog->wasCancelled() ? "true" : "false"));

                                 if (dialog->wasCancelled())
                                     return;

                                 const auto text = dialog->getCommentText();
                                 juce::Logger::writeToLog ("CommentDialog - commentText: " + text);

                                 if (text.isNotEmpty() && manager != nullptr)
                                 {
                                     // The callback may arrive after the clip is deleted, so the
                                     // avatars are refreshed only if it still exists.
                                     manager->addComment (name, text, clipTrack, clipStart, [safeThis] {
                                         if (safeThis != nullptr)
                                             safeThis->updateCommentAvatars();
                                     });
                                 }
                             }),
                             true);

    // Done after entering the modal state, which gives the window itself the focus and would
    // otherwise take it from the text editor.
    if (auto* dialog = dynamic_cast<CommentDialog*> (window->getContentComponent()))
        DialogFocus::giveTo (dialog->getCommentEditor());
}

//==============================================================================
void PlaylistNoteComponent::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (NotePressGesture::hoverCursor (getWidth(), e.x));
}

void PlaylistNoteComponent::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    repaint();
}

void PlaylistNoteComponent::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

juce::int64 PlaylistNoteComponent::currentTimeMillis() const
{
    return juce::Time::currentTimeMillis();
}

// Tests run in a fixed order: the user's role, the editing lock, then the button. Only a left
// press gets as far as selection and the gesture; middle and right presses return earlier, so they
// leave the selection alone.
void PlaylistNoteComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press that the comment gate or the editing lock stops also stops its drag and release.
    pressAccepted = false;

    if (gridOwnerPtr != nullptr)
    {
        auto& view = gridOwnerPtr->owner;
        auto* manager = view.commentManager;
        const auto roleCallback = view.getRoleCallback;

        // Roles are checked only when the view has both a comment manager and a role callback;
        // otherwise the editing lock alone decides. A Viewer gets a notice, and a Commenter's
        // press on a named clip opens the comment dialog whatever the button.
        if (manager != nullptr && roleCallback)
        {
            const auto role = roleCallback();
            juce::Logger::writeToLog ("PlaylistNoteComponent::mouseDown - currentRole: " + juce::String ((int) role) + " (" + roleToString (role) + ")");

            if (role == UserRole::Viewer)
            {
                alert.show (juce::MessageBoxIconType::InfoIcon,
                            "Viewer Role",
                            "You are a Viewer. You can only view this project, not add comments.\n\nTo add comments, you need to be invited as a Commenter, Editor, or Owner.");
                return;
            }

            if (role == UserRole::Commenter && patternName.isNotEmpty())
            {
                juce::Logger::writeToLog ("PlaylistNoteComponent::mouseDown - Showing comment dialog for pattern: " + patternName);
                openAddCommentDialog();
                return;
            }
        }
    }

    if (disableEditing)
    {
        if (gridOwnerPtr != nullptr)
            gridOwnerPtr->owner.lockedGestureTried();

        return;
    }

    pressAccepted = true;

    if (e.mods.isMiddleButtonDown())
    {
        if (gridOwnerPtr != nullptr)
            gridOwnerPtr->deleteClip (this); // taken out of the model now, destroyed after this handler

        return;
    }

    if (e.mods.isRightButtonDown())
    {
        // The release decides: within 300 ms of this time it deletes the clip, so a release after
        // 250 ms deletes and one after 300 ms does not.
        rightClickTime = currentTimeMillis();
        return;
    }

    if (gridOwnerPtr != nullptr)
    {
        // Shift adds the clip to the selection. A plain press on an unselected clip makes it the
        // only one selected, while a plain press on a selected clip leaves the others selected.
        if (e.mods.isShiftDown())
        {
            setState (eSelected);
        }
        else if (state != eSelected)
        {
            for (auto* other : gridOwnerPtr->clips)
            {
                if (other != this)
                {
                    other->state = eNone;
                    other->repaint();
                }
            }

            setState (eSelected);
        }

        gridOwnerPtr->copyClipToClipboard (this);
    }

    wasDragged = false;
    gesture.begin (e, *this, *this, velocity, startWidth);
}

void PlaylistNoteComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (disableEditing || ! pressAccepted)
        return;

    if (gesture.isResizing())
    {
        if (onLengthChanged)
            onLengthChanged (this, startWidth - e.x);
    }
    else if (gesture.isDraggingVelocity())
    {
        // The velocity follows the mouse at once, but the grid is told only on release, together
        // with the value from the start of the drag.
        velocity = gesture.draggedVelocity (e);
        repaint();
    }
    else if (e.mods.isLeftButtonDown())
    {
        wasDragged = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        dragComponent (this, e, nullptr);

        if (onDragging)
            onDragging (this, e);
    }
}

void PlaylistNoteComponent::mouseUp (const juce::MouseEvent& e)
{
    if (disableEditing || ! pressAccepted)
        return;

    // Cleared before anything else, so one press is answered by at most one release.
    pressAccepted = false;

    if (e.mods.isRightButtonDown())
    {
        if (currentTimeMillis() - rightClickTime < rightClickDeleteMs && gridOwnerPtr != nullptr)
            gridOwnerPtr->deleteClip (this);

        return;
    }

    // A middle press has already taken the clip out of the grid; its release changes nothing.
    if (e.mods.isMiddleButtonDown())
        return;

    // Read before the callbacks and before gesture.end, since both answers are needed further
    // down.
    const auto wasResizing = gesture.isResizing();
    const auto wasDraggingVelocity = gesture.isDraggingVelocity();

    // Called for every left release that was accepted, including a plain click, a resize or a
    // velocity drag, so a handler cannot take it as proof that the clip moved.
    if (onPositionMoved)
        onPositionMoved (this);

    if (wasDraggingVelocity && gridOwnerPtr != nullptr)
        gridOwnerPtr->noteCompVelocityChanged (this, gesture.getStartVelocity());

    if (onNoteSelected)
        onNoteSelected (this, e);

    if (wasResizing && onResizeComplete)
        onResizeComplete (this);

    if (wasResizing && gridOwnerPtr != nullptr)
        gridOwnerPtr->resizeGestureEnded (this);

    // The gesture's state is reset only after the callbacks and the grid have been told, so they
    // can still read startWidth, dragStartPosition and movedWithGroup.
    dragStartPosition = { -1, -1 };
    startWidth = -1;
    mouseOver = false;
    gesture.end();
    movedWithGroup = false;
    repaint();
}
