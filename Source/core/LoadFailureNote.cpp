/*
 * Shows a failure message beside a Retry button and sizes itself to the wrapped text. A new text
 * or a new area leads to fitToArea, which takes its height from getPreferredHeight; that
 * measurement and resized must agree on the padding and button width. Visibility is the only
 * record of whether a failure is showing.
 */
#include "LoadFailureNote.h"

#include "Palette.h"

namespace
{
constexpr int padding = 6;
constexpr int buttonWidth = 70;
constexpr int buttonHeight = 24;
constexpr float fontHeight = 13.0f;
} // namespace

LoadFailureNote::LoadFailureNote()
{
    message.setFont (juce::Font (fontHeight));
    message.setColour (juce::Label::textColourId, Palette::text);
    message.setJustificationType (juce::Justification::centredLeft);
    // Stops the label from squeezing its text, which would no longer match the width measured in
    // getPreferredHeight.
    message.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (message);
    addAndMakeVisible (retryButton);
    retryButton.onClick = [this] {
        // Hidden first, so that a retry that fails at once can show the note again from within
        // onRetry.
        clear();

        if (onRetry)
            onRetry();
    };
    // The note's own surface lets clicks through; its children still receive them.
    setInterceptsMouseClicks (false, true);
}

juce::String LoadFailureNote::failureText (const juce::String& what, const lumivard::net::HttpResponse& response)
{
    const auto why = lumivard::net::describeFailure (response);
    return what + " could not be loaded." + (why.isNotEmpty() ? " " + why : juce::String());
}

void LoadFailureNote::showFailure (const juce::String& what, const lumivard::net::HttpResponse& response)
{
    showText (failureText (what, response));
}

void LoadFailureNote::showText (const juce::String& text)
{
    message.setText (text, juce::dontSendNotification);
    // Must follow setText, since the height is measured from the label's text.
    fitToArea();
    setVisible (true);
    toFront (false);
}

void LoadFailureNote::placeAtTopOf (juce::Rectangle<int> newArea)
{
    area = newArea;
    fitToArea();
}

void LoadFailureNote::fitToArea()
{
    // Without an area the bounds are left as they are.
    if (! area.isEmpty())
        setBounds (area.withHeight (getPreferredHeight (area.getWidth())));
}

void LoadFailureNote::clear()
{
    message.setText ({}, juce::dontSendNotification);
    setVisible (false);
}

int LoadFailureNote::getPreferredHeight (int width) const
{
    // Three paddings: left edge, right edge and the gap before the button. A width of 300 leaves
    // 212 for the text; the result is never below 24 + 12 = 36 high.
    const auto textWidth = juce::jmax (40, width - buttonWidth - 3 * padding);
    juce::AttributedString text;
    text.append (message.getText(), juce::Font (fontHeight));
    juce::TextLayout layout;
    layout.createLayout (text, (float) textWidth);
    return juce::jmax (buttonHeight, (int) std::ceil (layout.getHeight())) + 2 * padding;
}

void LoadFailureNote::paint (juce::Graphics& g)
{
    g.setColour (Palette::panelBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (Palette::signalRed);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
}

void LoadFailureNote::resized()
{
    auto inside = getLocalBounds().reduced (padding);
    retryButton.setBounds (inside.removeFromRight (buttonWidth).withSizeKeepingCentre (buttonWidth, buttonHeight));
    inside.removeFromRight (padding);
    message.setBounds (inside);
}
