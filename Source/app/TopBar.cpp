#include "TopBar.h"

namespace
{
constexpr int minimumBpm = 30;
constexpr int maximumBpm = 300;
} // namespace

TopBar::TopBar (MainComponent* owner)
    : mainComponent (owner)
{
    SyncSocket::TopBarHooks hooks;
    hooks.setTempoFromRemote = [this] (int bpm) { setTempo (bpm, false); };
    hooks.updatePermissionStatus = [this] { updatePermissionStatus(); };
    syncSocket.setTopBarHooks (std::move (hooks));
}

TopBar::~TopBar()
{
    syncSocket.closeShareSocket();
}

void TopBar::setTempo (int bpm, bool broadcast)
{
    bpm = juce::jlimit (minimumBpm, maximumBpm, bpm);

    if (bpm == currentBpm)
    {
        juce::Logger::writeToLog ("TopBar::setTempo - EARLY RETURN: bpm equals currentBpm");
        return;
    }

    currentBpm = bpm;

    if (broadcast && onTempoChanged)
        onTempoChanged (bpm);

    juce::Logger::writeToLog ("TEMPO: Changed to " + juce::String (bpm) + " BPM" + (broadcast ? " (broadcast)" : " (remote)"));
}

void TopBar::updatePermissionStatus()
{
    // The role badge comes with the top bar's controls.
}
