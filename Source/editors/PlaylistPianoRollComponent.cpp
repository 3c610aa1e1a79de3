/*
 * Lays out and drives the arrangement view, where a clip grid, a bar ruler and a column of track
 * headers scroll as one. The grid's clip list is the shared state: layout, the loop end, pattern
 * changes, playback and snapshots walk it. A grid scroll pushes the ruler and the headers along.
 * Zoom, timeline growth and a moved loop end save the scroll positions, size the grid and ruler
 * before the clips, then restore the positions. Changes that start in a pattern are written to its
 * clips and reported with the clip's earlier state.
 */
#include "PlaylistPianoRollComponent.h"

#include "AutomationLaneContainer.h"
#include "MarkerComponent.h"
#include "PlaylistDocument.h"
#include "PlaylistNoteComponent.h"
#include "TempoAutomationView.h"
#include "core/Palette.h"
#include "model/ArrangementSnapshot.h"
#include "model/ClipTracks.h"
#include "model/automation/TempoMap.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "sync/SharedAudioManager.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

// Equality is needed because the header's per-track arrays (solo, mute, volume, pan) have
// numTracksTotal entries, while a clip's track is bounded by ClipTracks::count.
static_assert (PlaylistPianoRollComponent::numTracksTotal == ClipTracks::count, "clips from files and peers are bounded to the arrangement's tracks");

namespace
{
// The header's widthBesideGrid and the margins in resized() count the same 10 pixels, so all of
// them change together.
constexpr int scrollBarThickness = 10;
// The floor for lengths that a pattern gives its clips: a width of 0.1 bars becomes 0.25.
constexpr float minimumNoteWidthBars = 0.25f;
} // namespace

//==============================================================================
void safeDeletePattern (const Pattern* pattern)
{
    if (pattern == nullptr)
        return;

    // The const is cast away because detaching the component changes it.
    auto* doomed = const_cast<Pattern*> (pattern);

    // The component tree may be touched only on the message thread. Elsewhere this step is
    // skipped, and the posted delete detaches the pattern, since a JUCE component leaves its
    // parent when destroyed.
    if (auto* parent = doomed->getParentComponent(); parent != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        parent->removeChildComponent (doomed);

    // Without a message loop (the process is ending) there is nowhere to post to.
    if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        delete doomed;
    else
        juce::MessageManager::callAsync ([doomed] { delete doomed; });
}

std::shared_ptr<Pattern> makeSharedPattern (const juce::String& name)
{
    // make_shared takes no deleter, so the pointer is built from new. The last holder may let go
    // on any thread, which is why the deleter goes through safeDeletePattern.
    return std::shared_ptr<Pattern> (new Pattern (name), [] (Pattern* p) { safeDeletePattern (p); });
}

//==============================================================================
PlaylistPianoRollComponent::PlaylistPianoRollComponent()
{
    // The three fill every pixel of their bounds: nothing behind them is painted.
    grid.setOpaque (true);
    timeline.setOpaque (true);
    trackList.setOpaque (true);

    addAndMakeVisible (gridViewport);
    // The false keeps ownership here: grid, ruler and header column are members, and a viewport
    // that owned one would delete it a second time.
    gridViewport.setViewedComponent (&grid, false);
    gridViewport.setScrollBarsShown (true, true);
    gridViewport.setScrollBarThickness (scrollBarThickness);

    timelineViewport.setViewedComponent (&timeline, false);
    timelineViewport.setScrollBarsShown (true, false);
    timelineViewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (timelineViewport);
    // A first size until resized() runs: 17 bars of 400 pixels make 6800.
    timeline.setBounds (0, 0, totalBars * defaultPixelsPerBar, rulerHeight);

    trackListViewport.setViewedComponent (&trackList, false);
    trackListViewport.setScrollBarsShown (true, false);
    trackListViewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (trackListViewport);

    // The grid leads the scrolling. The headers take over only its y and keep their own x, because
    // their content is wider than their view.
    gridViewport.onScroll = [this] (int x, int y) {
        timelineViewport.setViewPosition (x, y);
        trackListViewport.setViewPosition (trackListViewport.getViewPositionX(), y);

        if (markerComponent != nullptr)
            updateMarkerComponentParameters();

        // The range is the whole timeline, whatever the scroll position: 17 bars of 3840 ticks end
        // at 65280. The cast comes before the multiplication so that it is done in 64 bits.
        if (tempoAutomationView != nullptr)
            tempoAutomationView->setVisibleTimeRange (0, (juce::int64) totalBars * tempoTicksPerBar);
    };
    // The Ctrl wheel in mouseWheelMove uses this callback too, so both ways of zooming end in
    // handleTimelineZoom.
    timeline.onZoomRequested = [this] (int ppb) { handleTimelineZoom (ppb); };
    timelineViewport.onNearEnd = [this] { checkAndExpandTimeline(); };
    trackList.owner = this;
}

PlaylistPianoRollComponent::~PlaylistPianoRollComponent()
{
    // The clips go first (with their shared audio), then the lanes, then the strip.
    grid.deleteAllClips();
    tempoAutomationView.reset();
    automationContainers.clear();
    onNoteDoubleClicked = nullptr;
    onPlaylistModified = nullptr;
    onLoopEndTimeChanged = nullptr;
    onTempoAutomationChanged = nullptr;
    markerComponent.reset();
}

Pattern* PlaylistPianoRollComponent::findPatternById (const juce::String& patternId) const
{
    // Ids are looked up in the panel and names through patternLookup. The two are set separately,
    // so one can work while the other still returns null.
    return patternPanel != nullptr ? patternPanel->getPatternById (patternId) : nullptr;
}

double PlaylistPianoRollComponent::nowSeconds() const
{
    // Milliseconds become seconds, so 1500 gives 1.5. Only differences between two readings matter
    // to checkAndExpandTimeline.
    return secondsClock ? secondsClock() : juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

Pattern* PlaylistPianoRollComponent::findPattern (const juce::String& name) const
{
    return patternLookup ? patternLookup (name) : nullptr;
}

std::function<Pattern*(const juce::String&)> PlaylistPianoRollComponent::makeCachedPatternFinder() const
{
    // The cache lives inside the returned function, so each copy of it carries its own. It
    // captures this and must not outlive the component.
    return [this, found = std::unordered_map<juce::String, Pattern*>()] (const juce::String& name) mutable {
        // A name without a pattern is stored as null as well, so a failed lookup is not repeated
        // either.
        const auto [entry, isNew] = found.try_emplace (name, nullptr);

        if (isNew)
            entry->second = findPattern (name);

        return entry->second;
    };
}

void PlaylistPianoRollComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::editorCanvas.darker (0.4f));
}

//==============================================================================
PlaylistPianoRollComponent::ViewPositions PlaylistPianoRollComponent::saveViewPositions() const
{
    // The headers' y is not saved, because it follows the grid through onScroll.
    return { timelineViewport.getViewPositionX(), gridViewport.getViewPosition() };
}

void PlaylistPianoRollComponent::restoreViewPositions (const ViewPositions& positions)
{
    // The grid goes last, so that when its move fires onScroll the ruler and the headers end where
    // the grid is.
    timelineViewport.setViewPosition (positions.rulerX, 0);
    gridViewport.setViewPosition (positions.grid);
}

void PlaylistPianoRollComponent::relayoutGrid (int bars, int ppb, int rowH)
{
    // The fields are set before setBounds, which calls grid.resized() at once when the size
    // changes; set later, the grid would be laid out with the old scale. At the defaults, 17 bars
    // and 500 rows give 6800 by 22500 pixels.
    grid.numBars = bars;
    grid.pixelsPerBar = ppb;
    grid.trackHeight = rowH;
    grid.numTracks = numTracksTotal;
    grid.setBounds (0, 0, (int) ((float) bars * (float) ppb), (int) ((float) rowH * (float) numTracksTotal));
}

void PlaylistPianoRollComponent::relayoutRuler (int bars, int ppb)
{
    timeline.setup (bars, ppb);
    timeline.setBounds (0, 0, bars * ppb, rulerHeight);
}

void PlaylistPianoRollComponent::relayoutHeaders()
{
    // The height comes from the grid, so relayoutGrid has to run first. The width is 250 for the
    // usual 200 pixel view, and 191 while the viewport still has no width.
    trackList.setBounds (0, 0, juce::jmax (headerMinimumWidth, trackListViewport.getWidth() + 50), grid.getHeight());
}

void PlaylistPianoRollComponent::relayoutClips()
{
    // Called directly because setBounds does not call resized() when the size stays the same, for
    // instance when clips changed but the bars did not.
    grid.resized();
}

void PlaylistPianoRollComponent::applyPianoScale()
{
    for (auto* clip : grid.clips)
    {
        // The pointer reads null once its pattern has been deleted, so such clips are passed over,
        // as are patterns without notes.
        if (auto* piano = clip->pianoPattern.getComponent(); piano != nullptr && ! piano->notes.empty())
        {
            clip->previewPixelsPerBar = (float) grid.pixelsPerBar;
            clip->repaint();
        }
    }
}

void PlaylistPianoRollComponent::applyRulerScrollBars()
{
    timelineViewport.setScrollBarsShown (true, false);
    timelineViewport.setScrollBarThickness (scrollBarThickness);
}

void PlaylistPianoRollComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The ruler is 10 pixels narrower than the grid's viewport, the width of the grid's vertical
    // scroll bar, so both show the same bars. In a window 1000 wide the grid gets 785, of which
    // 775 remain beside the bar, and the ruler gets 775.
    timelineViewport.setBounds (210, 5, juce::jmax (0, w - 225), rulerHeight);
    gridViewport.setBounds (210, 35, juce::jmax (0, w - 215), juce::jmax (0, h - 40));
    // Ten pixels shorter than the grid's viewport, to match the rows visible above its horizontal
    // scroll bar.
    trackListViewport.setBounds (5, gridViewport.getY(), 200, juce::jmax (0, gridViewport.getHeight() - 10));

    // The grid's row height is 0 until the first layout, hence the default.
    const auto rowH = grid.trackHeight > 0 ? grid.trackHeight : defaultTrackHeight;
    relayoutGrid (totalBars, defaultPixelsPerBar, rowH);
    layoutTempoAutomationView();
    relayoutRuler (totalBars, defaultPixelsPerBar);
    relayoutHeaders();
    layoutAutomationContainers();
    relayoutClips();
    applyRulerScrollBars();
    updateLoopEndTime();

    if (markerComponent != nullptr)
    {
        markerComponent->setBounds (0, 0, timelineViewport.getViewWidth(), rulerHeight);
        markerComponent->toFront (false);
    }

    updateMarkerComponentParameters();
}

void PlaylistPianoRollComponent::setup (int bars, int pixelsPerBar, int rowHeight)
{
    // Counts outside 2 to totalBars are ignored, not clamped: with 17 bars in total, a call for 18
    // changes nothing.
    if (bars < 2 || bars > totalBars)
        return;

    relayoutGrid (bars, pixelsPerBar, rowHeight);
    relayoutRuler (bars, pixelsPerBar);
    relayoutHeaders();
    layoutAutomationContainers();
    relayoutClips();
    applyRulerScrollBars();
    updateLoopEndTime();
    updateMarkerComponentParameters();
}

void PlaylistPianoRollComponent::updateBars (int bars)
{
    // A caller that needs more bars must raise totalBars first, as updateLoopEndTime does, or the
    // call has no effect.
    if (bars < 2 || bars > totalBars)
        return;

    const auto positions = saveViewPositions();
    relayoutGrid (bars, grid.pixelsPerBar, grid.trackHeight);
    relayoutRuler (bars, grid.pixelsPerBar);
    relayoutHeaders();
    layoutTempoAutomationView();
    relayoutClips();
    applyRulerScrollBars();
    restoreViewPositions (positions);
    updateMarkerComponentParameters();
}

void PlaylistPianoRollComponent::checkAndExpandTimeline()
{
    // Goes on only when the view's right edge is within nearEndPixels of the ruler's end.
    if (timelineViewport.getViewPositionX() + timelineViewport.getViewWidth() < timeline.getWidth() - PlaylistCustomViewport::nearEndPixels)
        return;

    const auto now = nowSeconds();

    // At most one growth a second. Staying at the end would otherwise add bars with every scroll
    // report.
    if (now - lastExpandTime < 1.0)
        return;

    const auto positions = saveViewPositions();
    totalBars += expansionBars;
    // Stamped before the layout below, so that if resizing or restoring the scroll reports the end
    // again, the nested call returns at the time check. One pass takes 17 bars to 25.
    lastExpandTime = now;

    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    const auto rowH = grid.trackHeight > 0 ? grid.trackHeight : defaultTrackHeight;
    relayoutGrid (totalBars, ppb, rowH);
    relayoutRuler (totalBars, ppb);
    layoutTempoAutomationView();
    relayoutHeaders();
    relayoutClips();
    applyRulerScrollBars();
    restoreViewPositions (positions);
    timeline.repaint();
    grid.repaint();
    applyPianoScale();
}

// The scale is used as given; the limits are the caller's job. Scroll positions are kept in
// pixels, not bars: at x = 800 the left edge moves from bar offset 2 to 1.6 when the scale goes
// from 400 to 500.
void PlaylistPianoRollComponent::handleTimelineZoom (int pixelsPerBar)
{
    const auto positions = saveViewPositions();
    const auto rowH = grid.trackHeight > 0 ? grid.trackHeight : defaultTrackHeight;
    relayoutGrid (totalBars, pixelsPerBar, rowH);
    relayoutRuler (totalBars, pixelsPerBar);
    layoutAutomationContainers();
    layoutTempoAutomationView();
    applyLaneScale();
    relayoutClips();
    applyPianoScale();
    applyRulerScrollBars();
    restoreViewPositions (positions);
    updateMarkerComponentParameters();
    timeline.repaint();
    grid.repaint();
}

void PlaylistPianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown())
    {
        if (timeline.onZoomRequested)
        {
            // A deltaY of 1 gives a factor of 1.1, so 400 pixels per bar become 440. The factor is
            // held to 0.5 to 3 for a single event, and the result to 120 to 800.
            const auto factor = juce::jlimit (0.5f, 3.0f, 1.0f + 0.1f * wheel.deltaY);
            timeline.onZoomRequested (juce::jlimit (minPixelsPerBar, maxPixelsPerBar, (int) ((float) timeline.pixelsPerBar * factor)));
        }

        return;
    }

    if (e.mods.isShiftDown())
    {
        // A deltaY of 1 moves the view 30 pixels to the left, and jmax stops it at the start.
        const auto d = (int) (wheel.deltaY * -30.0f);
        timelineViewport.setViewPosition (juce::jmax (0, timelineViewport.getViewPositionX() + d), 0);
        gridViewport.setViewPosition (juce::jmax (0, gridViewport.getViewPositionX() + d), gridViewport.getViewPositionY());
        return;
    }

    if (e.mods.isAltDown())
    {
        const auto current = grid.trackHeight;
        // A deltaY of 1 takes a 45 pixel row to 40. Movements under 0.2 truncate to 0 and leave
        // through the check below without a layout.
        const auto rowH = juce::jlimit (minTrackHeight, maxTrackHeight, current + (int) (wheel.deltaY * -5.0f));

        if (rowH == current)
            return;

        const auto positions = saveViewPositions();
        // The headers hold their own copy of the row height, which relayoutGrid does not set.
        // Without this line they would no longer line up with the grid's rows.
        trackList.trackHeight = rowH;
        relayoutGrid (grid.numBars, grid.pixelsPerBar, rowH);
        relayoutHeaders();
        layoutAutomationContainers();
        relayoutClips();
        restoreViewPositions (positions);
        grid.repaint();
        trackList.repaint();
        applyPianoScale();
        return;
    }

    juce::Component::mouseWheelMove (e, wheel);
}

void PlaylistPianoRollComponent::setDisableEditing (bool disabled)
{
    if (disabled == disableEditing)
        return;

    disableEditing = disabled;

    // Clips carry their own copy of the flag, so it has to be pushed to those already in the grid.
    for (auto* clip : grid.clips)
        clip->disableEditing = disabled;
}

void PlaylistPianoRollComponent::updateLoopEndTime()
{
    // The loop is never shorter than 17 bars, even with no clips. A clip at bar 16 that is 8 bars
    // long moves the end to 24.
    auto end = (float) initialBars;

    for (auto* clip : grid.clips)
        end = juce::jmax (end, clip->startBar + clip->lengthBars);

    // The grid takes the exact end each time, but the ruler, the layout and the listener follow
    // only when it differs from the previous one by at least 0.1 bars.
    const auto previous = grid.loopEndTime;
    grid.loopEndTime = end;

    if (std::abs ((double) end - previous) < loopEndShownChange)
        return;

    timeline.setLoopEndTime (end);
    const auto needed = juce::jmax (initialBars, (int) std::floor (end));
    // Raised before updateBars, which refuses counts above totalBars. The total only grows here,
    // so bars added by scrolling remain when clips are removed.
    totalBars = juce::jmax (totalBars, needed);

    const auto positions = saveViewPositions();

    if (needed > grid.numBars)
        updateBars (needed);

    const auto ppb = grid.pixelsPerBar;
    const auto rowH = grid.trackHeight;
    // Sized by totalBars and not by the bars just needed, so that the empty bars past the last
    // clip can still be scrolled to.
    timeline.setBounds (0, 0, totalBars * ppb, rulerHeight);
    grid.setBounds (0, 0, ppb * totalBars, rowH * numTracksTotal);
    layoutTempoAutomationView();
    relayoutHeaders();
    relayoutClips();
    applyRulerScrollBars();
    restoreViewPositions (positions);
    timeline.repaint();

    // Told last, when the sizes and scroll positions are already the new ones.
    if (onLoopEndTimeChanged)
        onLoopEndTimeChanged (end);
}

void PlaylistPianoRollComponent::setCurrentPlaybackTime (double bars)
{
    timeline.setCurrentPlaybackTime (bars);

    // The ruler counts in bars and the tempo lane in ticks, so the lane needs the tempo map to
    // convert and is skipped without one.
    if (tempoAutomationView != nullptr && tempoMap != nullptr)
        tempoAutomationView->setPlaybackPosition (tempoMap->barsToTicks (bars));
}

//==============================================================================
void PlaylistPianoRollComponent::refreshAllPianoPatternDisplays()
{
    // Many clips can share a name, so each distinct name is looked up once for the whole pass.
    auto patternNamed = makeCachedPatternFinder();

    for (auto* clip : grid.clips)
    {
        // A clip whose name finds no pattern, or an audio pattern, keeps what it shows now.
        if (auto* pattern = patternNamed (clip->patternName); pattern != nullptr && ! pattern->isAudioPattern && ! clip->isAudioClip())
        {
            clip->setPianoPattern (pattern);
            clip->previewPixelsPerBar = (float) grid.pixelsPerBar;
        }
    }
}

void PlaylistPianoRollComponent::refreshPianoPatternDisplay (const juce::String& name)
{
    for (auto* clip : grid.clips)
    {
        if (clip->patternName != name)
            continue;

        if (auto* pattern = findPattern (name); pattern != nullptr && ! pattern->isAudioPattern && ! clip->isAudioClip())
        {
            clip->setPianoPattern (pattern);
            clip->previewPixelsPerBar = (float) grid.pixelsPerBar;
        }
    }
}

void PlaylistPianoRollComponent::updateNotesWithPatternName (const juce::String& oldName, const juce::String& newName)
{
    for (int i = 0; i < grid.clips.size(); ++i)
    {
        auto* clip = grid.clips[i];

        if (clip == nullptr || clip->patternName != oldName)
            continue;

        // Taken before the rename, because it is the state that undoing the edit must bring back.
        // The index is the clip's place in the grid's list.
        const auto before = ClipEditReporter::withClipIds (ClipEditReporter::makeClipObject (i, clip->track, clip->startBar, clip->lengthBars, clip->noteNumber, clip->velocity, oldName), *clip);
        clip->patternName = newName;
        clip->displayName = newName;
        clip->repaint();

        if (onPatternClipEdit)
        {
            auto payload = ClipEditReporter::makeClipObject (i, *clip, false);
            // The property is set on the object inside the var, so makeClipObject must have
            // returned an object here.
            payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey, before);
            onPatternClipEdit (ClipEditReporter::updateAction, payload);
        }
    }
}

void PlaylistPianoRollComponent::deleteNotesWithPatternName (const juce::String& name)
{
    // Walks backwards so that a removal does not shift the clips still to be visited. With matches
    // at 1 and 3, index 3 is reported first and 1 is still right afterwards.
    for (int i = grid.clips.size(); --i >= 0;)
    {
        if (auto* clip = grid.clips[i]; clip != nullptr && clip->patternName == name)
        {
            // Built before the removal, while the clip is still at this index.
            const auto payload = ClipEditReporter::makeClipObject (i, *clip, true);
            grid.removeClip (clip);

            if (onPatternClipEdit)
                onPatternClipEdit (ClipEditReporter::deleteAction, payload);
        }
    }

    trackList.repaint();
}

//==============================================================================
juce::var PlaylistPianoRollComponent::serializePlaylistToJson() const
{
    return PlaylistDocument::write (*this);
}

void PlaylistPianoRollComponent::clearAllPlaylistNotes()
{
    grid.deleteAllClips();
    trackList.repaint();
    grid.repaint();
}

void PlaylistPianoRollComponent::deserializePlaylistFromJson (const juce::var& json, bool allowLocalFiles)
{
    PlaylistDocument::read (*this, json, allowLocalFiles);
}

void PlaylistPianoRollComponent::getAudioPatternsForPlayback (const std::function<void (const Pattern*, double, int)>& visitor) const
{
    // The visitor borrows the pattern: the pointer is good only as long as something holds it, so
    // data needed later must be copied, as the snapshot does with notes.
    for (auto* clip : grid.clips)
        if (clip->isAudioClip())
            visitor (clip->audioPattern.get(), (double) clip->startBar, clip->track);
}

void PlaylistPianoRollComponent::getPianoPatternsForPlayback (const std::function<void (const Pattern*, double, int)>& visitor) const
{
    for (auto* clip : grid.clips)
        if (auto* piano = clip->pianoPattern.getComponent(); piano != nullptr && ! piano->notes.empty())
            visitor (piano, (double) clip->startBar, clip->track);
}

std::shared_ptr<const ArrangementSnapshot> PlaylistPianoRollComponent::createArrangementSnapshot() const
{
    ArrangementSnapshot::Builder builder;
    // The visitors run before each call returns, so capturing the builder by reference is enough.
    // Audio clips are added first, then piano clips.
    getAudioPatternsForPlayback ([&] (const Pattern* p, double bar, int track) { builder.addAudioClip (p, bar, track); });
    getPianoPatternsForPlayback ([&] (const Pattern* p, double bar, int track) { builder.addPianoClip (p, bar, track); });
    return builder.build();
}

int PlaylistPianoRollComponent::reloadPendingAudioInNotes (const juce::String& hash)
{
    juce::Logger::writeToLog ("RELOAD PENDING: Looking for audio: " + hash);
    auto& cache = SharedAudioManager::getInstance();
    int count = 0;
    const auto orEmpty = [] (const juce::String& s) { return s.isEmpty() ? juce::String ("(empty)") : s; };

    for (auto* clip : grid.clips)
    {
        // The try is inside the loop, so a clip that throws is logged and the others are still
        // reloaded.
        try
        {
            if (! clip->audioPending || clip->audioPattern == nullptr)
                continue;

            auto& pattern = *clip->audioPattern;
            juce::Logger::writeToLog ("RELOAD PENDING: Checking clip - cachedId=" + orEmpty (pattern.audioFileId) + ", noteHash=" + orEmpty (clip->pendingAudioHash));

            // The hash may be known to the pattern or only to the clip, and either one is enough.
            // Empty strings are ruled out, so an empty hash matches no clip.
            const auto matches = (pattern.audioFileId.isNotEmpty() && pattern.audioFileId == hash)
                                 || (clip->pendingAudioHash.isNotEmpty() && clip->pendingAudioHash == hash);

            if (! matches)
                continue;

            juce::Logger::writeToLog ("RELOAD PENDING: Found matching clip!");

            // The clip stays pending here and after a null buffer, so a later call with the same
            // hash can still fill it.
            if (! cache.hasAudioFile (hash))
            {
                juce::Logger::writeToLog ("RELOAD PENDING: Audio not yet in SharedAudioManager: " + hash);
                continue;
            }

            auto buffer = cache.loadSharedAudioBuffer (hash);

            if (buffer == nullptr)
            {
                juce::Logger::writeToLog ("RELOAD PENDING: SharedAudioManager returned null buffer for: " + hash);
                continue;
            }

            const auto info = cache.getAudioInfo (hash);
            // A missing, zero or negative rate is replaced by the default, because the length
            // below is divided by it.
            pattern.sampleRate = info.has_value() && info->sampleRate > 0.0 ? info->sampleRate : PlaylistDocument::defaultSampleRate;
            // Read before the buffer is moved from. The length is in seconds: 88200 samples at
            // 44100 Hz last 2.
            const auto samples = buffer->getNumSamples();
            pattern.setAudioBuffer (std::move (buffer));
            pattern.audioLength = samples / pattern.sampleRate;
            clip->setAudioPending (false);
            ++count;
            juce::Logger::writeToLog ("DEZODI: Reloaded pending audio clip: " + hash);
        }
        catch (...)
        {
            juce::Logger::writeToLog ("RELOAD PENDING: Failed to reload a clip");
        }
    }

    if (count > 0)
        grid.repaint();

    juce::Logger::writeToLog ("RELOAD PENDING: Reloaded " + juce::String (count) + " clips");
    return count;
}

void PlaylistPianoRollComponent::setCloudAudioHashForPatterns (const std::function<juce::String (const Pattern*)>& hashOf)
{
    if (! hashOf)
        return;

    for (auto* clip : grid.clips)
    {
        try
        {
            if (! clip->isAudioClip() || clip->audioPattern->getAudioBuffer() == nullptr)
                continue;

            const auto hash = hashOf (clip->audioPattern.get());

            // An empty answer leaves the hash the pattern already has. If the lookup throws, this
            // clip is passed over and the loop goes on.
            if (hash.isNotEmpty())
                clip->audioPattern->cloudAudioHash = hash;
        }
        catch (...)
        {
        }
    }
}

void PlaylistPianoRollComponent::updatePatternNoteWidth (const juce::String& name, float widthBars)
{
    setPatternClipLengths (name, widthBars, false);
}

void PlaylistPianoRollComponent::lengthenPatternClipsTo (const juce::String& name, float widthBars)
{
    setPatternClipLengths (name, widthBars, true);
}

void PlaylistPianoRollComponent::setPatternClipLengths (const juce::String& name, float widthBars, bool onlyLonger)
{
    // The value is sanitised first and then raised to the floor, so the clips below get at least
    // 0.25 bars.
    const auto width = juce::jmax (minimumNoteWidthBars, PlaylistNoteComponent::sanitiseBars (widthBars));

    for (int i = 0; i < grid.clips.size(); ++i)
    {
        auto* clip = grid.clips[i];

        // When clips may only grow, a width of 4 changes a 2 bar clip and leaves those of 4 or 8
        // bars alone.
        if (clip == nullptr || clip->patternName != name || (onlyLonger && clip->lengthBars >= width))
            continue;

        const auto before = clip->lengthBars;
        clip->lengthBars = width;
        clip->repaint();
        clip->setSize ((int) ((float) grid.pixelsPerBar * width), clip->getHeight());

        // A length is the clip's like any other: the members hear of it as of a resize.
        if (onPatternClipEdit && std::abs (before - width) > 1.0e-6f)
        {
            // The report holds the new length and its reverse data the old one, with everything
            // else equal. Clips that already had this width are not reported.
            auto payload = ClipEditReporter::makeClipObject (i, *clip, false);
            payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey,
                                                     ClipEditReporter::withClipIds (ClipEditReporter::makeClipObject (i, clip->track, clip->startBar, before, clip->noteNumber, clip->velocity, clip->patternName), *clip));
            onPatternClipEdit (ClipEditReporter::updateAction, payload);
        }
    }

    grid.repaint();
}

void PlaylistPianoRollComponent::updateCommentAvatarsForPattern (const juce::String& name, int track, float startBar)
{
    for (auto* clip : grid.clips)
    {
        if (clip->patternName != name)
            continue;

        // A negative track together with a negative start means every clip of the pattern.
        // Otherwise the track must match and the start must lie within 0.001 bars, as floats may
        // differ slightly after a round trip.
        if ((track < 0 && startBar < 0.0f) || (clip->track == track && std::abs (clip->startBar - startBar) < 0.001f))
            clip->updateCommentAvatars();
    }
}

void PlaylistPianoRollComponent::updateAllCommentAvatars()
{
    for (auto* clip : grid.clips)
        clip->updateCommentAvatars();
}

void PlaylistPianoRollComponent::keepCommentWindow (juce::Component* window)
{
    // Windows closed by the user have left null pointers behind. Clearing them on each call keeps
    // the list from growing, and a null window does only this cleanup.
    commentWindows.erase (std::remove (commentWindows.begin(), commentWindows.end(), nullptr), commentWindows.end());

    if (window != nullptr)
        commentWindows.emplace_back (window);
}

// The list is emptied before the first window is deleted, so a change to it during a deletion
// cannot disturb the loop. Deleting the null pointer of a window already gone does nothing.
void PlaylistPianoRollComponent::closeCommentWindows()
{
    // Deleted at once: their modal callbacks then find them gone and post nothing.
    for (auto& window : std::exchange (commentWindows, {}))
        delete window.getComponent();
}

juce::StringArray PlaylistPianoRollComponent::getAllPatternNames() const
{
    juce::StringArray names;

    for (auto* clip : grid.clips)
        if (clip->patternName.isNotEmpty())
            names.addIfNotAlreadyThere (clip->patternName);

    return names;
}

std::vector<std::tuple<juce::String, int, float>> PlaylistPianoRollComponent::getAllNotePositions() const
{
    std::vector<std::tuple<juce::String, int, float>> positions;

    // One entry per named clip, repeats included, unlike getAllPatternNames.
    for (auto* clip : grid.clips)
        if (clip->patternName.isNotEmpty())
            positions.emplace_back (clip->patternName, clip->track, clip->startBar);

    return positions;
}

void PlaylistPianoRollComponent::setLoopEndTime (double bars)
{
    // NaN would pass through jlimit unchanged, because its comparisons are false.
    if (! std::isfinite (bars))
        return;

    // Sets only the grid's value; the ruler, the bar count and the listener are left alone. The
    // next updateLoopEndTime computes the end from the clips again and replaces it.
    grid.loopEndTime = juce::jlimit (0.0, (double) PlaylistNoteComponent::maxBars, bars);
    grid.repaint();
}
