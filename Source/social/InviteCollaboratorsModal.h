#pragma once

#include "core/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Invites a user to the open server project with a role. */
class InviteCollaboratorsModal : public juce::Component
{
public:
    InviteCollaboratorsModal (const juce::String& token, const juce::String& userId, const juce::String& projectId = {})
        : authToken (token), currentUserId (userId), currentProjectId (projectId)
    {
        setSize (500, 600);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::panelBackground);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("Invite Collaborator", getLocalBounds().removeFromTop (48), juce::Justification::centred);
    }

    juce::String authToken, currentUserId, currentProjectId;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InviteCollaboratorsModal)
};
