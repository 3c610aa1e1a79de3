#pragma once

#include "core/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The open server project's members and their roles. */
class PermissionsManagementComponent : public juce::Component
{
public:
    PermissionsManagementComponent (const juce::String& token, const juce::String& userId, const juce::String& projectId = {})
        : authToken (token), currentUserId (userId), currentProjectId (projectId)
    {
        setSize (700, 500);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::panelBackground);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("Project Permissions", getLocalBounds().removeFromTop (48), juce::Justification::centred);
    }

    juce::String authToken, currentUserId, currentProjectId;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PermissionsManagementComponent)
};
