#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A 24 by 24 round badge with a user's initials on a colour derived from the name (or, while no
    name is set, from the id). */
class UserAvatar : public juce::Component
{
public:
    static constexpr int defaultSize = 24;

    UserAvatar();
    ~UserAvatar() override;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;

    /** Recolours from the name. */
    void setUsername (const juce::String& name);
    /** Recolours from the id only while no name is set. */
    void setUserId (const juce::String& id);

    juce::String getUsername() const { return username; }
    juce::String getUserId() const { return userId; }
    juce::Colour getAvatarColour() const { return avatarColour; }

    /** h = h * 31 + code point (mod 2^32); the three low bytes as RGB, each at least 100. */
    static juce::Colour generateColourFromString (const juce::String& text);
    /** "?" for an empty text; first letters of the first and last word, or the first two letters. */
    static juce::String getInitials (const juce::String& name);

    std::function<void()> onClick;

private:
    juce::String username, userId;
    juce::Colour avatarColour { juce::Colours::grey };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserAvatar)
};
