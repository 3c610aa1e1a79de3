// Plug-in state text ("<byte count>.<characters>") from a project or a peer; it reaches the check
// as a string of a parsed document, so it is valid UTF-8.
#include "FuzzTarget.h"
#include "plugins/VSTIntegrationManager.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryBlock state;

    if (lumivard::VSTIntegrationManager::decodePluginStateText (lumivard::json::withValidUtf8 (reinterpret_cast<const char*> (data), size), state))
        lumivard::fuzz::require ((juce::int64) state.getSize() <= lumivard::VSTIntegrationManager::maxStateBytes, "a state past the limit");

    return 0;
}
