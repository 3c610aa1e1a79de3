#pragma once

#include "core/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The friend requests sent to and by the user. */
class FriendRequestComponent : public juce::Component
{
public:
    FriendRequestComponent (const juce::String& token, const juce::String& userId, const juce::String& projectId = {})
        : authToken (token), currentUserId (userId), currentProjectId (projectId)
    {
        setSize (600, 500);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::panelBackground);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("Friend Requests", getLocalBounds().removeFromTop (48), juce::Justification::centred);
    }

    juce::String authToken, currentUserId, currentProjectId;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendRequestComponent)
};
