/*
 * Holds one effect and guards each call to it, so an empty or unprepared holder can sit in a chain
 * without doing anything. The initialized flag follows the effect's own answer to initialize() and
 * decides whether audio reaches it. Loading, unloading and destruction share unloadPlugin(), so an
 * effect is shut down before it is deleted.
 */
#include "PluginSandbox.h"

PluginSandbox::PluginSandbox() = default;

PluginSandbox::~PluginSandbox()
{
    unloadPlugin();
}

bool PluginSandbox::loadPlugin (std::unique_ptr<PluginInterface> newEffect)
{
    if (newEffect == nullptr)
        return false;

    unloadPlugin();
    effect = std::move (newEffect);

    // unloadPlugin() has just cleared the flag, so it stays false when this is skipped. A refusal
    // by the effect shows in isInitialized(), not in the return value.
    if (sampleRate > 0.0 && blockSize > 0)
        initialized = effect->initialize (sampleRate, blockSize);

    return true;
}

void PluginSandbox::unloadPlugin()
{
    if (effect != nullptr)
    {
        effect->shutdown();
        effect.reset();
    }

    initialized = false;
}

bool PluginSandbox::initializePlugin (double newSampleRate, int newBlockSize)
{
    if (effect == nullptr)
        return false;

    // Both values are kept even if the effect then fails to prepare, and the next loadPlugin()
    // uses them.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    initialized = effect->initialize (sampleRate, blockSize);
    return initialized;
}

void PluginSandbox::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (effect != nullptr && initialized)
        effect->processBlock (buffer, midi);
}

void PluginSandbox::reset()
{
    if (effect != nullptr)
        effect->reset();
}

juce::var PluginSandbox::getPluginState() const
{
    return effect != nullptr ? effect->getState() : juce::var();
}

void PluginSandbox::setPluginState (const juce::var& state)
{
    if (effect != nullptr)
        effect->setState (state);
}

juce::String PluginSandbox::getPluginName() const
{
    return effect != nullptr ? effect->getName() : juce::String();
}
