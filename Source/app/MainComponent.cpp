#include "MainComponent.h"

MainComponent::MainComponent()
{
    setSize (1280, 800);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText ("Signed in as " + currentUserId, getLocalBounds(), juce::Justification::centred);
}

void MainComponent::setToken (const juce::String& token, const juce::String& userId)
{
    authToken = token;
    currentUserId = userId;
    repaint();
}

void MainComponent::saveProject (std::function<void()> onSaved)
{
    // Nothing to write yet: the project document arrives with the workspace.
    if (onSaved)
        onSaved();
}
