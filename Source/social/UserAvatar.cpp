/*
 * Draws a round badge whose colour and initials both come from one text: the name, or the id while
 * the name is empty. The setters store the text, derive the colour and ask for a repaint, and
 * paint works out the initials from what is stored at that moment.
 */
#include "UserAvatar.h"

UserAvatar::UserAvatar()
{
    setSize (defaultSize, defaultSize);
}

UserAvatar::~UserAvatar() = default;

juce::Colour UserAvatar::generateColourFromString (const juce::String& text)
{
    static constexpr juce::uint8 minimumChannel = 100;
    juce::uint32 h = 0;

    // The unsigned sum wraps on long texts. For "abc" h ends as 96354 (hex 17862); its low bytes
    // 1, 120 and 98 give the colour (100, 120, 100) once the minimum of 100 is applied.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 31u + (juce::uint32) *p;

    auto channel = [] (juce::uint32 value) { return (juce::uint8) juce::jmax ((juce::uint32) minimumChannel, value & 0xffu); };
    return juce::Colour (channel (h >> 16), channel (h >> 8), channel (h));
}

juce::String UserAvatar::getInitials (const juce::String& name)
{
    if (name.isEmpty())
        return "?";

    juce::StringArray words;
    words.addTokens (name, " ", "");

    if (words.size() >= 2)
        return words[0].substring (0, 1).toUpperCase() + words[words.size() - 1].substring (0, 1).toUpperCase();

    // A name that is not empty yields at least one token, so words[0] exists here.
    const auto& word = words[0];
    return word.substring (0, 1).toUpperCase() + (word.length() >= 2 ? word.substring (1, 2).toUpperCase() : juce::String());
}

void UserAvatar::setUsername (const juce::String& name)
{
    username = name;
    avatarColour = generateColourFromString (name);
    repaint();
}

void UserAvatar::setUserId (const juce::String& id)
{
    userId = id;

    if (username.isEmpty())
    {
        avatarColour = generateColourFromString (id);
        repaint();
    }
}

void UserAvatar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (avatarColour);
    g.fillEllipse (bounds);
    g.setColour (avatarColour.darker (0.3f));
    g.drawEllipse (bounds, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (getInitials (username.isNotEmpty() ? username : userId), getLocalBounds(), juce::Justification::centred, true);
}

void UserAvatar::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
