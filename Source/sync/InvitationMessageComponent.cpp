/*
 * Draws one attributed text wrapped to the component's current width; the layout is built anew in
 * each paint, so no cached layout can go stale.
 */
#include "InvitationMessageComponent.h"

InvitationMessageComponent::InvitationMessageComponent (juce::AttributedString textToShow)
    : text (std::move (textToShow))
{
}

InvitationMessageComponent::~InvitationMessageComponent() = default;

void InvitationMessageComponent::paint (juce::Graphics& g)
{
    juce::TextLayout layout;
    layout.createLayout (text, static_cast<float> (getWidth()));
    layout.draw (g, getLocalBounds().toFloat());
}
