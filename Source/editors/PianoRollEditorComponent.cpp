/*
 * Runs the piano-roll view and its note preview. The grid, the ruler and the keyboard sit in three
 * viewports; scrolling the grid moves the other two, and zoom and growth share one routine that
 * resizes the content and restores the scroll position. play() copies the notes and fixes a start
 * time; a timer then compares the clock with it, sends due note-ons, moves the playhead and sends
 * expired note-offs. Pausing keeps the position in bars, while stopping clears it and puts the
 * owner's editing lock back in force.
 */
#include "PianoRollEditorComponent.h"

#include "core/Palette.h"

#include <cmath>

namespace
{
constexpr int scrollBarThickness = 10;
constexpr int rulerHeight = 25;
constexpr float setupKeyWidth = 20.0f;
constexpr float layoutKeyWidth = 34.13f;
constexpr int midiChannel = 1;
constexpr double longestSecondsPerBar = 3600.0; // beyond any tempo the project can hold
} // namespace

//==============================================================================
PianoRollEditorComponent::TimelineOverlayComponent::TimelineOverlayComponent()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

void PianoRollEditorComponent::TimelineOverlayComponent::paint (juce::Graphics& g)
{
    // A negative time, as before the first preview, draws no line.
    if (currentTime < 0.0)
        return;

    // Bars times pixels per bar gives the column: 1.5 bars at 400 pixels is x = 600. The clamp
    // holds the line inside the component, and the inner jmax keeps the upper limit from going
    // below 0 at zero width.
    const auto x = juce::jlimit (0, juce::jmax (0, getWidth() - 1), (int) (currentTime * pixelsPerBar));
    const auto height = (float) getHeight();
    g.setColour (Palette::playhead.withAlpha (0.3f));
    g.drawVerticalLine (x - 1, 0.0f, height);
    g.drawVerticalLine (x + 1, 0.0f, height);
    g.setColour (Palette::playhead);
    g.drawVerticalLine (x, 0.0f, height);
}

void PianoRollEditorComponent::TimelineOverlayComponent::setCurrentPlaybackTime (double bars)
{
    currentTime = bars;

    // The time is stored before this return, so a paint after the overlay is shown uses the latest
    // value.
    if (! isVisible())
        return;

    const auto x = juce::jlimit (0, juce::jmax (0, getWidth() - 1), (int) (bars * pixelsPerBar));

    // Repaints only when the line reaches another pixel column. At 100 pixels and 2 s per bar a
    // pixel lasts 20 ms, so about every second 10 ms tick is skipped.
    if (x != previousLineX)
    {
        repaint();
        previousLineX = x;
    }
}

//==============================================================================
PianoRollEditorComponent::PianoRollEditorComponent()
{
    // The false leaves ownership here: the grid, keyboard and ruler are members, and a viewport
    // that deleted them would free them a second time.
    noteGridViewport.setViewedComponent (&noteGrid, false);
    noteGridViewport.setScrollBarsShown (true, true);
    noteGridViewport.setScrollBarThickness (scrollBarThickness);
    keyboardViewport.setViewedComponent (&keyboard, false);
    keyboardViewport.setScrollBarsShown (false, false);
    timelineViewport.setViewedComponent (&timeline, false);
    timelineViewport.setScrollBarsShown (false, false);

    addAndMakeVisible (noteGridViewport);
    addAndMakeVisible (keyboardViewport);
    addAndMakeVisible (timelineViewport);
    // Added without being made visible; play() shows the overlay and stopPreview() hides it.
    noteGridViewport.addChildComponent (overlay);
    overlay.pixelsPerBar = defaultPixelsPerBar;

    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, Palette::whiteKey);
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, Palette::blackKey);
    keyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, Palette::blackKey.withAlpha (0.5f));
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, Palette::keyHighlight.withAlpha (0.3f));
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, Palette::keyHighlight.withAlpha (0.5f));
    keyboard.setColour (juce::MidiKeyboardComponent::textLabelColourId, Palette::textOnLight);
    keyboard.setColour (juce::MidiKeyboardComponent::shadowColourId, Palette::shadow.withAlpha (0.2f));
    keyboard.setSize (keyboard.getWidth(), gridHeight);
    styleKeyboard (setupKeyWidth);

    // The grid leads the scrolling. Once laid out, the ruler fits its viewport in height and the
    // keyboard in width, so the ruler in effect follows x and the keyboard y.
    noteGridViewport.onScroll = [this] (int x, int y) {
        timelineViewport.setViewPosition (x, y);
        keyboardViewport.setViewPosition (x, y);
    };
    timelineViewport.onNearEnd = [this] { checkAndExpandTimeline(); };
    timeline.onZoom = [this] (int pixelsPerBar) { handleTimelineZoom (pixelsPerBar); };
    // The callback is tested at each call, so the owner can set or clear onEdit after
    // construction.
    noteGrid.onEdit = [this] {
        if (onEdit)
            onEdit();
    };
    noteGrid.onNotePreview = [this] (int note, int velocity) {
        if (onNotePreview)
            onNotePreview (note, velocity);
    };

    nextNoteIndex = 0;
    midiOutput = MidiMessageSink::openDefaultOutput();
    playbackState = PlaybackStopped;
}

PianoRollEditorComponent::~PianoRollEditorComponent()
{
    // The note-offs must leave before the output closes, or notes that sound stay stuck.
    if (playbackState != PlaybackStopped)
        stopPreview (false);

    stopTimer();
    midiOutput.reset();
}

void PianoRollEditorComponent::setMidiOutput (std::unique_ptr<MidiMessageSink> output)
{
    midiOutput = std::move (output);
}

void PianoRollEditorComponent::setClock (std::function<double()> millisecondClock)
{
    clock = std::move (millisecondClock);
}

// The start time, the note-off times and the growth limit all come from this one clock. Replacing
// it during a preview would compare times with different origins.
double PianoRollEditorComponent::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

double PianoRollEditorComponent::readSecondsPerBar() const
{
    if (! secondsPerBarSource)
        return defaultSecondsPerBar;

    const auto seconds = secondsPerBarSource();
    // The result becomes a divisor in getCurrentPlaybackTime(), so zero, a negative number, NaN or
    // infinity must not get through.
    return std::isfinite (seconds) && seconds > 0.0 && seconds <= longestSecondsPerBar ? seconds : defaultSecondsPerBar;
}

void PianoRollEditorComponent::send (const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
        midiOutput->sendMessageNow (message);
}

void PianoRollEditorComponent::styleKeyboard (float keyWidth)
{
    keyboard.setKeyWidth (keyWidth);
    keyboard.setLowestVisibleKey (0);
    keyboard.setAvailableRange (0, 127);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setBlackNoteLengthProportion (0.7f);
    keyboard.setBlackNoteWidthProportion (0.6f);
    keyboard.resized();
}

void PianoRollEditorComponent::setup (int bars, int pixelsPerBar, int noteHeight)
{
    // A count outside 2 to 999 changes nothing: the earlier layout and numBars stay.
    if (bars < 2 || bars > 999)
        return;

    numBars = bars;
    noteGrid.setupGrid ((float) pixelsPerBar, (float) noteHeight, bars);
    timeline.setup (bars, pixelsPerBar);
    keyboard.setBounds (0, 0, keyboardViewport.getWidth(), noteGrid.getHeight());
    styleKeyboard (setupKeyWidth);
}

float PianoRollEditorComponent::calculateSequenceLength (const PRESequence& sequence)
{
    float longest = 0.0f;

    // Takes the latest end, not the end of the last note in the list: notes that end at bars 3 and
    // 2.5 give 3, in either order.
    for (const auto& note : sequence.notes)
        longest = juce::jmax (longest, (float) (juce::uint32) (note.startTime + note.noteLength));

    return juce::jmax (0.25f, longest / (float) NoteGridComponent::ticksPerBarValue);
}

void PianoRollEditorComponent::disableEditing (bool locked)
{
    // The lock is kept twice. The style sheet's flag is the one in force, and play() also sets it;
    // ownerEditingLock remembers the owner's wish, so that stopPreview() can restore it.
    ownerEditingLock = locked;
    styleSheet.editingDisabled = locked;
    noteGrid.repaint();
}

void PianoRollEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::editorCanvas.darker (0.2f));
    g.setGradientFill (juce::ColourGradient::vertical (Palette::editorCanvas.darker (0.1f), 0.0f,
                                                       Palette::editorCanvas.darker (0.3f), (float) getHeight()));
    g.fillAll();
}

void PianoRollEditorComponent::resized()
{
    // The ruler is 10 pixels narrower and the keyboard 10 pixels lower than this viewport, the
    // thickness of its scroll bars, so all three cover the same visible range.
    noteGridViewport.setBounds (80, 50, juce::jmax (0, getWidth() - 90), juce::jmax (0, getHeight() - 55));
    timelineViewport.setBounds (noteGridViewport.getX(), 5, juce::jmax (0, noteGridViewport.getWidth() - 10), noteGridViewport.getY() - 5);
    keyboardViewport.setBounds (5, noteGridViewport.getY(), 70, juce::jmax (0, noteGridViewport.getHeight() - 10));

    // A resize returns the zoom to the default 400 pixels per bar but keeps numBars: 5 bars make a
    // grid 2000 pixels wide.
    noteGrid.setBounds (0, 0, numBars * defaultPixelsPerBar, gridHeight);
    noteGrid.setupGrid ((float) defaultPixelsPerBar, (float) defaultRowHeight, numBars);
    timeline.setBounds (0, 0, numBars * defaultPixelsPerBar, timelineViewport.getHeight());
    timeline.setup (numBars, defaultPixelsPerBar);

    keyboard.setBounds (0, 0, keyboardViewport.getWidth(), gridHeight);
    // Notes 0 to 127 include 75 white keys, and 75 × 34.13 is about 2560 pixels, so the keys fill
    // the same height as the grid.
    styleKeyboard (layoutKeyWidth);

    overlay.setBounds (0, 0, noteGrid.getWidth(), noteGrid.getHeight());
    overlay.pixelsPerBar = defaultPixelsPerBar;
}

void PianoRollEditorComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The ruler handles the zoom gesture; its onZoom callback is wired to handleTimelineZoom(),
    // which resizes the grid along with it.
    if (e.mods.isCtrlDown())
    {
        timeline.mouseWheelMove (e, wheel);
        return;
    }

    if (e.mods.isShiftDown())
    {
        // The negative factor makes a wheel-up scroll toward the start: a deltaY of 0.5 moves 15
        // pixels left. The jmax calls below stop at the left edge.
        const auto d = (int) (wheel.deltaY * -30.0f);
        timelineViewport.setViewPosition (juce::jmax (0, timelineViewport.getViewPositionX() + d), 0);
        noteGridViewport.setViewPosition (juce::jmax (0, noteGridViewport.getViewPositionX() + d), noteGridViewport.getViewPositionY());
        return;
    }

    juce::Component::mouseWheelMove (e, wheel);
}

void PianoRollEditorComponent::applyGridGeometry (int pixelsPerBar)
{
    // Both positions are read before the content is resized, since new bounds can move the view.
    // They are restored as pixels, not bars: going from 400 to 200 pixels per bar, an offset of
    // 800 shows bar position 4 instead of 2, if the grid is long enough.
    const auto rulerX = timelineViewport.getViewPositionX();
    const auto gridPosition = noteGridViewport.getViewPosition();

    noteGrid.setupGrid ((float) pixelsPerBar, noteGrid.getNoteCompHeight(), numBars);
    timeline.setup (numBars, pixelsPerBar);
    timeline.setBounds (0, 0, pixelsPerBar * numBars, rulerHeight);
    noteGrid.setBounds (0, 0, pixelsPerBar * numBars, gridHeight);
    overlay.setBounds (noteGrid.getBounds());
    overlay.pixelsPerBar = pixelsPerBar;

    timelineViewport.setScrollBarsShown (true, false);
    timelineViewport.setScrollBarThickness (scrollBarThickness);

    timelineViewport.setViewPosition (rulerX, 0);
    noteGridViewport.setViewPosition (gridPosition);

    timeline.repaint();
    noteGrid.repaint();
}

void PianoRollEditorComponent::handleTimelineZoom (int pixelsPerBar)
{
    applyGridGeometry (pixelsPerBar);
    overlay.repaint();
}

void PianoRollEditorComponent::checkAndExpandTimeline()
{
    // Goes on only when the right edge of the view is within nearEndPixels of the ruler's end.
    if (timelineViewport.getViewPositionX() + timelineViewport.getViewWidth() < timeline.getWidth() - CustomViewport::nearEndPixels)
        return;

    const auto nowSeconds = now() / 1000.0;

    // At most one growth per second, so staying at the end does not add 8 bars with every scroll
    // event.
    if (nowSeconds - lastExpandTime < 1.0)
        return;

    const auto pixelsPerBar = (int) noteGrid.getPixelsPerBar();
    numBars += growthBars;
    // Stored before the geometry changes, so a near-end callback set off by the new view position
    // would return at the check above.
    lastExpandTime = nowSeconds;
    applyGridGeometry (pixelsPerBar);
}

double PianoRollEditorComponent::getCurrentPlaybackTime() const
{
    if (playbackState != PlaybackPlaying || playSnapshot.empty())
        return 0.0;

    // Elapsed time over the length of a bar: 3000 ms at 2 s per bar is position 1.5.
    return (now() - playbackStartTime) / msPerBar();
}

double PianoRollEditorComponent::getCurrentPlaybackSeconds() const
{
    return getCurrentPlaybackTime() * secondsPerBar;
}

void PianoRollEditorComponent::play()
{
    if (playbackState == PlaybackStopped)
    {
        // The preview plays this copy, so nextNoteIndex stays valid whatever happens to the grid's
        // notes meanwhile.
        playSnapshot = noteGrid.getSequence().notes;
        nextNoteIndex = 0;
        secondsPerBar = readSecondsPerBar();
        playbackStartTime = now();
        pendingNoteOffs.clear();
        pausedPosition = 0.0;
    }
    else if (playbackState == PlaybackPaused)
    {
        // The position is kept in bars, so a tempo changed during the pause takes over from there.
        secondsPerBar = readSecondsPerBar();
        // Moves the start into the past so that the position continues where it paused. At 1.5
        // bars and 2 s per bar the start is 3000 ms ago; if the tempo is now 1 s per bar, it is
        // 1500 ms ago.
        playbackStartTime = now() - pausedPosition * msPerBar();
    }

    // Editing stays disabled through a pause too, until stopPreview(). A call while already
    // playing skips both branches above and keeps the position.
    styleSheet.editingDisabled = true;
    noteGrid.repaint();
    playbackState = PlaybackPlaying;
    startTimer (previewTimerMs);
    overlay.setVisible (true);
}

void PianoRollEditorComponent::pause()
{
    // A second pause would otherwise read position 0 and lose the bar to resume from.
    if (playbackState != PlaybackPlaying)
        return;

    // Must come before the state changes, because getCurrentPlaybackTime() returns 0 in any state
    // but playing.
    pausedPosition = getCurrentPlaybackTime();
    playbackState = PlaybackPaused;
    stopTimer();

    // The notes that sound stop with the preview; their note-offs would otherwise wait for the resume.
    for (const auto& [note, offTime] : pendingNoteOffs)
        send (juce::MidiMessage::noteOff (midiChannel, note, (juce::uint8) 0));

    pendingNoteOffs.clear();
}

void PianoRollEditorComponent::stop()
{
    stopPreview (true);
}

// Shared by stop() and the destructor, which passes false so that the owner's callback does not
// run while this editor is being destroyed.
void PianoRollEditorComponent::stopPreview (bool notifyOwner)
{
    playbackState = PlaybackStopped;
    stopTimer();
    styleSheet.editingDisabled = ownerEditingLock;

    nextNoteIndex = 0;
    playbackStartTime = now();
    pendingNoteOffs.clear();
    pausedPosition = 0.0;

    // Covers every pitch, not just the pending ones: notes played on the on-screen keyboard have
    // no entry in pendingNoteOffs.
    if (midiOutput != nullptr)
        for (int note = 0; note < 128; ++note)
            send (juce::MidiMessage::noteOff (midiChannel, note, (juce::uint8) 0));

    overlay.currentTime = 0.0;
    overlay.repaint();
    overlay.setVisible (false);

    if (notifyOwner && onResetPlayControl)
        onResetPlayControl();
}

void PianoRollEditorComponent::timerCallback()
{
    if (playbackState != PlaybackPlaying)
        return;

    const auto position = getCurrentPlaybackTime();

    // The tick ends here, before the note-off loop; the last notes are silenced by the note-offs
    // that stop() sends.
    if (position >= calculateSequenceLength (noteGrid.getSequence()))
    {
        stop();
        return;
    }

    // Every note that is due starts now, so a chord sounds together and a dense passage keeps time.
    const auto tickTime = now();

    while (nextNoteIndex < (int) playSnapshot.size())
    {
        const auto& n = playSnapshot[(size_t) nextNoteIndex];

        // Ending the loop at the first note not yet due relies on the snapshot being in start
        // order; a later entry with an earlier start would wait behind it. A note half a bar in is
        // due 1000 ms after the start at 2 s per bar.
        if (tickTime < playbackStartTime + ticksToMs (n.startTime))
            break;

        // Velocity is doubled and capped at full: 32 gives about 0.5, and 64 or more gives 1.0.
        const auto velocity = juce::jmin (2.0f * (float) n.velocity / 127.0f, 1.0f);
        send (juce::MidiMessage::noteOn (midiChannel, n.note, velocity));

        const auto lengthMs = ticksToMs (n.noteLength);

        // The end is counted from the time of sending, not from the nominal start, so a note sent
        // 8 ms late still gets its full length. A length of 0 adds no entry.
        if (lengthMs > 0.0)
            pendingNoteOffs.emplace_back ((int) n.note, tickTime + lengthMs);

        ++nextNoteIndex;
    }

    overlay.setCurrentPlaybackTime (getCurrentPlaybackTime());

    juce::MidiBuffer keyboardEvents;
    // The buffer starts empty, and the true argument adds the key presses and releases queued by
    // the on-screen keyboard since the last call. This runs only past the state check above, so
    // only while playing.
    keyboardState.processNextMidiBuffer (keyboardEvents, 0, 1, true);

    for (const auto metadata : keyboardEvents)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOn())
        {
            send (message);

            // Pressing the same key again still sends its note, but does not select it in the grid
            // again.
            if (message.getNoteNumber() != lastHighlightedNote)
            {
                lastHighlightedNote = message.getNoteNumber();
                noteGrid.setSelectedNote (lastHighlightedNote);
                repaint();
            }
        }
        else if (message.isNoteOff())
        {
            send (message);
        }
    }

    // The clock is read again, so a note-off that fell due during this tick leaves now and not at
    // the next one.
    const auto offTime = now();

    // Erasing moves the next entry into position i, so i advances only when an entry is kept;
    // otherwise that entry would be skipped.
    for (size_t i = 0; i < pendingNoteOffs.size();)
    {
        if (pendingNoteOffs[i].second <= offTime)
        {
            send (juce::MidiMessage::noteOff (midiChannel, pendingNoteOffs[i].first, (juce::uint8) 0));
            pendingNoteOffs.erase (pendingNoteOffs.begin() + (std::ptrdiff_t) i);
        }
        else
        {
            ++i;
        }
    }
}
