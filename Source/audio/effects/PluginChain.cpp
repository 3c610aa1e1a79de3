#include "PluginChain.h"

#include "PluginManager.h"

namespace
{
/** Destroys sandboxes last first, as the chain's order of destruction promises. */
template <typename Sandboxes>
void destroyLastFirst (Sandboxes& list)
{
    while (! list.empty())
        list.pop_back();
}
} // namespace

PluginChain::PluginChain() = default;

PluginChain::~PluginChain()
{
    clear();
}

void PluginChain::publish()
{
    std::vector<PluginSandbox*> next;
    next.reserve (plugins.size());

    for (auto& sandbox : plugins)
        next.push_back (sandbox.get());

    {
        const juce::ScopedLock sl (processLock);
        processing.swap (next);
    }
    // `next` now holds the old view and is freed here, outside the lock.
}

void PluginChain::clear()
{
    auto retired = std::move (plugins);
    plugins.clear();
    publish();
    destroyLastFirst (retired);
    initialized = false;
}

int PluginChain::addPlugin (const juce::String& name, PluginManager* registry, double preparedRate, int preparedBlockSize)
{
    if (registry == nullptr)
        return -1;

    auto effect = registry->createPlugin (name);

    if (effect == nullptr)
        return -1;

    auto sandbox = std::make_unique<PluginSandbox>();
    sandbox->loadPlugin (std::move (effect));

    if (initialized)
        sandbox->initializePlugin (sampleRate, blockSize);
    else if (preparedRate > 0.0 && preparedBlockSize > 0)
        sandbox->initializePlugin (preparedRate, preparedBlockSize);

    plugins.push_back (std::move (sandbox));
    publish();
    return (int) plugins.size() - 1;
}

bool PluginChain::removePlugin (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPlugins()))
        return false;

    auto retired = std::move (plugins[(size_t) index]);
    plugins.erase (plugins.begin() + index);
    publish();
    return true; // `retired` is destroyed here, after the audio thread has let go of it
}

bool PluginChain::movePlugin (int fromIndex, int toIndex)
{
    const auto count = getNumPlugins();

    if (! juce::isPositiveAndBelow (fromIndex, count) || ! juce::isPositiveAndBelow (toIndex, count) || fromIndex == toIndex)
        return false;

    auto moved = std::move (plugins[(size_t) fromIndex]);
    plugins.erase (plugins.begin() + fromIndex);
    plugins.insert (plugins.begin() + toIndex, std::move (moved));
    publish();
    return true;
}

PluginSandbox* PluginChain::getPlugin (int index) const
{
    return juce::isPositiveAndBelow (index, getNumPlugins()) ? plugins[(size_t) index].get() : nullptr;
}

bool PluginChain::initialize (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    auto allSucceeded = true;

    // Preparing resizes the effects' memories (seconds of delay line), which the audio thread must
    // not be reading; they leave its view while they are rebuilt, outside the lock, and come back
    // prepared. Meanwhile the mix plays dry instead of waiting or going silent.
    {
        std::vector<PluginSandbox*> none;
        const juce::ScopedLock sl (processLock);
        processing.swap (none);
    }

    for (auto& sandbox : plugins)
        allSucceeded = sandbox->initializePlugin (sampleRate, blockSize) && allSucceeded;

    publish();
    initialized = allSucceeded;
    return initialized;
}

void PluginChain::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedTryLock stl (processLock);

    // An edit is swapping the chain: this block goes through as it came, not blanked.
    if (! stl.isLocked())
    {
        bypassedBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    for (auto* sandbox : processing)
        if (sandbox->isInitialized())
            sandbox->processAudio (buffer, midi);
}

void PluginChain::reset()
{
    const juce::ScopedLock sl (processLock);

    for (auto& sandbox : plugins)
        sandbox->reset();
}

juce::var PluginChain::getState (PluginManager*) const
{
    juce::Array<juce::var> list;

    for (auto& sandbox : plugins)
    {
        if (sandbox->getPlugin() == nullptr)
            continue;

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", sandbox->getPluginName());
        entry->setProperty ("state", sandbox->getPluginState());
        list.add (juce::var (entry));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("plugins", list);
    return juce::var (object);
}

void PluginChain::setState (const juce::var& state, PluginManager* registry)
{
    if (registry == nullptr || state.getDynamicObject() == nullptr)
        return;

    const auto wasInitialized = initialized;
    const auto& list = state.getDynamicObject()->getProperty ("plugins");
    Sandboxes rebuilt;

    // The new effects are built and prepared before the chain changes, so the swap is one step.
    if (list.isArray())
    {
        for (auto& element : *list.getArray())
        {
            auto* entry = element.getDynamicObject();

            if (entry == nullptr)
                continue;

            const auto name = entry->getProperty ("name").toString();

            if (name.isEmpty())
                continue;

            auto effect = registry->createPlugin (name);

            if (effect == nullptr)
                continue;

            auto sandbox = std::make_unique<PluginSandbox>();
            sandbox->loadPlugin (std::move (effect));

            if (const auto& effectState = entry->getProperty ("state"); effectState.getDynamicObject() != nullptr)
                sandbox->setPluginState (effectState);

            rebuilt.push_back (std::move (sandbox));
        }
    }

    auto allSucceeded = true;

    if (wasInitialized && list.isArray())
        for (auto& sandbox : rebuilt)
            allSucceeded = sandbox->initializePlugin (sampleRate, blockSize) && allSucceeded;

    auto retired = std::move (plugins);
    plugins = std::move (rebuilt);
    publish();
    destroyLastFirst (retired);

    initialized = wasInitialized && list.isArray() && allSucceeded;
}
