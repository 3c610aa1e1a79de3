#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumivard
{
class VSTIntegrationManager;

/** A track's plug-in chain window. This build hosts no plug-ins, so the window says so; its
    callbacks and the connection label are those the workspace wires. */
class VSTPluginChainDialog : public juce::Component,
                             private juce::Timer
{
public:
    VSTPluginChainDialog (int trackIndex, VSTIntegrationManager* manager, double sampleRate, int blockSize);
    ~VSTPluginChainDialog() override;

    std::function<void()> onChainChanged;
    std::function<void (const juce::var& message)> onShareMessage;
    std::function<bool()> isSocketConnected;
    std::function<void()> onClose;

    using juce::Timer::startTimerHz;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getTrackIndex() const { return trackIndex; }
    juce::String getConnectionText() const { return connectionLabel.getText(); }

private:
    void timerCallback() override;

    int trackIndex;
    VSTIntegrationManager* manager;
    juce::Label titleLabel, messageLabel, connectionLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTPluginChainDialog)
};
} // namespace lumivard
