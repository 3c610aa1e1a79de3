#pragma once

#include "core/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Finds a user and sends a friend request. */
class FriendAdd : public juce::Component
{
public:
    FriendAdd (const juce::String& token, const juce::String& userId, const juce::String& projectId = {})
        : authToken (token), currentUserId (userId), currentProjectId (projectId)
    {
        setSize (400, 350);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::panelBackground);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("Add Friend", getLocalBounds().removeFromTop (48), juce::Justification::centred);
    }

    juce::String authToken, currentUserId, currentProjectId;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendAdd)
};
