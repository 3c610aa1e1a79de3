#pragma once

#include "PluginInterface.h"

#include <functional>
#include <map>
#include <memory>

/** The registry of the built-in effects: name → factory, with the rate and block size with which
    new instances are prepared. Message thread (and the device's prepare call). */
class PluginManager
{
public:
    using Factory = std::function<std::unique_ptr<PluginInterface>()>;

    struct PluginInfo
    {
        juce::String name, manufacturer, version, category;
    };

    PluginManager();
    ~PluginManager();

    void registerBuiltinPlugin (const juce::String& name, Factory factory);

    /** Stores both values; a value ≤ 0 turns the preparation of new instances off. */
    void initialize (double sampleRate, int blockSize);

    /** A new instance (prepared at the registry's rate and block size when both are positive), or
        null for a name that is not registered (the lookup is exact and case-sensitive). */
    std::unique_ptr<PluginInterface> createPlugin (const juce::String& name) const;

    juce::StringArray getAvailablePlugins() const;
    juce::StringArray getPluginsByCategory (const juce::String& category) const;
    PluginInfo getPluginInfo (const juce::String& name) const;

    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

private:
    void registerBuiltinPlugins();

    std::map<juce::String, Factory> registry;
    double sampleRate = 44100.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginManager)
};
