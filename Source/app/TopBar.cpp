/*
 * Turns clicks, outside calls and timer ticks into one transport state, a position in bars plus a
 * playing flag, and passes each change on through callbacks. While playing, the timer asks the
 * play clock for the next position, reports it, then refreshes the labels, and that refresh also
 * runs the tempo following. Tempo changes from the label, the editor and the follower all meet in
 * setTempo, which clamps them and drops repeats. A jump of the position has to be followed by
 * restartClock, or the clock and the follower would go on from the old place. Stopping paths
 * update the state before they notify, so a callback that reads the bar sees the new state.
 */
#include "TopBar.h"

#include "MainComponent.h"
#include "TempoFollower.h"
#include "audio/AudioPlaybackManager.h"
#include "core/Palette.h"
#include "editors/PlayListComponent.h"
#include "model/automation/TempoMap.h"

namespace
{
const char* const loopIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 19 21"><path fill="#FFFFFF" d="M4 6h9V3l5 4.5L13 12V9H5v4H2V8a2 2 0 0 1 2-2zm11 9H6v3l-5-4.5L6 9v3h8V8h3v5a2 2 0 0 1-2 2z"/></svg>)";
const char* const metronomeIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#FFFFFF" d="M9 2h6l4 20H5z"/><path fill="#303030" d="M11.2 6h1.6l-.3 10h-1z"/></svg>)";
const char* const chatIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 21 22"><path fill="#FFFFFF" d="M3 2h15a3 3 0 0 1 3 3v9a3 3 0 0 1-3 3H9l-5 5v-5H3a3 3 0 0 1-3-3V5a3 3 0 0 1 3-3z"/></svg>)";
const char* const personIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle fill="#FFFFFF" cx="10" cy="6" r="4.5"/><path fill="#FFFFFF" d="M1 20a9 9 0 0 1 18 0z"/></svg>)";
const char* const micIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 14 20"><rect fill="#FFFFFF" x="3.5" y="0" width="7" height="12" rx="3.5"/><path fill="#FFFFFF" d="M0 9h1.5a5.5 5.5 0 0 0 11 0H14a7 7 0 0 1-6.25 6.95V18H11v2H3v-2h3.25v-2.05A7 7 0 0 1 0 9z"/></svg>)";

// Gives null when the text is not well-formed XML, so the caller has to check before using the
// image.
std::unique_ptr<juce::Drawable> iconFromSvg (const char* svg)
{
    if (auto xml = juce::parseXML (juce::String (svg)))
        return juce::Drawable::createFromSVG (*xml);

    return {};
}

void styleLabel (juce::Label& label, const juce::String& text, float size, bool bold, juce::Colour colour)
{
    // Set without a notification, so styling a label never looks like a user's edit to its
    // listeners.
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centred);
}
} // namespace

//======================================================================================================
TopBar::ChatNotificationBadge::ChatNotificationBadge()
{
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::Label::backgroundColourId, Palette::transparent);
    setFont (juce::Font (10.0f, juce::Font::bold));
    setJustificationType (juce::Justification::centred);
    // Clicks fall through to the chat button that the badge partly covers.
    setInterceptsMouseClicks (false, false);
}

void TopBar::ChatNotificationBadge::paint (juce::Graphics& g)
{
    // The shorter side sets the diameter, so the badge stays a circle in bounds that are not
    // square. The label's own painting is not called; the text is drawn here.
    const auto diameter = (float) juce::jmin (getWidth(), getHeight());
    const auto circle = juce::Rectangle<float> (diameter, diameter).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (Palette::signalRed);
    g.fillEllipse (circle);
    g.setColour (Palette::text);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (getText(), circle, juce::Justification::centred, true);
}

//======================================================================================================
TopBar::TopBar (MainComponent* owner)
    : mainComponent (owner)
{
    // The paths are drawn on a 30 by 30 grid, the size resized gives each of these buttons.
    playPath.addEllipse (0.0f, 0.0f, 30.0f, 30.0f);
    playPath.addTriangle (10.0f, 8.0f, 10.0f, 22.0f, 22.0f, 15.0f);
    pausePath.addEllipse (0.0f, 0.0f, 30.0f, 30.0f);
    pausePath.addRectangle (10.0f, 8.0f, 4.0f, 14.0f);
    pausePath.addRectangle (16.0f, 8.0f, 4.0f, 14.0f);
    stopPath.addRectangle (5.0f, 5.0f, 20.0f, 20.0f);
    recordPath.addEllipse (7.0f, 7.0f, 16.0f, 16.0f);
    rewindPath.addTriangle (10.0f, 15.0f, 18.0f, 10.0f, 18.0f, 20.0f);
    rewindPath.addTriangle (18.0f, 15.0f, 26.0f, 10.0f, 26.0f, 20.0f);
    fastForwardPath.addTriangle (20.0f, 15.0f, 12.0f, 10.0f, 12.0f, 20.0f);
    fastForwardPath.addTriangle (12.0f, 15.0f, 4.0f, 10.0f, 4.0f, 20.0f);

    const std::pair<juce::ShapeButton*, const juce::Path*> shapes[] = {
        { &playButton, &playPath },
        { &pauseButton, &pausePath },
        { &stopButton, &stopPath },
        { &recordButton, &recordPath },
        { &rewindButton, &rewindPath },
        { &fastForwardButton, &fastForwardPath },
    };

    for (const auto& [button, path] : shapes)
    {
        // The first flag leaves the button's bounds alone, since resized sets them; the second
        // keeps the shape's proportions when it is scaled.
        button->setShape (*path, false, true, true);
        addAndMakeVisible (button);
    }

    // Play and pause are never shown together; showPlaying swaps them from here on.
    pauseButton.setVisible (false);
    // The position starts at 0, where there is nothing to stop.
    setStopButtonEnabled (false);

    const std::pair<juce::DrawableButton*, const char*> icons[] = {
        { &loopButton, loopIcon },
        { &metronomeButton, metronomeIcon },
        { &chatButton, chatIcon },
        { &collaboratorButton, personIcon },
        { &micButton, micIcon },
    };

    for (const auto& [button, svg] : icons)
    {
        // An icon that does not parse leaves its button without an image.
        if (auto image = iconFromSvg (svg))
            button->setImages (image.get());
    }

    // The bar counter stays dimmer than the beat beside it, yet reads on the bar.
    styleLabel (barCaptionLabel, "BAR", 10.0f, false, Palette::readableOn (Palette::topBarBackground, Palette::neutralGrey));
    styleLabel (barValueLabel, "001", 16.0f, true, Palette::readableOn (Palette::topBarBackground, Palette::neutralGrey));
    styleLabel (beatCaptionLabel, "BEAT", 10.0f, false, Palette::text);
    styleLabel (beatValueLabel, "1", 16.0f, true, Palette::text);
    styleLabel (tempoCaptionLabel, "TEMPO", 10.0f, false, Palette::text);
    styleLabel (tempoValueLabel, "120", 16.0f, true, Palette::text);
    styleLabel (timeSignatureLabel, "4/4", 16.0f, true, Palette::text);
    styleLabel (keyLabel, "Cmaj", 10.0f, false, Palette::text);
    styleLabel (timeLabel, "0.0", 14.0f, true, Palette::text);
    styleLabel (roleBadge.getLabel(), {}, 10.0f, true, Palette::text);
    roleBadge.getLabel().setColour (juce::Label::backgroundColourId, Palette::darkSurface);
    roleBadge.getLabel().setTooltip ("Your permission role for this project");

    // A single or a double click opens the label's own editor, and losing the focus keeps the
    // typed text instead of discarding it.
    tempoValueLabel.setEditable (true, true, false);
    // JUCE calls the listeners before onTextChange, so labelTextChanged has already opened
    // tempoEditor when the lambda below runs.
    tempoValueLabel.addListener (this);
    tempoValueLabel.onTextChange = [this] {
        const auto text = tempoValueLabel.getText();
        const auto newBpm = text.getIntValue();
        juce::Logger::writeToLog ("tempoValueLabel.onTextChange - text='" + text + "', newBpm=" + juce::String (newBpm));

        // Out-of-range input is refused here, not clamped: 20 or 400 puts the current tempo back.
        // Text without a leading number parses as 0 and takes the same path.
        if (newBpm < minimumBpm || newBpm > maximumBpm)
            tempoValueLabel.setText (juce::String (currentBpm), juce::dontSendNotification);
        else
            setTempo (newBpm, true);
    };

    tempoEditor.setText ("120", false);
    // Three digits are enough for 300 but also allow 999, so commitTempoChange still checks the
    // range.
    tempoEditor.setInputRestrictions (3, "0123456789");
    tempoEditor.setJustification (juce::Justification::centred);
    tempoEditor.setColour (juce::TextEditor::textColourId, Palette::text);
    tempoEditor.setColour (juce::TextEditor::backgroundColourId, Palette::darkSurface);
    tempoEditor.setColour (juce::TextEditor::outlineColourId, Palette::lightText);
    // Return hides the editor, which can also raise the lost-focus event and commit a second time.
    // That is harmless, because setTempo returns early when the tempo is unchanged.
    tempoEditor.onReturnKey = [this] { commitTempoChange(); };
    tempoEditor.onFocusLost = [this] { commitTempoChange(); };
    tempoEditor.onEscapeKey = [this] { cancelTempoChange(); };

    // The label's mouse events now arrive in mouseUp together with the bar's own, which is why
    // mouseUp checks where each one came from.
    feedbackLink.getLabel().addMouseListener (this, false);

    juce::Component* children[] = { &loopButton, &metronomeButton, &barCaptionLabel, &barValueLabel, &beatCaptionLabel,
                                    &beatValueLabel, &tempoCaptionLabel, &tempoValueLabel, &tempoEditor, &timeSignatureLabel,
                                    &keyLabel, &chatButton, &chatNotificationBadge, &collaboratorButton, &micButton,
                                    &pianoButton, &timeLabel, &roleBadge.getLabel(), &feedbackLink.getLabel() };

    for (auto* child : children)
        addAndMakeVisible (child);

    // These have to be hidden after the loop above, because addAndMakeVisible shows every child it
    // adds.
    tempoEditor.setVisible (false);
    chatNotificationBadge.setVisible (false);
    pianoButton.setVisible (false);
    roleBadge.getLabel().setVisible (false);

    for (auto* button : std::initializer_list<juce::Button*> { &playButton, &pauseButton, &stopButton, &recordButton, &rewindButton,
                                                               &fastForwardButton, &loopButton, &metronomeButton, &chatButton,
                                                               &collaboratorButton, &micButton, &pianoButton })
        button->addListener (this);

    pianoButton.setName ("pianoButton");
    refreshFeedbackLink();

    // The hook captures this. The socket that receives it is the last member declared, so it is
    // destroyed before the members the hook works on.
    SyncSocket::TopBarHooks hooks;
    hooks.updatePermissionStatus = [this] { updatePermissionStatus(); };
    syncSocket.setTopBarHooks (std::move (hooks));
}

TopBar::~TopBar()
{
    // The timer and the socket are shut down first, so that neither starts new work while the bar
    // is being taken apart.
    stopTimer();
    syncSocket.closeShareSocket();
    tempoValueLabel.removeListener (this);
    feedbackLink.getLabel().removeMouseListener (this);
}

MainComponent* TopBar::workspace() const
{
    // Looks at the actual parent, not at the pointer given to the constructor, so it is null while
    // the bar has no parent or sits in another kind of component. Callers check for that.
    return dynamic_cast<MainComponent*> (getParentComponent());
}

//======================================================================================================
void TopBar::paint (juce::Graphics& g)
{
    g.fillAll (Palette::topBarBackground);
    g.setColour (Palette::topBarBorder);
    // The two dividers run from 5 px below the top to 5 px above the bottom: a bar 50 px high gets
    // lines of 40 px. The jmax below keeps the height from going negative in a very low bar.
    const auto bottom = (float) (getHeight() - 5);

    for (auto x : { 300, getWidth() - 180 })
        g.fillRect (juce::Rectangle<float> ((float) x, 5.0f, 1.0f, juce::jmax (0.0f, bottom - 5.0f)));
}

void TopBar::resized()
{
    const auto w = getWidth();
    // Centres a row 30 px high: a height of 50 gives b = 10. The transport and the displays count
    // from the left edge, while the chat, role and feedback controls count from the right and move
    // with the width.
    const auto b = (getHeight() - 30) / 2;

    playButton.setBounds (10, b, 30, 30);
    pauseButton.setBounds (50, b, 30, 30);
    stopButton.setBounds (90, b, 30, 30);
    recordButton.setBounds (130, b, 30, 30);
    rewindButton.setBounds (170, b, 30, 30);
    fastForwardButton.setBounds (210, b, 30, 30);
    loopButton.setBounds (250, b, 30, 30);
    metronomeButton.setBounds (540, b, 30, 30);
    barCaptionLabel.setBounds (300, b + 20, 50, 12);
    barValueLabel.setBounds (300, b, 50, 20);
    beatCaptionLabel.setBounds (360, b + 20, 50, 12);
    beatValueLabel.setBounds (360, b, 50, 20);
    tempoCaptionLabel.setBounds (420, b + 20, 50, 12);
    tempoValueLabel.setBounds (420, b, 50, 20);
    // Same bounds as tempoValueLabel, because the editor takes the label's place while it is open.
    tempoEditor.setBounds (420, b, 50, 20);
    timeSignatureLabel.setBounds (480, b, 50, 20);
    keyLabel.setBounds (480, b + 20, 50, 12);
    chatButton.setBounds (w - 80, b, 30, 30);
    // Overlaps the lower right part of the chat button, so it has to be in front of it.
    chatNotificationBadge.setBounds (w - 71, b + 9, 18, 18);
    chatNotificationBadge.toFront (false);
    collaboratorButton.setBounds (w - 120, b, 30, 30);
    micButton.setBounds (w - 40, b, 30, 30);
    // Empty bounds keep this button and the time label off the screen; the time label's text is
    // still kept up to date.
    pianoButton.setBounds (0, 0, 0, 0);
    timeLabel.setBounds (0, 0, 0, 0);
    roleBadge.getLabel().setBounds (w - 200, b + 2, 70, 26);
    feedbackLink.getLabel().setBounds (w - 310, b + 5, 100, 20);
}

//======================================================================================================
void TopBar::setStopButtonEnabled (bool enabled)
{
    // All three mouse states get the same colour, so hovering does not make a disabled button look
    // active.
    const auto colour = enabled ? enabledColour : disabledColour;
    stopButton.setColours (colour, colour, colour);
    stopButton.setEnabled (enabled);
}

void TopBar::updateStopButtonFromPosition()
{
    setStopButtonEnabled (currentPosition > 0.0);
}

void TopBar::showPlaying (bool playing)
{
    playButton.setVisible (! playing);
    pauseButton.setVisible (playing);
}

void TopBar::refreshDisplays()
{
    // More than a redraw: updateMusicalParameters ends with the tempo following, which may change
    // the tempo.
    updateTimeDisplay();
    updateMusicalParameters();
}

// Both parts are reset together. If the follower kept its previous position, a jump from bar 2 to
// bar 10 would look like playback passing every tempo event in between.
void TopBar::restartClock()
{
    playClock.reset();
    tempoFollower.reset();
}

// Moves the position and leaves the playing state alone. It does not refresh the labels itself;
// while playing, the next tick does.
void TopBar::setPlaybackTime (double bars)
{
    currentPosition = bars;
    restartClock();
    updateStopButtonFromPosition();

    if (onTimelineUpdate)
        onTimelineUpdate (bars);
}

void TopBar::reset()
{
    // The state is cleared and the timer stopped before the callbacks run, so they find a stopped
    // transport at 0.
    isPlaying = false;
    currentPosition = 0.0;
    restartClock();
    setStopButtonEnabled (false);
    showPlaying (false);
    stopTimer();

    if (onTimelineUpdate)
        onTimelineUpdate (0.0);

    refreshDisplays();

    if (onStopPlayback)
        onStopPlayback();
}

// Returns to 0 without touching the playing flag or the timer, so a running transport carries on
// from the start.
void TopBar::clearTimeline()
{
    currentPosition = 0.0;
    restartClock();

    if (onTimelineUpdate)
        onTimelineUpdate (0.0);

    refreshDisplays();
}

// Sets the state and the position together, for callers other than the bar's own buttons. It
// reports through the same callbacks as they do, so a handler that calls back in here has to guard
// against recursion.
void TopBar::setPlaybackStateProgrammatically (bool playing, double bars)
{
    currentPosition = bars;
    restartClock();

    if (playing)
    {
        isPlaying = true;
        showPlaying (true);
        setStopButtonEnabled (true);
        startTimer (clockIntervalMs);
    }
    else
    {
        isPlaying = false;
        showPlaying (false);
        stopTimer();
        updateStopButtonFromPosition();
    }

    if (onTimelineUpdate)
        onTimelineUpdate (bars);

    refreshDisplays();

    if (onPlaybackStateChanged)
        onPlaybackStateChanged (playing, bars);

    // Only a stop at exactly 0 counts as a full stop: (false, 4.5) reports just a state change,
    // while (false, 0.0) also calls onStopPlayback.
    if (! playing && bars == 0.0 && onStopPlayback)
        onStopPlayback();

    // The callbacks above may have changed the position or the tempo, so the labels are brought up
    // to date again.
    refreshDisplays();
}

// Stopping here goes back to where this method last started playback: started at bar 4 and stopped
// at 7.5, the position returns to 4. The pause button leaves it at 7.5.
void TopBar::togglePlayPause()
{
    if (isPlaying)
    {
        stopTimer();
        isPlaying = false;
        showPlaying (false);
        currentPosition = playStartPosition; // back to where Space started playback
        restartClock();
        updateStopButtonFromPosition();

        if (onTimelineUpdate)
            onTimelineUpdate (currentPosition);

        // Playback is stopped before the state change is reported, so the handler does not run
        // while the old playback is still going.
        if (audioPlaybackManager != nullptr)
            audioPlaybackManager->stopPlayback();

        if (onPlaybackStateChanged)
            onPlaybackStateChanged (false, currentPosition);

        refreshDisplays();
    }
    else
    {
        isPlaying = true;
        showPlaying (true);
        setStopButtonEnabled (true);
        startTimer (clockIntervalMs);
        // Taken before the callbacks, so a handler that moves the position does not alter the
        // place to return to.
        playStartPosition = currentPosition;

        if (onTimelineUpdate)
            onTimelineUpdate (currentPosition);

        if (onPlaybackStateChanged)
            onPlaybackStateChanged (true, currentPosition);
    }
}

void TopBar::timerCallback()
{
    advancePlayClock();
}

void TopBar::advancePlayClock()
{
    // A tick that arrives after playback has ended only stops the timer and leaves the position
    // alone.
    if (! isPlaying)
    {
        stopTimer();
        return;
    }

    // The tempo is read afresh on each tick. A switch made by the follower during this tick's
    // refresh therefore counts from the next tick on.
    const auto tick = playClock.tick (currentPosition, currentBpm, loopEndTime);
    currentPosition = tick.position;

    if (tick.handToPlayback && audioPlaybackManager != nullptr)
        audioPlaybackManager->updatePlaybackTime (currentPosition);

    // Reaching the end stops the transport at 0 instead of wrapping round. The bar's own callbacks
    // hear of it only through onTimelineUpdate, and playback is stopped directly. The return keeps
    // the normal update below from reporting the position twice.
    if (tick.reachedLoopEnd)
    {
        currentPosition = 0.0;
        restartClock();
        isPlaying = false;
        showPlaying (false);
        setStopButtonEnabled (false);
        stopTimer();

        if (onTimelineUpdate)
            onTimelineUpdate (0.0);

        refreshDisplays();

        if (audioPlaybackManager != nullptr)
            audioPlaybackManager->stopPlayback();

        return;
    }

    if (onTimelineUpdate)
        onTimelineUpdate (currentPosition);

    refreshDisplays();
}

void TopBar::buttonClicked (juce::Button* button)
{
    if (button == &playButton)
    {
        isPlaying = true;
        showPlaying (true);
        setStopButtonEnabled (true);
        startTimer (clockIntervalMs);

        if (onTimelineUpdate)
            onTimelineUpdate (currentPosition);

        // The playlist has the last word on where playback starts: its position replaces the bar's
        // before the state change is reported. Without a workspace or a playlist the bar's own
        // position stands.
        if (auto* w = workspace())
            if (auto* playlist = w->getPlaylistComponent())
                currentPosition = playlist->getCurrentTimelinePosition();

        restartClock();

        if (onPlaybackStateChanged)
            onPlaybackStateChanged (true, currentPosition);
    }
    else if (button == &pauseButton)
    {
        // The position is kept, so the stop button stays enabled unless playback is still at 0.
        isPlaying = false;
        showPlaying (false);
        updateStopButtonFromPosition();
        stopTimer();

        if (onTimelineUpdate)
            onTimelineUpdate (currentPosition);

        if (onPlaybackStateChanged)
            onPlaybackStateChanged (false, currentPosition);
    }
    else if (button == &stopButton)
    {
        // Same order as reset: state first, then the timeline, the labels and finally
        // onStopPlayback.
        stopTimer();
        isPlaying = false;
        currentPosition = 0.0;
        restartClock();
        setStopButtonEnabled (false);
        showPlaying (false);

        if (onTimelineUpdate)
            onTimelineUpdate (0.0);

        refreshDisplays();

        if (onStopPlayback)
            onStopPlayback();
    }
    else if (button == &recordButton)
    {
        isRecording = ! isRecording;
    }
    else if (button == &rewindButton)
    {
        // One bar back but never below 0, so 0.4 becomes 0. A running transport keeps playing from
        // the new place.
        currentPosition = juce::jmax (0.0, currentPosition - 1.0);
        restartClock();
        updateStopButtonFromPosition();

        if (onTimelineUpdate)
            onTimelineUpdate (currentPosition);
    }
    else if (button == &fastForwardButton)
    {
        // One bar ahead but never past the loop end: with the default of 100, 99.5 becomes 100.
        currentPosition = juce::jmin (currentPosition + 1.0, loopEndTime);
        restartClock();
        updateStopButtonFromPosition();

        if (onTimelineUpdate)
            onTimelineUpdate (currentPosition);
    }
    else if (button == &loopButton)
    {
        isLooping = ! isLooping;
    }
    else if (button == &metronomeButton)
    {
        metronomeEnabled = ! metronomeEnabled;
    }
    else if (button == &chatButton)
    {
        if (auto* w = workspace())
            w->toggleChatPanel();
    }
    else if (button == &collaboratorButton)
    {
        if (auto* w = workspace())
            w->toggleCollaboratorPanel();
    }
    else if (button == &pianoButton)
    {
        if (auto* w = workspace())
            w->showPianoRollWindow ({});
    }
}

//======================================================================================================
void TopBar::labelTextChanged (juce::Label* label)
{
    // Runs when the user edits the label in place. The code here sets the label's text without
    // notifications, so a tempo change does not reopen the editor.
    if (label != &tempoValueLabel)
        return;

    tempoEditor.setText (tempoValueLabel.getText(), false);
    // The editor has to be visible before it can take the keyboard focus, and the label is hidden
    // only once the editor is in place.
    tempoEditor.setVisible (true);
    tempoEditor.toFront (false);
    tempoEditor.grabKeyboardFocus();
    tempoEditor.selectAll();
    tempoValueLabel.setVisible (false);
}

void TopBar::commitTempoChange()
{
    const auto text = tempoEditor.getText();
    auto newBpm = text.getIntValue();
    juce::Logger::writeToLog ("TopBar::commitTempoChange - text='" + text + "', parsed newBpm=" + juce::String (newBpm)
                              + ", currentBpm=" + juce::String (currentBpm));

    // An invalid entry becomes the current tempo, so the setTempo call below changes nothing and
    // only the swap back to the label remains.
    if (newBpm < minimumBpm || newBpm > maximumBpm)
    {
        juce::Logger::writeToLog ("TopBar::commitTempoChange - Invalid tempo, reverting to " + juce::String (currentBpm));
        tempoEditor.setText (juce::String (currentBpm), false);
        newBpm = currentBpm;
    }

    setTempo (newBpm, true);
    tempoEditor.setVisible (false);
    tempoValueLabel.setVisible (true);
}

void TopBar::cancelTempoChange()
{
    tempoEditor.setVisible (false);
    tempoValueLabel.setVisible (true);
}

// With broadcast the change counts as the user's: it becomes the map's default and is reported.
// Without it only the bar and the playback manager change.
void TopBar::setTempo (int bpm, bool broadcast)
{
    juce::Logger::writeToLog ("TopBar::setTempo CALLED - bpm=" + juce::String (bpm) + ", currentBpm=" + juce::String (currentBpm)
                              + ", broadcast=" + (broadcast ? "true" : "false"));

    // Clamps both ends, so 500 becomes 300 and 12 becomes 30.
    bpm = juce::jmin (bpm, maximumBpm);

    if (bpm <= minimumBpm)
        bpm = minimumBpm;

    // This also ends feedback loops: currentBpm is stored before anyone is told, so a handler that
    // sends the same tempo back stops here.
    if (bpm == currentBpm)
    {
        juce::Logger::writeToLog ("TopBar::setTempo - EARLY RETURN: bpm equals currentBpm");
        return;
    }

    currentBpm = bpm;
    tempoValueLabel.setText (juce::String (bpm), juce::dontSendNotification);
    tempoEditor.setText (juce::String (bpm), false);

    if (audioPlaybackManager != nullptr)
    {
        juce::Logger::writeToLog ("TopBar::setTempo - calling audioPlaybackManager->setBpm(" + juce::String (bpm) + ")");
        audioPlaybackManager->setBpm (bpm);
    }
    else
    {
        juce::Logger::writeToLog ("TopBar::setTempo - audioPlaybackManager is NULL!");
    }

    if (broadcast)
    {
        // The map is updated before the report, so a handler that reads the map finds the new
        // default.
        setTempoMapDefault (bpm);

        if (onTempoChanged)
            onTempoChanged (bpm);
    }

    juce::Logger::writeToLog ("TEMPO: Changed to " + juce::String (bpm) + " BPM" + (broadcast ? " (broadcast)" : " (remote)"));
}

//======================================================================================================
void TopBar::updateTimeDisplay()
{
    if (currentPosition < 0.0)
    {
        timeLabel.setText ("0.0", juce::dontSendNotification);
        return;
    }

    // Bars are shown from 1 and sixteenths from 0: position 2.75 gives whole 2 and sixteenth 12,
    // shown as "3.12", followed by "(5.5s)" when there is no map.
    const auto whole = (int) currentPosition;
    const auto sixteenth = juce::jlimit (0, 15, (int) ((currentPosition - whole) * 16.0));
    timeLabel.setText (juce::String (whole + 1) + "." + juce::String (sixteenth) + " (" + juce::String (secondsAtPosition(), 1) + "s)",
                       juce::dontSendNotification);
}

double TopBar::secondsAtPosition() const
{
    // Without a map, the default one: 2 s per 4/4 bar at 120 BPM. The map bounds the bars it converts.
    if (tempoMap == nullptr)
        return currentPosition * secondsPerBarWithoutMap;

    return tempoMap->ticksToSeconds (tempoMap->barsToTicks (currentPosition));
}

void TopBar::updateMusicalParameters()
{
    const auto whole = (juce::int64) currentPosition;
    // Padded to three digits, so bar 3 reads "003"; from bar 1000 on the number simply grows
    // wider.
    barValueLabel.setText (juce::String (whole + 1).paddedLeft ('0', 3), juce::dontSendNotification);

    const auto sixteenth = (int) ((currentPosition - (double) whole) * 16.0);
    // Four sixteenths make a beat: 2.75 gives sixteenth 12 and beat 4. Integer division rounds
    // towards zero, so -3 to -1 already give beat 1; from -4 down the result would fall below 1,
    // hence the separate case.
    const auto beat = sixteenth < -3 ? 1 : juce::jmin (sixteenth / 4, 3) + 1;
    beatValueLabel.setText (juce::String (beat), juce::dontSendNotification);

    applyTempoFollowing();
}

void TopBar::applyTempoFollowing()
{
    // The follower's changes are not broadcast. Otherwise passing a tempo event would overwrite
    // the map's default tempo and be reported as a local change.
    tempoFollower.follow (tempoMap, audioPlaybackManager, currentBpm, [this] (int bpm) { setTempo (bpm, false); });
}

void TopBar::setTempoMapDefault (int bpm)
{
    if (tempoMap == nullptr)
        return;

    tempoMap->setDefaultTempo (bpm);
    juce::Logger::writeToLog ("TopBar::setTempo - updated tempoMap default tempo to " + juce::String (bpm));
}

//======================================================================================================
void TopBar::setEditingLockState (bool locked, const juce::String&)
{
    // A second lock changes nothing, but an unlock is applied every time. Locking only disables
    // the buttons; a running transport keeps its timer.
    if (locked && editingLocked)
        return;

    editingLocked = locked;

    // The chat and collaborator buttons are left out, so they stay usable during a lock.
    for (auto* button : std::initializer_list<juce::Button*> { &playButton, &pauseButton, &stopButton, &recordButton, &rewindButton,
                                                               &fastForwardButton, &loopButton, &metronomeButton, &micButton })
        button->setEnabled (! locked);

    // The loop has just enabled the stop button whatever the position, so its colour is set to
    // match.
    if (! locked)
        stopButton.setColours (enabledColour, enabledColour, enabledColour);
}

void TopBar::setCurrentUserRole (UserRole role)
{
    // The badge gets the pointer given to the constructor, so this works even before the bar has a
    // parent.
    roleBadge.setRole (role, mainComponent);
}

void TopBar::clearRoleBadge()
{
    roleBadge.clear();
}

void TopBar::updatePermissionStatus()
{
    roleBadge.update (mainComponent);
}

//======================================================================================================
void TopBar::setChatNotificationCount (int count)
{
    // Zero and negative counts both hide the badge and empty its text, which
    // incrementChatNotification later reads as 0.
    if (count <= 0)
    {
        chatNotificationBadge.setText ({}, juce::dontSendNotification);
        chatNotificationBadge.setVisible (false);
        repaint();
        return;
    }

    chatNotificationBadge.setText (count >= 100 ? juce::String ("99+") : juce::String (count), juce::dontSendNotification);
    chatNotificationBadge.setVisible (true);
    chatNotificationBadge.toFront (false);
    repaint();
}

void TopBar::incrementChatNotification()
{
    // The badge's text is the only store of the count. Empty text parses as 0 and gives 1, "7"
    // gives 8, and "99+" parses as 99, gives 100 and shows as "99+" again.
    const auto current = chatNotificationBadge.getText().getIntValue();
    setChatNotificationCount (current <= 0 ? 1 : current + 1);
}

void TopBar::clearChatNotification()
{
    chatNotificationBadge.setText ({}, juce::dontSendNotification);
    chatNotificationBadge.setVisible (false);
    repaint();
}

void TopBar::selectFriendById (const juce::String& id)
{
    if (id.isNotEmpty())
        selectedFriendId.clear();
}

//======================================================================================================
void TopBar::refreshFeedbackLink()
{
    feedbackLink.refresh();
}

bool TopBar::openInBrowser (const juce::String& address)
{
    return feedbackLink.openInBrowser (address);
}

void TopBar::mouseUp (const juce::MouseEvent& e)
{
    // A click elsewhere on the bar also ends up here and must not open the feedback link.
    if (e.originalComponent != &feedbackLink.getLabel())
        return;

    feedbackLink.clicked();
}
