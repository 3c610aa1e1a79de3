/*
 * Maps effect names to factories and makes a fresh instance on each request, so callers own what
 * they get and the registry keeps no effect alive. The constructor fills the map with the built-in
 * effects; the stored rate and block size affect only instances made afterwards through
 * createPlugin(). The category and info queries also work by building short-lived instances and
 * asking them.
 */
#include "PluginManager.h"

#include "CompressorPlugin.h"
#include "DelayPlugin.h"
#include "GainPlugin.h"
#include "LowPassFilterPlugin.h"
#include "ReverbPlugin.h"

PluginManager::PluginManager()
{
    registerBuiltinPlugins();
}

PluginManager::~PluginManager() = default;

void PluginManager::registerBuiltinPlugins()
{
    registerBuiltinPlugin ("Gain", [] { return std::make_unique<GainPlugin>(); });
    registerBuiltinPlugin ("Low Pass Filter", [] { return std::make_unique<LowPassFilterPlugin>(); });
    registerBuiltinPlugin ("Delay", [] { return std::make_unique<DelayPlugin>(); });
    registerBuiltinPlugin ("Reverb", [] { return std::make_unique<ReverbPlugin>(); });
    registerBuiltinPlugin ("Compressor", [] { return std::make_unique<CompressorPlugin>(); });
}

void PluginManager::registerBuiltinPlugin (const juce::String& name, Factory factory)
{
    // Registering a name a second time replaces its factory.
    registry[name] = std::move (factory);
}

void PluginManager::initialize (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}

std::unique_ptr<PluginInterface> PluginManager::createPlugin (const juce::String& name) const
{
    const auto found = registry.find (name);

    // The second test catches an empty std::function, which would throw when called.
    if (found == registry.end() || ! found->second)
        return nullptr;

    auto instance = found->second();

    if (instance != nullptr && sampleRate > 0.0 && blockSize > 0)
        instance->initialize (sampleRate, blockSize);

    return instance;
}

juce::StringArray PluginManager::getAvailablePlugins() const
{
    juce::StringArray names;

    // The map is sorted by name, so the built-ins come out as Compressor, Delay, Gain, Low Pass
    // Filter, Reverb, not in registration order.
    for (auto& entry : registry)
        names.add (entry.first);

    return names;
}

juce::StringArray PluginManager::getPluginsByCategory (const juce::String& category) const
{
    juce::StringArray names;

    // Calls the factory directly instead of createPlugin(), so the instance is built but not
    // prepared just to read its category.
    for (auto& entry : registry)
        if (auto instance = entry.second ? entry.second() : nullptr; instance != nullptr && instance->getCategory() == category)
            names.add (entry.first);

    return names;
}

PluginManager::PluginInfo PluginManager::getPluginInfo (const juce::String& name) const
{
    // Builds, and usually prepares, a whole effect to read four strings. An unknown name gives an
    // info with empty fields, which callers can detect by its name.
    auto instance = createPlugin (name);

    if (instance == nullptr)
        return {};

    return { instance->getName(), instance->getManufacturer(), instance->getVersion(), instance->getCategory() };
}
