#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small round avatar with a user's initials, coloured from a hash of the name (or, without a
    name, of the id). */
class UserAvatar : public juce::Component
{
public:
    static constexpr int defaultSize = 24;

    UserAvatar();
    ~UserAvatar() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void setUsername (const juce::String& name);
    void setUserId (const juce::String& id);

    juce::String getUsername() const { return username; }
    juce::String getUserId() const { return userId; }
    juce::Colour getAvatarColour() const { return colour; }

    /** Up to two initials of the name, upper case. */
    static juce::String initialsOf (const juce::String& name);
    static juce::Colour colourFor (const juce::String& text);

    std::function<void()> onClick;

private:
    void updateColour();

    juce::String username, userId;
    juce::Colour colour { juce::Colours::grey };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserAvatar)
};
