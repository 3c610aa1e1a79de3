/*
 * Shows the title, the transport buttons, the lock notice and the time in one strip. It keeps no
 * playback state of its own: clicks leave through two callbacks, and the owner passes the state,
 * the time and the lock text back in, which changes only what is displayed.
 */
#include "PianoRollHeader.h"

#include "core/Palette.h"

namespace
{
void styleButton (juce::TextButton& button, juce::Colour off, juce::Colour on)
{
    button.setColour (juce::TextButton::buttonColourId, off);
    button.setColour (juce::TextButton::buttonOnColourId, on);
    button.setColour (juce::TextButton::textColourOffId, Palette::text);
    button.setColour (juce::TextButton::textColourOnId, Palette::text);
}
} // namespace

PianoRollHeader::PianoRollHeader()
{
    styleButton (playPauseButton, Palette::transportPlay.darker (0.2f), Palette::transportPlay);
    styleButton (stopButton, Palette::transportStop.darker (0.2f), Palette::transportStop);
    // A click only reports to the owner. The button's text and colour change when
    // setPlaybackState() is called, so they show the real state and not the one hoped for.
    playPauseButton.onClick = [this] {
        if (onPlayPauseButtonClicked)
            onPlayPauseButtonClicked();
    };
    stopButton.onClick = [this] {
        if (onStopButtonClicked)
            onStopButtonClicked();
    };

    titleLabel.setText ("Piano Roll Editor", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, Palette::text);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    timeLabel.setText ("Time: 0.0s", juce::dontSendNotification);
    timeLabel.setColour (juce::Label::textColourId, Palette::lightText);
    timeLabel.setJustificationType (juce::Justification::centredRight);

    lockLabel.setColour (juce::Label::textColourId, Palette::text);
    lockLabel.setJustificationType (juce::Justification::centredLeft);
    lockLabel.setFont (juce::Font (13.0f));
    lockLabel.setMinimumHorizontalScale (1.0f); // a long reason takes a second line, never a squeezed font

    addAndMakeVisible (playPauseButton);
    addAndMakeVisible (stopButton);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (timeLabel);
    // Starts hidden and takes no clicks or drawing until setLockNotice() gets a text.
    addChildComponent (lockLabel);
}

PianoRollHeader::~PianoRollHeader() = default;

// Stopped and paused both read "Play", since a click then starts or resumes the preview; only the
// colour tells them apart.
void PianoRollHeader::setPlaybackState (PianoRollEditorComponent::PlaybackState state)
{
    switch (state)
    {
        case PianoRollEditorComponent::PlaybackStopped:
            playPauseButton.setButtonText ("Play");
            playPauseButton.setColour (juce::TextButton::buttonColourId, Palette::transportPlay.darker (0.2f));
            break;
        case PianoRollEditorComponent::PlaybackPlaying:
            playPauseButton.setButtonText ("Pause");
            playPauseButton.setColour (juce::TextButton::buttonColourId, Palette::transportPause.darker (0.2f));
            break;
        case PianoRollEditorComponent::PlaybackPaused:
            playPauseButton.setButtonText ("Play");
            playPauseButton.setColour (juce::TextButton::buttonColourId, Palette::transportPaused.darker (0.2f));
            break;
        // An unknown value leaves the button as it was.
        default:
            break;
    }
}

void PianoRollHeader::updateTimeDisplay (double seconds)
{
    // Shows one decimal, so 12.34 reads "Time: 12.3s".
    timeLabel.setText ("Time: " + juce::String (seconds, 1) + "s", juce::dontSendNotification);
}

void PianoRollHeader::setLockNotice (const juce::String& text)
{
    lockLabel.setText (text, juce::dontSendNotification);
    // The tooltip repeats the reason for when the label is too small to show it whole.
    lockLabel.setTooltip (text);
    // An empty text is how the owner removes the notice.
    lockLabel.setVisible (text.isNotEmpty());
}

void PianoRollHeader::paint (juce::Graphics& g)
{
    const auto height = (float) getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (Palette::editorCanvas.darker (0.2f), 0.0f,
                                                       Palette::editorCanvas.darker (0.4f), height));
    g.fillAll();
    g.setColour (Palette::lightText.withAlpha (0.3f));
    g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());
    g.setColour (Palette::overlay.withAlpha (0.1f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
}

void PianoRollHeader::resized()
{
    // The order decides who gets the space: title, time, buttons, and the lock notice takes what
    // is left. A header 600 wide has 580 inside the margins; less 150, 100 and 150, that leaves
    // 180 for the notice. The jmin calls keep each slice within the remaining width.
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromLeft (juce::jmin (150, area.getWidth())));
    timeLabel.setBounds (area.removeFromRight (juce::jmin (100, area.getWidth())));

    const auto buttonArea = area.removeFromLeft (juce::jmin (150, area.getWidth()));
    // Centres a fixed 120 by 30 box in the button slice: with the full 150 pixels, 15 stay free on
    // each side.
    const juce::Rectangle<int> box (buttonArea.getX() + (buttonArea.getWidth() - 120) / 2,
                                    buttonArea.getY() + (buttonArea.getHeight() - 30) / 2,
                                    120,
                                    30);
    // Two buttons of 56 at offsets 2 and 62 leave a gap of 4 between them and a margin of 2 at
    // both ends of the 120 pixels.
    playPauseButton.setBounds (box.getX() + 2, box.getY() + 2, 56, 26);
    stopButton.setBounds (box.getX() + 62, box.getY() + 2, 56, 26);
    lockLabel.setBounds (area);
}
