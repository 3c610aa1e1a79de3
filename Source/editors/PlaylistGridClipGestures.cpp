#include "PlaylistNoteComponent.h"
#include "PlaylistPianoRollComponent.h"

// The grid's side of the gestures on its clips: selection, moves of the selection, group
// resizes and the edits they report.

using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;

bool Grid::updatePending = false;
double Grid::lastUpdateTime = 0.0;

namespace
{
constexpr int loopEndDelayAfterMoveMs = 50;
constexpr double loopEndThrottleSeconds = 0.1;
constexpr int groupMoveThreshold = 2;
constexpr float changeTolerance = 0.001f;
} // namespace

void Grid::noteCompSelected (PlaylistNoteComponent* clip, const juce::MouseEvent& e)
{
    if (! clips.contains (clip))
        return;

    if (e.mods.isRightButtonDown())
    {
        deleteClip (clip);
        scheduleLoopEndUpdate (loopEndDelayAfterCreateMs);
        return;
    }

    int movedCount = 0;

    for (auto* c : clips)
        if (c->movedWithGroup)
            ++movedCount;

    if (! clip->isNewlyCreated && ! clips.isEmpty() && (movedCount > 0 || clip->state != PlaylistNoteComponent::eSelected))
    {
        clip->state = PlaylistNoteComponent::eSelected;
        clip->repaint();
        clip->toFront (false);

        if (movedCount == 0 && ! e.mods.isShiftDown())
        {
            for (auto* other : clips)
            {
                if (other != clip && other->state == PlaylistNoteComponent::eSelected)
                {
                    other->state = PlaylistNoteComponent::eNone;
                    other->repaint();
                }
            }
        }
    }

    for (auto* c : clips)
        c->movedWithGroup = false;

    if (! clip->isAudioClip() && ! e.mods.isShiftDown() && ! e.mods.isRightButtonDown() && ! clip->isNewlyCreated && ! clip->wasDragged)
        if (owner.onNoteDoubleClicked)
            owner.onNoteDoubleClicked (clip->patternName);

    clip->isNewlyCreated = false;
    clip->wasDragged = false;
}

bool Grid::settleMovedClip (PlaylistNoteComponent& clip, int index)
{
    const auto row = juce::jlimit (0, juce::jmax (0, numTracks - 1), (int) ((float) clip.getY() / (float) trackHeight));
    auto x = clip.getX();

    if (x < 1)
        x = 0;
    else if (x >= numBars * pixelsPerBar)
        x = (numBars - 1) * pixelsPerBar;

    const auto newStart = (float) x / (float) pixelsPerBar;
    const auto oldTrack = clip.track;
    const auto oldStart = clip.startBar;

    clip.track = row;
    clip.startBar = newStart;
    clip.updatePatternName();
    clip.repaint();

    if (onActionPerformed && (row != oldTrack || std::abs (newStart - oldStart) > changeTolerance))
        reporter.clipMoved (index, clip, oldTrack, oldStart);

    clip.dragStartPosition = { -1, -1 };
    clip.groupResizeMark = false;
    return row != oldTrack || newStart != oldStart;
}

void Grid::noteCompPositionMoved (PlaylistNoteComponent* clip, bool relayout)
{
    const auto index = clips.indexOf (clip);

    if (index < 0 || pixelsPerBar <= 0 || trackHeight <= 0)
        return;

    auto changed = false;

    {
        // One gesture, one report: the selected clips the drag took along, in the model's order,
        // then the grabbed one. Each is visited once, with its index at hand.
        const ClipEditReporter::Group gesture (reporter);
        isMovingSelection = true;

        for (int i = 0; i < clips.size(); ++i)
            if (auto* other = clips.getUnchecked (i); other != clip && other->state == PlaylistNoteComponent::eSelected)
                changed = settleMovedClip (*other, i) || changed;

        isMovingSelection = false;
        changed = settleMovedClip (*clip, index) || changed;
    }

    // Every release of a clip ends here: a click that moved nothing changes nothing (a modified
    // mark would ask to save and send a live-shared project again for a mere selection).
    if (changed && owner.onPlaylistModified)
        owner.onPlaylistModified();

    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;

    if (! updatePending && now - lastUpdateTime > loopEndThrottleSeconds)
    {
        updatePending = true;
        lastUpdateTime = now;
        juce::WeakReference<PlaylistGridComponent> weakThis (this);
        juce::Timer::callAfterDelay (loopEndDelayAfterMoveMs, [weakThis] {
            // Cleared even when the grid is gone, or no later move would refresh it.
            updatePending = false;

            if (weakThis != nullptr)
                weakThis->owner.updateLoopEndTime();
        });
    }

    if (relayout)
        resized();
}

void Grid::noteCompDragging (PlaylistNoteComponent* clip, const juce::MouseEvent& e)
{
    if (! clips.contains (clip) || trackHeight <= 0 || pixelsPerBar <= 0)
        return;

    const auto offset = e.getOffsetFromDragStart();

    for (auto* other : clips)
    {
        if (other == clip || other->state != PlaylistNoteComponent::eSelected)
            continue;

        if (other->dragStartPosition.y == -1)
            other->dragStartPosition = other->getPosition();

        const auto start = other->dragStartPosition;
        auto y = (start.y + offset.y) - ((start.y + offset.y) % trackHeight);

        if (y < 1)
            y = 0;
        else if (y >= trackHeight * numTracks)
            y = trackHeight * (numTracks - 1);

        auto x = start.x + offset.x;

        if (x < 1)
            x = 0;
        else if (x >= numBars * pixelsPerBar)
            x = pixelsPerBar * (numBars - 1);

        if (std::abs (start.x - x) > groupMoveThreshold || std::abs (start.y - y) > groupMoveThreshold)
        {
            other->setTopLeftPosition (x, y);
            other->movedWithGroup = true;
        }
    }
}

void Grid::noteCompLengthChanged (PlaylistNoteComponent* grabbed, int value)
{
    if (! clips.contains (grabbed) || pixelsPerBar <= 0)
        return;

    for (auto* clip : juce::Array<PlaylistNoteComponent*> (clips))
    {
        if (clip != grabbed && clip->state != PlaylistNoteComponent::eSelected)
            continue;

        if (clip->startWidth == -1)
        {
            clip->startWidth = clip->getWidth();
            clip->resizeStartLength = clip->lengthBars;
            clip->groupResizeMark = true;
        }

        const auto width = clip->startWidth - value;

        if (width <= clip->minWidth)
            continue;

        const auto oldLength = clip->lengthBars;
        clip->setSize (width, clip->getHeight());
        clip->lengthBars = (float) width / (float) pixelsPerBar;
        clip->updatePatternName();
        clip->repaint();

        if (clip == grabbed && std::abs (clip->lengthBars - oldLength) > changeTolerance
            && ! (resizePending && pendingResizeClip == clip))
        {
            pendingResizeClip = clip;
            pendingResizeOldLength = oldLength;
            resizePending = true;
        }
    }

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();
}

void Grid::noteCompResizeComplete (PlaylistNoteComponent* clip)
{
    if (! resizePending || pendingResizeClip != clip || ! onActionPerformed)
        return;

    const auto index = clips.indexOf (clip);

    if (index < 0)
        return;

    resizePending = false;
    pendingResizeClip = nullptr;

    // The grabbed clip and the selected clips the gesture resized along leave as one edit: without
    // them, the collaborators and the undo history would keep their old lengths.
    const ClipEditReporter::Group gesture (reporter);

    if (std::abs (clip->lengthBars - pendingResizeOldLength) > changeTolerance)
        reporter.clipResized (index, *clip, pendingResizeOldLength);

    for (int i = 0; i < clips.size(); ++i)
        if (auto* other = clips.getUnchecked (i); other != clip && other->startWidth != -1 && std::abs (other->lengthBars - other->resizeStartLength) > changeTolerance)
            reporter.clipResized (i, *other, other->resizeStartLength);
}

void Grid::noteCompVelocityChanged (PlaylistNoteComponent* clip, int oldVelocity)
{
    if (! clips.contains (clip) || clip->velocity == oldVelocity)
        return;

    // No action of its own exists for a velocity: the clip update carries all the clip's values,
    // with the old velocity in its reverseData.
    reporter.clipVelocityChanged (clips.indexOf (clip), *clip, oldVelocity);

    if (owner.onPlaylistModified)
        owner.onPlaylistModified();
}

void Grid::resizeGestureEnded (PlaylistNoteComponent* grabbed)
{
    for (auto* clip : clips)
    {
        clip->startWidth = -1;
        clip->groupResizeMark = false;
    }

    // A record nobody reported (no resize-end callback) must not become the next gesture's "before".
    if (pendingResizeClip == grabbed)
    {
        pendingResizeClip = nullptr;
        resizePending = false;
    }
}
