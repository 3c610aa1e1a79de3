#include "ChatPanel.h"

#include "core/Palette.h"

ChatPanel::ChatPanel() = default;
ChatPanel::~ChatPanel() = default;

void ChatPanel::setAuth (const juce::String& token, const juce::String& userId)
{
    authToken = token;
    currentUserId = userId;
}

void ChatPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panelBackground);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("Chat", getLocalBounds().reduced (8).removeFromTop (30), juce::Justification::centredLeft);
}
