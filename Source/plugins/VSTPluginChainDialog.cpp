#include "VSTPluginChainDialog.h"

namespace lumivard
{
VSTPluginChainDialog::VSTPluginChainDialog (int track, VSTIntegrationManager* integrationManager, double, int)
    : trackIndex (track), manager (integrationManager)
{
    titleLabel.setText ("VST3 Plugin Chain - Track " + juce::String (track + 1), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    messageLabel.setText ("No VST3 plug-ins can be hosted in this build.", juce::dontSendNotification);
    connectionLabel.setText ("Offline", juce::dontSendNotification);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &messageLabel, &connectionLabel, &closeButton })
        addAndMakeVisible (c);

    setSize (1400, 450);
}

VSTPluginChainDialog::~VSTPluginChainDialog()
{
    stopTimer();
}

void VSTPluginChainDialog::timerCallback()
{
    const auto connected = isSocketConnected && isSocketConnected();
    connectionLabel.setText (connected ? "Connected" : "Offline", juce::dontSendNotification);
}

void VSTPluginChainDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

void VSTPluginChainDialog::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto top = area.removeFromTop (30);
    connectionLabel.setBounds (top.removeFromRight (120));
    titleLabel.setBounds (top);
    closeButton.setBounds (area.removeFromBottom (30).removeFromRight (100));
    messageLabel.setBounds (area);
}
} // namespace lumivard
