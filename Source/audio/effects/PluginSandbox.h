#pragma once

#include "PluginInterface.h"

#include <memory>

/** The owner of one effect instance inside a PluginChain, with whether it was prepared. */
class PluginSandbox
{
public:
    PluginSandbox();
    ~PluginSandbox();

    /** Takes the effect (shutting down and deleting the one held) and prepares it when the stored
        rate and block size are positive; false only for a null effect. */
    bool loadPlugin (std::unique_ptr<PluginInterface> effect);
    void unloadPlugin();

    /** Prepares the effect; never while a chain that holds this sandbox is being processed (use
        PluginChain::initialize, which excludes the audio thread). */
    bool initializePlugin (double sampleRate, int blockSize);

    /** Runs the effect in place when one is held and prepared; otherwise the buffer is untouched. */
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void reset();

    juce::var getPluginState() const;
    void setPluginState (const juce::var& state);
    juce::String getPluginName() const;

    PluginInterface* getPlugin() const { return effect.get(); }
    bool isInitialized() const { return initialized; }
    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

private:
    std::unique_ptr<PluginInterface> effect;
    bool initialized = false;
    double sampleRate = 44100.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSandbox)
};
