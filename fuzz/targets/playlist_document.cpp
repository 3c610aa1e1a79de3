// The playlist document reader (a project's "playlist" member or a peer's live-share update).
#include "FuzzTarget.h"
#include "core/Json.h"
#include "editors/PlaylistDocument.h"
#include "editors/PlaylistPianoRollComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Made once and never destroyed: the run ends with the process, and JUCE's shut-down order
    // at exit is not what this target checks.
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    static auto& view = *new PlaylistPianoRollComponent();
    juce::ignoreUnused (gui);

    const auto document = lumivard::json::parse (lumivard::fuzz::fileText (data, size), "fuzz input");
    PlaylistDocument::read (view, document, false);
    PlaylistDocument::read (view, PlaylistDocument::write (view), false);
    return 0;
}
