#include "RetiredPlugins.h"

namespace lumivard
{
RetiredPlugins::RetiredPlugins (const juce::CriticalSection& processingLock)
    : processing (processingLock)
{
}

RetiredPlugins::~RetiredPlugins()
{
    // The plug-ins go in the order they left, each before the health its slot had.
    retired.clear();
}

void RetiredPlugins::retire (juce::AudioProcessorGraph::Node::Ptr node, std::shared_ptr<SlotHealth> health)
{
    if (node != nullptr || health != nullptr)
        retired.push_back ({ std::move (node), std::move (health) });
}

void RetiredPlugins::collect()
{
    if (retired.empty())
        return;

    // Taking the lock at all means that the blocks begun before these plug-ins left have ended;
    // the blocks after never had them.
    {
        const juce::ScopedTryLock idle (processing);

        if (! idle.isLocked())
            return;
    }

    std::vector<Retired> going;
    std::swap (going, retired);
    going.clear();
}
} // namespace lumivard
