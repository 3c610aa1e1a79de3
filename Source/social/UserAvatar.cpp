#include "UserAvatar.h"

UserAvatar::UserAvatar()
{
    setSize (defaultSize, defaultSize);
}

UserAvatar::~UserAvatar() = default;

juce::String UserAvatar::initialsOf (const juce::String& name)
{
    const auto words = juce::StringArray::fromTokens (name.trim(), " _-.", "");
    juce::String initials;

    for (const auto& word : words)
    {
        if (word.isNotEmpty())
            initials += word.substring (0, 1);

        if (initials.length() == 2)
            break;
    }

    return initials.toUpperCase();
}

juce::Colour UserAvatar::colourFor (const juce::String& text)
{
    const auto hash = (juce::uint32) text.hashCode();
    return juce::Colour::fromHSV ((float) (hash % 360) / 360.0f, 0.6f, 0.8f, 1.0f);
}

void UserAvatar::updateColour()
{
    if (username.isNotEmpty())
        colour = colourFor (username);
    else if (userId.isNotEmpty())
        colour = colourFor (userId);
    else
        colour = juce::Colours::grey;
}

void UserAvatar::setUsername (const juce::String& name)
{
    username = name;
    updateColour();
    repaint();
}

void UserAvatar::setUserId (const juce::String& id)
{
    userId = id;
    updateColour();
    repaint();
}

void UserAvatar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (colour);
    g.fillEllipse (bounds);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawEllipse (bounds, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (bounds.getHeight() * 0.45f, juce::Font::bold));
    g.drawText (initialsOf (username), getLocalBounds(), juce::Justification::centred, false);
}

void UserAvatar::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
