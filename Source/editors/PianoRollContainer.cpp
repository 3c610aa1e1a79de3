/*
 * Puts the transport header above the note editor and connects them: the header's buttons drive
 * the editor's preview, and a timer copies the editor's state back, so a preview that ends by
 * itself also turns the button back to "Play".
 */
#include "PianoRollContainer.h"

PianoRollContainer::PianoRollContainer()
{
    addAndMakeVisible (header);
    addAndMakeVisible (editor);

    header.onPlayPauseButtonClicked = [this] {
        if (editor.playbackState == PianoRollEditorComponent::PlaybackPlaying)
            editor.pause();
        else
            editor.play();

        header.setPlaybackState (editor.playbackState);
    };
    header.onStopButtonClicked = [this] {
        editor.stop();
        header.setPlaybackState (editor.playbackState);
    };

    startTimer (refreshMs);
}

PianoRollContainer::~PianoRollContainer()
{
    stopTimer();
}

void PianoRollContainer::setEditingLocked (bool locked, const juce::String& why)
{
    editor.disableEditing (locked);
    header.setLockNotice (locked ? why : juce::String());
}

void PianoRollContainer::resized()
{
    auto area = getLocalBounds();
    header.setBounds (area.removeFromTop (juce::jmin (headerHeight, area.getHeight())));
    editor.setBounds (area);
}

void PianoRollContainer::timerCallback()
{
    // Written only while playing, because the position reads 0 in a pause; the label then keeps
    // the last time shown.
    if (editor.playbackState == PianoRollEditorComponent::PlaybackPlaying)
        header.updateTimeDisplay (editor.getCurrentPlaybackSeconds());

    header.setPlaybackState (editor.playbackState);
}
