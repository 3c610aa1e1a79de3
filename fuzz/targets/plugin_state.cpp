// Plug-in state text ("<byte count>.<characters>") from a project or a peer.
#include "FuzzTarget.h"
#include "plugins/VSTIntegrationManager.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryBlock state;

    if (lumivard::VSTIntegrationManager::decodePluginStateText (lumivard::fuzz::fileText (data, size), state))
        lumivard::fuzz::require ((juce::int64) state.getSize() <= lumivard::VSTIntegrationManager::maxStateBytes, "a state past the limit");

    return 0;
}
