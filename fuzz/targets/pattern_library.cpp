// The pattern library reader (patterns.json), including the clip audio it decodes.
#include "FuzzTarget.h"
#include "model/PatternListJson.h"
#include "sync/SharedAudioManager.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Clip audio goes to the shared cache, as in the app.
    static const bool installed = [] {
        lumivard::fuzz::useTemporaryHome();
        SharedAudioManager::installAsAudioClipCache();
        return true;
    }();
    juce::ignoreUnused (installed);

    if (auto list = PatternListJson::read (lumivard::fuzz::fileText (data, size), false))
    {
        const auto written = PatternListJson::write (list->patterns, list->hasProjectName ? &list->projectName : nullptr);
        lumivard::fuzz::require (PatternListJson::read (written, false).has_value(), "a written library does not read back");
    }

    return 0;
}
