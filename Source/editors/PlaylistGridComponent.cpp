/*
 * Runs the bar-by-track surface on which clips are drawn, dropped, pasted, selected and deleted. A
 * clip is built by createClip, given its values, then put both in clips and among the child
 * components; from then on the grid owns it and lays it out from its start bar, track and length.
 * Edits go to reporter with the clip's index in clips, so additions are reported after insertion
 * and deletions before removal. A departing clip is unlinked at once and freed later, except when
 * deleteAllClips empties the whole grid.
 */
#include "AudioFileDrop.h"
#include "ClipClipboard.h"
#include "ClipEditReporter.h"
#include "ClipFaceCache.h"
#include "PlaylistNoteComponent.h"
#include "PlaylistPianoRollComponent.h"
#include "core/Palette.h"

#include <unordered_set>
#include <utility>

using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;

namespace
{
// In bars. Serves both as the length of a clip with no notes to measure and as the lower limit for
// one that has them.
constexpr float newClipLength = 0.25f;
constexpr int defaultNoteNumber = 60;
// In pixels. A right-button band must exceed this in at least one direction to select: 6 by 0
// selects, 5 by 5 counts as a plain click.
constexpr int rubberBandMinimum = 5;
} // namespace

Grid::PlaylistGridComponent (PlaylistPianoRollComponent& ownerView)
    : owner (ownerView)
{
    // Without this, grabKeyboardFocus in mouseDown would have no effect and keyPressed would not
    // get the shortcuts.
    setWantsKeyboardFocus (true);
}

Grid::~PlaylistGridComponent()
{
    deleteAllClips();
}

// Frees the clips immediately, unlike destroyLater, so it must not be called from inside a clip's
// own callback. Nothing is reported and onPlaylistModified is not called.
void Grid::deleteAllClips()
{
    // The clips are taken out of the children from the back, where they sit (only a few lanes
    // and the tempo view share the list): removing them from the front moved every later child
    // down once per clip, which made clearing a large arrangement quadratic.
    const std::unordered_set<const juce::Component*> owned (clips.begin(), clips.end());

    for (auto i = getNumChildComponents(); --i >= 0;)
        if (owned.count (getChildComponent (i)) > 0)
            removeChildComponent (i);

    // The array holds plain pointers, so clearing it would free nothing; each clip is deleted by
    // hand, after it has left the children.
    for (auto* clip : clips)
        delete clip;

    clips.clear();
    // These would otherwise point at freed clips, and the next mouseDrag or mouseUp would use
    // drawnClip.
    drawnClip = nullptr;
    pendingResizeClip = nullptr;
    resizePending = false;
}

void Grid::clearClipboards()
{
    // The clipboard is a singleton, so this empties it for any other grid as well.
    ClipClipboard::getInstance().clear();
}

// Converts bars and track to pixels, cutting off fractions. At 80 pixels per bar and a track
// height of 30, a clip at bar 1.5 on track 2 with length 0.25 gets x 120, y 60, width 20, height
// 30.
juce::Rectangle<int> Grid::getClipBounds (const PlaylistNoteComponent& clip) const
{
    return { (int) (clip.startBar * (float) pixelsPerBar),
             clip.track * trackHeight,
             (int) (clip.lengthBars * (float) pixelsPerBar),
             trackHeight };
}

// Returns a clip wired to this grid but not yet in clips or on screen; the caller owns it until it
// is added. The callbacks capture this, which is why destroyLater has to clear them before a clip
// outlives its place here.
PlaylistNoteComponent* Grid::createClip (bool reportResizes)
{
    auto* clip = new PlaylistNoteComponent();
    clip->gridOwnerPtr = this;
    clip->disableEditing = owner.disableEditing;
    clip->commentManager = owner.commentManager;
    clip->previewPixelsPerBar = (float) pixelsPerBar;
    clip->onNoteSelected = [this] (PlaylistNoteComponent* c, const juce::MouseEvent& e) { noteCompSelected (c, e); };
    clip->onPositionMoved = [this] (PlaylistNoteComponent* c) { noteCompPositionMoved (c, true); };
    clip->onLengthChanged = [this] (PlaylistNoteComponent* c, int value) { noteCompLengthChanged (c, value); };
    clip->onDragging = [this] (PlaylistNoteComponent* c, const juce::MouseEvent& e) { noteCompDragging (c, e); };

    // When false, the callback stays empty and the end of a resize does not reach
    // noteCompResizeComplete.
    if (reportResizes)
        clip->onResizeComplete = [this] (PlaylistNoteComponent* c) { noteCompResizeComplete (c); };

    return clip;
}

// Takes ownership. The bounds come from the clip's start bar, track and length, so those must be
// set before this call. The clip goes to the end of the array, which is why callers read
// clips.size() beforehand as its index.
void Grid::addClip (PlaylistNoteComponent* clip)
{
    clip->setBounds (getClipBounds (*clip));
    addAndMakeVisible (clip);
    clips.add (clip);
}

// Detaches a clip and queues its deletion. It does not touch the clips array: the caller must have
// taken the clip out already, or the array would keep a pointer that is soon freed.
void Grid::destroyLater (PlaylistNoteComponent* clip)
{
    // Nothing may reach the grid through a clip that has left it, whatever events it still gets.
    clip->gridOwnerPtr = nullptr;
    clip->onNoteSelected = nullptr;
    clip->onPositionMoved = nullptr;
    clip->onDragging = nullptr;
    clip->onLengthChanged = nullptr;
    clip->onResizeComplete = nullptr;

    if (clip->getParentComponent() == this)
        removeChildComponent (clip);

    // A resize still waiting to be handled must not refer to a clip that is about to be freed.
    if (pendingResizeClip == clip)
    {
        pendingResizeClip = nullptr;
        resizePending = false;
    }

    if (drawnClip == clip)
        drawnClip = nullptr;

    // The clip may be inside its own mouse handler: it is destroyed once that has returned.
    juce::MessageManager::callAsync ([clip] { delete clip; });
}

// Removes without reporting or calling onPlaylistModified; deleteClip is the counterpart that does
// both. Null or a clip that is not in the grid is ignored.
void Grid::removeClip (PlaylistNoteComponent* clip)
{
    if (clip == nullptr || ! clips.contains (clip))
        return;

    clips.removeFirstMatchingValue (clip);
    destroyLater (clip);
}

// Removes many clips in one pass over the array instead of one search per clip, keeping the order
// of those that stay. Removing B and D from A, B, C, D leaves A, C. Like removeClip, it reports
// nothing.
void Grid::removeClips (const std::unordered_set<PlaylistNoteComponent*>& toRemove)
{
    if (toRemove.empty())
        return;

    juce::Array<PlaylistNoteComponent*> kept;
    juce::Array<PlaylistNoteComponent*> removed;
    kept.ensureStorageAllocated (clips.size());

    for (auto* clip : clips)
        (toRemove.count (clip) > 0 ? removed : kept).add (clip);

    // The array is replaced before any clip is handed to destroyLater, which expects clips that
    // are no longer listed.
    clips.swapWith (kept);

    // Taken out of the children from the back, where the clips sit: one removal from the front
    // would move every later child down once per clip.
    const std::unordered_set<const juce::Component*> leaving (removed.begin(), removed.end());

    for (auto i = getNumChildComponents(); --i >= 0;)
        if (leaving.count (getChildComponent (i)) > 0)
            removeChildComponent (i);

    // These clips have no parent by now, so the child removal inside destroyLater is skipped for
    // them.
    for (auto* clip : removed)
        destroyLater (clip);
}

void Grid::deleteClip (PlaylistNoteComponent* clip)
{
    const auto index = clips.indexOf (clip);

    if (clip == nullptr || index < 0)
        return;

    // Must come before the removal, while the index still belongs to this clip.
    reporter.clipDeleted (index, *clip);

    clips.remove (index);
    destroyLater (clip);

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();

    owner.trackList.repaint();
}

void Grid::deleteClips (const juce::Array<PlaylistNoteComponent*>& toDelete)
{
    // A set makes each membership test constant time, so deleting a large selection takes one pass
    // over the clips.
    const std::unordered_set<PlaylistNoteComponent*> wanted (toDelete.begin(), toDelete.end());
    std::unordered_set<PlaylistNoteComponent*> found;

    {
        // Reported while the clips are still in place, each with the index it has now.
        const ClipEditReporter::Group gesture (reporter);

        // Indices refer to the array before anything is removed: deleting the second and fourth
        // clips reports 1 and 3, not 1 and 2. The insert into found also keeps a clip from being
        // reported twice. Pointers in toDelete that are not in the grid are passed over without
        // being dereferenced.
        for (int i = 0; i < clips.size(); ++i)
            if (auto* clip = clips.getUnchecked (i); clip != nullptr && wanted.count (clip) > 0 && found.insert (clip).second)
                reporter.clipDeleted (i, *clip);
    }

    if (found.empty())
        return;

    removeClips (found);

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();

    owner.trackList.repaint();
}

// Asks the owner, not this grid directly, to recompute the loop end after a delay. The weak
// reference is needed because the grid may be destroyed before the timer fires; the call is then
// dropped.
void Grid::scheduleLoopEndUpdate (int delayMs)
{
    juce::WeakReference<PlaylistGridComponent> weakThis (this);
    juce::Timer::callAfterDelay (delayMs, [weakThis] {
        if (weakThis != nullptr)
            weakThis->owner.updateLoopEndTime();
    });
}

int Grid::velocityForNewClip() const
{
    // nextInt (47) yields 0 to 46, so the result lies between 80 and 126.
    return 80 + juce::Random::getSystemRandom().nextInt (47);
}

// Returns the length in bars for a new clip and, through pianoPattern, the pattern to bind. That
// pointer is null when the name is unknown or belongs to an audio pattern, so callers must test it
// before use.
float Grid::lengthFromPattern (const juce::String& name, const Pattern*& pianoPattern) const
{
    pianoPattern = nullptr;
    auto* pattern = owner.findPattern (name);

    if (pattern == nullptr || pattern->isAudioPattern)
        return newClipLength;

    // Bound while still empty too: the clip names its pattern by id, and follows it through renames.
    pianoPattern = pattern;

    if (pattern->notes.empty())
        return newClipLength;

    juce::int64 end = 0;

    // The end is the latest note end, not the end of the last note in the list, so the notes need
    // no particular order. Widening before the addition keeps a large start plus length from
    // overflowing.
    for (const auto& note : pattern->notes)
        end = juce::jmax (end, (juce::int64) note.startTime + (juce::int64) note.noteLength);

    // An end of 3840 gives 2 bars; an end of 240 would give 0.125 and is raised to 0.25.
    return juce::jmax (newClipLength, (float) ((double) end / 1920.0));
}

//==============================================================================
void Grid::setupGrid (float newPixelsPerBar, float newTrackHeight, int bars, int tracks)
{
    // The scale and counts are stored before setSize, because a change of size calls resized,
    // which lays out the clips with them.
    pixelsPerBar = (int) newPixelsPerBar;
    trackHeight = (int) newTrackHeight;
    numBars = bars;
    numTracks = tracks;
    setSize ((int) ((float) bars * newPixelsPerBar), (int) ((float) tracks * newTrackHeight));
}

void Grid::updateLoopEndTime()
{
    // The loop end does not go below bar 17. An empty grid gives 17, while a clip at bar 20 with
    // length 4 gives 24.
    auto end = 17.0f;

    for (auto* clip : clips)
        end = juce::jmax (end, clip->startBar + clip->lengthBars);

    loopEndTime = end;
}

// Rounds to the nearest sixteenth of a bar. The step stays fractional so that errors do not add up
// across bars: at 100 pixels per bar it is 6.25, and x 10 becomes 2 steps, 12.5, cut to 12. With
// no scale set yet, x comes back unchanged.
int Grid::snapToGrid (int x) const
{
    const auto step = pixelsPerBar / 16.0;
    return step > 0.0 ? (int) (std::round (x / step) * step) : x;
}

int Grid::snapToGridWidth (int width) const
{
    // A narrow width could round to zero and make the clip vanish, so one step is the minimum: at
    // 80 pixels per bar, width 2 rounds to 0 and is raised to 5.
    return juce::jmax (snapToGrid (width), (int) (pixelsPerBar / 16.0));
}

void Grid::resized()
{
    for (auto* clip : clips)
    {
        clip->groupResizeMark = false;
        clip->setBounds (getClipBounds (*clip));
    }
}

void Grid::paint (juce::Graphics& g)
{
    ClipFaceCache::getInstance().startFrame(); // before the clips paint
    const auto width = getWidth();

    // Only what the repainted area covers is drawn: with 500 tracks and thousands of bars the full
    // loops would dominate every repaint. The pixels inside the area are the same.
    const auto clip = g.getClipBounds();

    if (width > 0 && pixelsPerBar > 0)
    {
        const auto s = (float) pixelsPerBar * 0.0625f;

        // Each bar's column is filled once, every other one brighter (filling the whole grid
        // first and the bright columns over it touched each pixel one and a half times).
        const auto canvas = Palette::editorCanvas;
        const auto bright = Palette::editorCanvas.brighter (0.1f);
        // Division rounds down to the bar holding the left edge. At 80 pixels per bar, a repaint
        // from x 200 starts with column 2, at x 160, and Graphics clips off the surplus.
        auto column = clip.getX() / pixelsPerBar;

        for (; column * pixelsPerBar < clip.getRight(); ++column)
        {
            g.setColour (column % 2 == 0 ? bright : canvas);
            g.fillRect (column * pixelsPerBar, clip.getY(), pixelsPerBar, clip.getHeight());
        }

        const auto firstLine = juce::jmax (0, (int) ((float) clip.getX() / s) - 1);
        auto i = firstLine;

        for (auto x = (float) firstLine * s; x < (float) width && x <= (float) clip.getRight() + 1.0f; x += s, ++i)
        {
            // The index counts from the grid's origin, not from the repainted area, so partial
            // repaints give a line the same strength: 48 is a bar line, 40 a quarter of a bar, 39
            // a sixteenth.
            const auto alpha = (i % 16 == 0) ? 0.4f : (i % 4 == 0) ? 0.3f
                                                                   : 0.15f;
            g.setColour (Palette::overlay.withAlpha (alpha));
            g.drawVerticalLine ((int) x, (float) clip.getY(), (float) clip.getBottom());
        }
    }
    else
    {
        g.fillAll (Palette::editorCanvas);
    }

    if (trackHeight > 0)
    {
        g.setColour (Palette::overlay.withAlpha (0.2f));
        const auto firstTrack = juce::jmax (0, clip.getY() / trackHeight - 1);
        // The limit is numTracks itself, not one less, so the bottom edge of the last track gets a
        // line too.
        const auto lastTrack = juce::jmin (numTracks, clip.getBottom() / trackHeight + 1);

        for (int i = firstTrack; i <= lastTrack; ++i)
            g.drawHorizontalLine (i * trackHeight, 0.0f, (float) width);
    }

    if (isDragOver)
    {
        g.setColour (Palette::signalRed);
        g.drawRect (getLocalBounds(), 3);
    }
    else if (clips.isEmpty())
    {
        g.setColour (Palette::readableOn (Palette::editorCanvas.brighter (0.1f), Palette::overlay.withAlpha (0.5f)));
        g.setFont (16.0f);
        g.drawFittedText (hintText, getLocalBounds().reduced (20), juce::Justification::centred, 3);
    }

    if (isRubberBanding && selectionRect.getWidth() > 0 && selectionRect.getHeight() > 0)
    {
        const juce::Colour band (100, 150, 255);
        g.setColour (band.withAlpha (0.2f));
        g.fillRect (selectionRect);
        g.setColour (band.withAlpha (0.8f));
        g.drawRect (selectionRect, 2);
    }
}

//==============================================================================
void Grid::mouseMove (const juce::MouseEvent& e)
{
    const auto now = juce::Time::getCurrentTime();

    // On the first move the stored time is set just beyond the reporting interval, so that move is
    // reported at once instead of being held back.
    if (lastMouseMoveTime.toMilliseconds() == 0)
        lastMouseMoveTime = now - juce::RelativeTime::milliseconds (pointerReportMs + 1);

    // Moves inside the interval are dropped, not queued, which limits how often onCursorMoved
    // runs.
    if ((now - lastMouseMoveTime).inMilliseconds() < pointerReportMs)
        return;

    // The position is sent in bars and tracks rather than pixels, so it does not depend on this
    // view's zoom.
    if (onCursorMoved && pixelsPerBar > 0 && trackHeight > 0)
        onCursorMoved ({ (float) e.x / (float) pixelsPerBar, (float) e.y / (float) trackHeight });

    lastMouseMoveTime = now;
}

// Decides what the press starts: a right press opens a selection band, a left press places the
// clipboard stamp if there is one, and otherwise draws a new clip that mouseDrag sizes and mouseUp
// reports.
void Grid::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();

    if (owner.disableEditing)
    {
        juce::Logger::writeToLog ("PlaylistGridComponent::mouseDown - editing disabled, click ignored");
        owner.lockedGestureTried();
        return;
    }

    // Returns before the loop that deselects, so a band adds to the current selection instead of
    // replacing it.
    if (e.mods.isRightButtonDown())
    {
        isRubberBanding = true;
        pressPoint = e.getPosition();
        selectionRect = { e.x, e.y, 0, 0 };
        repaint();
        return;
    }

    for (auto* clip : clips)
    {
        clip->state = PlaylistNoteComponent::eNone;
        clip->repaint();
    }

    // Guards the divisions below while the grid has no scale.
    if (pixelsPerBar <= 0 || trackHeight <= 0)
        return;

    pressRow = e.y / trackHeight;
    pressBar = e.x / pixelsPerBar;

    if (pressRow < 0 || pressRow >= numTracks || pressBar < 0 || pressBar >= numBars)
        return;

    if (hasClipboardStamp())
    {
        // The clip starts at the exact pointer position, not at the start of the bar: x 100 at 80
        // pixels per bar is bar 1.25.
        pasteSingleClip (pressRow, (float) e.x / (float) pixelsPerBar);
        return;
    }

    juce::Logger::writeToLog ("PlaylistGridComponent::mouseDown - creating note: track=" + juce::String (pressRow) + ", bar=" + juce::String ((double) pressBar, 3));

    isCreatingClip = true;
    pressPoint = e.getPosition();

    auto* clip = createClip (true);
    clip->isNewlyCreated = true;
    const auto name = owner.selectedPatternName.isNotEmpty() ? owner.selectedPatternName : juce::String ("Default Pattern");
    const auto velocity = velocityForNewClip();
    const Pattern* piano = nullptr;
    // This length stands if the button is released without a drag; mouseDrag overwrites it
    // otherwise.
    const auto length = lengthFromPattern (name, piano);

    if (piano != nullptr)
    {
        clip->setPianoPattern (piano);
        clip->previewPixelsPerBar = (float) pixelsPerBar;
    }

    clip->setValues (pressRow, (float) e.x / (float) pixelsPerBar, length, defaultNoteNumber, velocity, name);
    clip->setPatternName (name);

    const auto index = clips.size();
    clip->setBounds (e.x, pressRow * trackHeight, (int) ((float) pixelsPerBar * clip->lengthBars), trackHeight);
    addAndMakeVisible (clip);
    clips.add (clip);

    juce::Logger::writeToLog ("PlaylistGridComponent::mouseDown - note added: index=" + juce::String (index) + ", pattern=" + name
                              + ", x=" + juce::String (clip->getX()) + ", y=" + juce::String (clip->getY())
                              + ", w=" + juce::String (clip->getWidth()) + ", h=" + juce::String (clip->getHeight()));

    owner.trackList.repaint();

    // The add is reported when the drag that sets the clip's length ends (mouseUp), so the record
    // and the collaborators get the length the user drew, in one edit that one undo removes.
    drawnClip = clip;

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();

    owner.refreshAllPianoPatternDisplays();
    scheduleLoopEndUpdate (loopEndDelayAfterCreateMs);
}

void Grid::mouseDrag (const juce::MouseEvent& e)
{
    if (isRubberBanding)
    {
        // Building the rectangle from two corners gives non-negative sizes whichever way the
        // pointer is dragged.
        selectionRect = juce::Rectangle<int> (pressPoint, e.getPosition());
        repaint();
        return;
    }

    // The clip this press drew, not the last one of the model: a collaborator's add may have
    // arrived since.
    if (isCreatingClip && drawnClip != nullptr && pixelsPerBar > 0)
    {
        auto* clip = drawnClip;
        auto width = e.x - pressPoint.x;

        // Dragging left of the press point does not move the start; the clip stays one pixel wide,
        // which at 80 pixels per bar is 0.0125 bars.
        if (width < 2)
            width = 1;

        // Length follows the pointer without snapping: 40 pixels at 80 per bar gives 0.5 bars.
        clip->lengthBars = (float) width / (float) pixelsPerBar;
        clip->updatePatternName();
        clip->setBounds (pressPoint.x, clip->track * trackHeight, width, trackHeight);
    }
}

void Grid::mouseUp (const juce::MouseEvent&)
{
    isCreatingClip = false;

    // The exchange clears drawnClip first, so one press cannot be reported twice. The index is
    // looked up now because the array may have changed during the drag.
    if (auto* clip = std::exchange (drawnClip, nullptr); clip != nullptr && clips.contains (clip))
    {
        reporter.clipAdded (clips.indexOf (clip), *clip);

        if (owner.onPlaylistModified)
            owner.onPlaylistModified();

        scheduleLoopEndUpdate (loopEndDelayAfterCreateMs);
    }

    if (! isRubberBanding)
        return;

    isRubberBanding = false;

    // Tested with "or", so a long flat band still selects.
    if (selectionRect.getWidth() > rubberBandMinimum || selectionRect.getHeight() > rubberBandMinimum)
        selectNotesInRect (selectionRect);

    selectionRect = {};
    repaint();
}

void Grid::selectNotesInRect (const juce::Rectangle<int>& area)
{
    // A band of zero height still selects what it crosses; JUCE's intersects needs positive sizes.
    const auto band = area.withSize (juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()));

    // Touching the band is enough; a clip need not lie wholly inside. Clips outside keep the state
    // they had.
    for (auto* clip : clips)
    {
        if (clip->getBounds().intersects (band))
        {
            clip->state = PlaylistNoteComponent::eSelected;
            clip->repaint();
        }
    }
}

//==============================================================================
PlaylistNoteComponent* Grid::createClipFrom (const ClipboardNote& entry, int track, float startBar)
{
    auto* clip = createClip (true);
    clip->setValues (track, startBar, entry.lengthBars, entry.noteNumber, entry.velocity, entry.patternName);
    clip->setPatternName (entry.patternName);

    if (entry.isAudioPattern && entry.audioPattern != nullptr)
        clip->setAudioPattern (entry.audioPattern);
    else if (auto* piano = owner.findPattern (entry.patternName); piano != nullptr && ! piano->isAudioPattern)
        clip->setPianoPattern (piano);

    return clip;
}

void Grid::copyClipToClipboard (PlaylistNoteComponent* clip)
{
    ClipClipboard::getInstance().setStamp (*clip);
}

void Grid::copySelectedNotes()
{
    ClipClipboard::getInstance().copySelected (clips);
}

// Pastes all copied clips as one grouped edit and leaves just the pasted ones selected. It does
// not look at disableEditing; keyPressed does that before calling.
void Grid::pasteNotes()
{
    const auto& clipboard = getClipboard();

    if (clipboard.empty())
        return;

    for (auto* clip : clips)
    {
        clip->state = PlaylistNoteComponent::eNone;
        clip->repaint();
    }

    {
        // The inner scope ends the group before onPlaylistModified is called.
        const ClipEditReporter::Group gesture (reporter);

        for (const auto& entry : clipboard)
        {
            // A copy lands one bar after its original.
            auto* clip = createClipFrom (entry, entry.track, entry.startBar + 1.0f);
            const auto index = clips.size();
            addClip (clip);
            clip->state = PlaylistNoteComponent::eSelected;
            reporter.clipAdded (index, *clip);
        }
    }

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();

    owner.trackList.repaint();
    repaint();
}

// Places the stamp at the given track and bar, ignoring any position it was copied from. Nothing
// happens when there is no stamp.
void Grid::pasteSingleClip (int track, float startBar)
{
    if (! hasClipboardStamp())
        return;

    const auto entry = ClipClipboard::getInstance().getStamp();
    auto* clip = createClipFrom (entry, track, startBar);

    const auto index = clips.size();
    addClip (clip);
    reporter.clipAdded (index, *clip);

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();

    owner.refreshAllPianoPatternDisplays();
}

//==============================================================================
bool Grid::keyPressed (const juce::KeyPress& key)
{
    const auto command = key.getModifiers().isCommandDown();
    const auto code = key.getKeyCode();
    // Accepts the key code in either case, since a letter may arrive as upper or lower case.
    const auto isLetter = [code] (char c) { return code == c || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c); };

    if (command && isLetter ('V'))
    {
        if (owner.disableEditing)
            owner.lockedGestureTried();

        // The key counts as handled even when there is nothing to paste, so it is not passed on to
        // a parent component.
        if (owner.disableEditing || getClipboard().empty())
            return true;

        pasteNotes();
        juce::Logger::writeToLog ("CLIPBOARD: Pasted " + juce::String ((int) getClipboard().size()) + " clips");
        return true;
    }

    // Copying changes no clip, so it stays available while editing is disabled.
    if (command && isLetter ('C'))
    {
        copySelectedNotes();
        juce::Logger::writeToLog ("CLIPBOARD: Copied " + juce::String ((int) getClipboard().size()) + " clips");
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (owner.disableEditing)
        {
            owner.lockedGestureTried();
            return true;
        }

        // Collected first because deleteClips rebuilds the clips array, which must not happen
        // while it is being iterated.
        juce::Array<PlaylistNoteComponent*> selected;

        for (auto* clip : clips)
            if (clip->state == PlaylistNoteComponent::eSelected)
                selected.add (clip);

        deleteClips (selected);

        // Just the count is read here; the pointers belong to clips already queued for deletion.
        if (! selected.isEmpty())
            juce::Logger::writeToLog ("CLIPBOARD: Deleted " + juce::String (selected.size()) + " clips");

        return true;
    }

    if (command && isLetter ('A'))
    {
        for (auto* clip : clips)
        {
            clip->state = PlaylistNoteComponent::eSelected;
            clip->repaint();
        }

        repaint();
        return true;
    }

    return false;
}

//==============================================================================
void Grid::itemDragEnter (const SourceDetails&)
{
    isDragOver = true;
    repaint();
}

void Grid::itemDragExit (const SourceDetails&)
{
    isDragOver = false;
    repaint();
}

void Grid::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();

    if (owner.disableEditing)
        owner.lockedGestureTried();

    // The scale checks come before the divisions below. A refused drop still reaches the end of
    // the method, where the drag highlight is cleared.
    if (description.isNotEmpty() && ! owner.disableEditing && trackHeight > 0 && pixelsPerBar > 0)
    {
        const auto row = details.localPosition.y / trackHeight;
        const auto start = (float) details.localPosition.x / (float) pixelsPerBar;

        if (row >= 0 && row < numTracks && start >= 0.0f && start < (float) numBars)
        {
            // Only an absolute path can name a file; a pattern name is never looked up on disk.
            const auto isPath = juce::File::isAbsolutePath (description);

            if (isPath && AudioFileDrop::isDroppableAudioFile (juce::File (description)))
                handleAudioFileDrop (juce::File (description), row, start);
            else if (! isPath || ! juce::File (description).exists())
                handlePatternDrop (description, row, start);
        }
    }

    isDragOver = false;
    repaint();
}

bool Grid::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One suitable file is enough to accept the drag; filesDropped skips the others. Only the
    // extension is looked at here.
    for (const auto& path : files)
        if (AudioFileDrop::hasDroppableExtension (path))
            return true;

    return false;
}

void Grid::fileDragEnter (const juce::StringArray&, int, int)
{
    isDragOver = true;
    hintText = "Drop audio file(s) here";
    repaint();
}

void Grid::fileDragExit (const juce::StringArray&)
{
    isDragOver = false;
    repaint();
}

void Grid::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (owner.disableEditing)
        owner.lockedGestureTried();

    try
    {
        if (! owner.disableEditing && trackHeight > 0 && pixelsPerBar > 0)
        {
            auto row = y / trackHeight;

            // A drop above the first track or below the last is pulled to the nearest one, and a
            // drop left of the grid starts at bar 0.
            if (row < 1)
                row = 0;

            row = juce::jmin (row, numTracks - 1);
            const auto start = juce::jmax (0.0f, (float) x / (float) pixelsPerBar);
            int taken = 0;
            const ClipEditReporter::Group gesture (reporter); // the files of one drop are one edit

            for (const auto& path : files)
            {
                if (taken == maxFilesPerDrop)
                {
                    juce::Logger::writeToLog ("filesDropped: Maximum files per drop reached (" + juce::String (maxFilesPerDrop) + ")");
                    break;
                }

                const juce::File file (path);

                // Files stack downwards from the drop row, all at the same start bar: three audio
                // files dropped on track 3 go to tracks 3, 4 and 5. Unsuitable files use up no
                // track, and files beyond the last track are skipped.
                if (AudioFileDrop::isDroppableAudioFile (file) && row < numTracks)
                {
                    handleAudioFileDrop (file, row, start);
                    ++row;
                    ++taken;
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("filesDropped: Exception caught: " + juce::String (e.what()));
    }
    catch (...)
    {
        // Exceptions stop here, so the drag highlight below is cleared even when a file fails.
        juce::Logger::writeToLog ("filesDropped: Unknown exception caught");
    }

    isDragOver = false;
    repaint();
}

void Grid::handleAudioFileDrop (const juce::File& file, int track, float startBar)
{
    if (! file.existsAsFile())
    {
        juce::Logger::writeToLog ("handleAudioFileDrop: File doesn't exist: " + file.getFullPathName());
        return;
    }

    if (track < 0 || track >= numTracks)
    {
        juce::Logger::writeToLog ("handleAudioFileDrop: Invalid track index: " + juce::String (track));
        return;
    }

    // Decoding comes before the clip is created, so a file that cannot be decoded leaves nothing
    // to undo.
    auto pattern = AudioFileDrop::decode (file);

    if (pattern == nullptr)
        return;

    auto* clip = createClip (true);
    clip->isNewlyCreated = true;
    // The pattern is moved into the clip and must not be used after this line. Placement has to
    // precede addClip, which computes the bounds from the clip's values.
    AudioFileDrop::placeClip (*clip, file, std::move (pattern), track, startBar, owner.tempoMap);

    const auto index = clips.size();
    addClip (clip);
    owner.trackList.repaint();
    reporter.clipAdded (index, *clip);
    scheduleLoopEndUpdate (loopEndDelayAfterCreateMs);
}

// Adds a clip for the named pattern. An unknown name still produces a clip, with length 0.25 and
// no piano pattern bound. Unlike a drawn clip, it is reported immediately, because no drag follows
// to set its length.
void Grid::handlePatternDrop (const juce::String& name, int track, float startBar)
{
    auto* clip = createClip (true);
    clip->isNewlyCreated = true;
    const auto velocity = velocityForNewClip();
    const Pattern* piano = nullptr;
    const auto length = lengthFromPattern (name, piano);

    if (piano != nullptr)
    {
        clip->setPianoPattern (piano);
        clip->previewPixelsPerBar = (float) pixelsPerBar;
    }

    clip->setValues (track, startBar, length, defaultNoteNumber, velocity, name);
    clip->setPatternName (name);

    const auto index = clips.size();
    addClip (clip);
    owner.trackList.repaint();
    reporter.clipAdded (index, *clip);
    scheduleLoopEndUpdate (loopEndDelayAfterCreateMs);
}
