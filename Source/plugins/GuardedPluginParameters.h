#pragma once

#include "PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace lumivard
{
/** A hosted plug-in's parameters as a processor of their own, for the generic editor shown when
    the plug-in's own editor cannot be opened. The generic editor writes a value straight into a
    parameter, and JUCE's VST3 host passes it on to the plug-in's controller at once; here every
    write, gesture and text lookup goes to the plug-in behind the slot's guard instead, so that a
    plug-in that throws while it takes a value fails that call (noted in the slot's health, which
    the user is told about), never the app. Values the plug-in or a collaborator set reach the
    editor as they would from the plug-in's own parameters.

    Message thread, except that a value may come back from the plug-in on any thread. It must be
    destroyed before the plug-in (and after the editor shown for it). */
class GuardedPluginParameters : public juce::AudioProcessor
{
public:
    GuardedPluginParameters (juce::AudioProcessor& plugin, std::shared_ptr<SlotHealth> slotHealth);
    ~GuardedPluginParameters() override;

    juce::AudioProcessor& getPlugin() const noexcept { return plugin; }

    const juce::String getName() const override;
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    class Parameter;

    juce::AudioProcessor& plugin;
    juce::String pluginName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedPluginParameters)
};
} // namespace lumivard
