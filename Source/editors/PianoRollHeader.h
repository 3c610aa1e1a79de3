#pragma once

#include "PianoRollEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip above the piano roll: Play/Pause and Stop of the preview, the title and the
    elapsed preview time. */
class PianoRollHeader : public juce::Component
{
public:
    PianoRollHeader();
    ~PianoRollHeader() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void setPlaybackState (PianoRollEditorComponent::PlaybackState state);
    void updateTimeDisplay (double seconds);

    juce::TextButton& getPlayPauseButton() { return playPauseButton; }
    juce::TextButton& getStopButton() { return stopButton; }
    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getTimeLabel() { return timeLabel; }

    std::function<void()> onPlayPauseButtonClicked = [] {};
    std::function<void()> onStopButtonClicked = [] {};

private:
    juce::TextButton playPauseButton { "Play" };
    juce::TextButton stopButton { "Stop" };
    juce::Label titleLabel;
    juce::Label timeLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollHeader)
};
