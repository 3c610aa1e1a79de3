// The sync socket's received events, as a hostile peer or server sends them: every event name
// that the sync socket's router handles, with data from the input, dispatched to a whole workspace.
// An input is "<event name>\n<data's JSON text>"; when it does not start with a name the router
// handles, its first byte picks the event and the rest is the data (so that mutations still reach
// every handler). After each input, the workspace must hold only what an edit could make: clips on
// the arrangement's tracks and a tempo map within its bounds.
#include "FuzzTarget.h"
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "app/TopBar.h"
#include "core/UserDialogs.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/ClipTracks.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/TempoMap.h"
#include "sync/SharedAudioManager.h"

#include <algorithm>
#include <cmath>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int inputsBetweenResets = 256;
constexpr int messagesPerInput = 8;
constexpr std::size_t longestEventName = 64;

/** Dialogs that an input opens are answered at once (cancelled), never shown. */
struct SilentDialogs : UserDialogs
{
    void showMessage (juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&) override {}
    void askOkCancel (juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                      std::function<void (int)> onResult) override { onResult (0); }
    void askYesNoCancel (juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                         const juce::String&, std::function<void (int)> onResult) override { onResult (0); }
    void askWithButtons (const ButtonQuestion&, std::function<void (int)> onResult) override { onResult (0); }
    void promptForText (const TextPrompt&, std::function<void (int, const juce::String&)> onResult) override { onResult (0, {}); }
    void chooseFile (const FileRequest&, std::function<void (const juce::File&)> onChosen) override { onChosen ({}); }

    std::unique_ptr<juce::Component> openAlert (const AlertRequest&, std::function<void (int)> onResult) override
    {
        onResult (0);
        return nullptr;
    }
};

MainComponent& workspace()
{
    // Made once and never destroyed: the run ends with the process.
    static auto* made = [] {
        lumivard::fuzz::useTemporaryHome();
        new juce::ScopedJuceInitialiser_GUI();

        // As the application sets them up; no request of a handler reaches a real server.
        ::setenv (ServerConfig::environmentOverride, "https://127.0.0.1:9", 1);
        ServerConfig::installAsBackendAddress();
        SharedAudioManager::installAsAudioClipCache();
        auto* main = new MainComponent ([] (const juce::String&) {});
        main->setUserDialogs (std::make_unique<SilentDialogs>());
        return main;
    }();
    return *made;
}

/** The event the input names, and where its data starts. */
juce::String pickEvent (const juce::StringArray& names, const std::uint8_t* data, std::size_t size, std::size_t& dataStart)
{
    const auto* end = std::find (data, data + std::min (size, longestEventName + 1), (std::uint8_t) '\n');

    if (end != data + std::min (size, longestEventName + 1))
    {
        const auto named = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) (end - data));

        if (names.contains (named))
        {
            dataStart = (std::size_t) (end - data) + 1;
            return named;
        }
    }

    dataStart = 1;
    return names[(int) (data[0] % (unsigned) names.size())];
}

void requireBoundedWorkspace (MainComponent& w)
{
    using lumivard::automation::TempoMap;
    using lumivard::fuzz::require;

    for (const auto* clip : w.getPlaylistComponent()->playlistPianoRoll.grid.clips)
    {
        require (ClipTracks::contains (clip->track), "a clip sits on a track of the arrangement");
        require (clip->getY() >= 0, "a clip's place on the grid is not above it");
    }

    const auto& tempo = *w.getTempoMap();
    const auto tempoIsBounded = [] (double bpm) { return std::isfinite (bpm) && bpm >= TempoMap::minTempo && bpm <= TempoMap::maxTempo; };
    require (tempoIsBounded (tempo.getDefaultTempo()), "the default tempo is within the tempo map's bounds");
    require (tempo.getSampleRate() >= TempoMap::minSampleRate && tempo.getSampleRate() <= TempoMap::maxSampleRate, "the tempo map's sample rate is usable");
    require (tempo.getTempoEvents().size() <= TempoMap::maxEvents, "the tempo map holds at most its bound of events");

    for (const auto& event : tempo.getTempoEvents())
        require (tempoIsBounded (event.bpm) && event.timeTicks >= 0, "each tempo event is within the tempo map's bounds");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static int inputs = 0;
    auto& w = workspace();
    auto& router = w.getTopBar()->getSyncSocket().getEventRouter();
    static const auto names = router.getEventNames();

    if (size < 1 || names.isEmpty())
        return 0;

    std::size_t dataStart = 0;
    const auto name = pickEvent (names, data, size, dataStart);
    const auto text = lumivard::fuzz::frameText (data + dataStart, size - dataStart);
    router.dispatch (name, lumivard::json::parse (text.data(), text.size(), "fuzz input"), "me");

    // What the handlers posted (deferred refreshes, replies) runs as the message loop would run it.
    for (int i = 0; i < messagesPerInput; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);

    requireBoundedWorkspace (w);

    // The clips and markers that inputs add are cleared now and then, so the run keeps its speed.
    if (++inputs % inputsBetweenResets == 0)
    {
        w.getPlaylistComponent()->clearAllPlaylistNotes();
        w.getTrackMarkerManager()->clear();
    }

    return 0;
}
