#pragma once

#include "PianoRollEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip above the piano roll: Play/Pause and Stop of the preview, the title, the elapsed
    preview time and, while editing is locked, why. */
class PianoRollHeader : public juce::Component
{
public:
    PianoRollHeader();
    ~PianoRollHeader() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void setPlaybackState (PianoRollEditorComponent::PlaybackState state);
    void updateTimeDisplay (double seconds);

    /** Why the notes cannot be edited, shown until it is cleared (empty: editing is open). */
    void setLockNotice (const juce::String& text);

    juce::TextButton& getPlayPauseButton() { return playPauseButton; }
    juce::TextButton& getStopButton() { return stopButton; }
    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getTimeLabel() { return timeLabel; }
    juce::Label& getLockLabel() { return lockLabel; }

    std::function<void()> onPlayPauseButtonClicked = [] {};
    std::function<void()> onStopButtonClicked = [] {};

private:
    juce::TextButton playPauseButton { "Play" };
    juce::TextButton stopButton { "Stop" };
    juce::Label titleLabel;
    juce::Label timeLabel;
    juce::Label lockLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollHeader)
};
