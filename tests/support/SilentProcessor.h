#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumivard::test
{

/** A processor that does nothing, standing in for a hosted plug-in in a graph. Base is
    juce::AudioProcessor or juce::AudioPluginInstance; subclasses give the name and anything else
    a test needs. */
template <typename Base>
class SilentProcessor : public Base
{
public:
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace lumivard::test
