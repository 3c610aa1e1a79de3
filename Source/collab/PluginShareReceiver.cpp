/*
 * Takes a peer's plug-in message through a fixed sequence: refuse what cannot be applied, resolve
 * the track, bring the engine to the workspace's format, let the host apply the message, then
 * schedule the refresh that the returned type calls for. An add is refreshed after a delay and
 * noted in a pending set meanwhile; remove, move and bypass are refreshed by a call posted to the
 * message loop. A type outside these four schedules nothing.
 */
#include "PluginShareReceiver.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr double fallbackSampleRate = 48000.0;
constexpr int fallbackBlockSize = 512;
} // namespace

std::pair<double, int> PluginShareReceiver::wantedFormat() const
{
    const auto rate = host.getWorkspaceSampleRate();
    const auto block = host.getWorkspaceBlockSize();
    // Rate and block size fall back separately: a workspace reporting 44100 and 0 gives 44100 and
    // 512.
    return { rate > 0.0 ? rate : fallbackSampleRate, block > 0 ? block : fallbackBlockSize };
}

int PluginShareReceiver::trackIndexOf (const juce::var& data) const
{
    const auto index = data["trackIndex"];

    // Clamped while still 64 bits wide, so a huge index cannot wrap into a plausible one:
    // 4294967296 becomes the largest int instead of 0, and -7 becomes -1, which the caller
    // refuses.
    if (index.isInt() || index.isInt64())
        return (int) juce::jlimit ((juce::int64) -1, (juce::int64) std::numeric_limits<int>::max(), (juce::int64) index);

    if (const auto id = data["trackId"]; id.isInt() || id.isInt64())
        return host.getTrackIndexForId ((juce::int64) id);

    return -1;
}

void PluginShareReceiver::handlePluginShareMessage (const juce::var& data)
{
    writeLog ("PLUGIN SYNC: handlePluginShareMessage called");

    if (data.getDynamicObject() == nullptr)
    {
        writeLog ("PLUGIN SYNC ERROR: data is not an object");
        return;
    }

    if (! host.hasPluginEngine())
    {
        writeLog ("PLUGIN SYNC ERROR: vstIntegrationManager is null");
        return;
    }

    const auto trackIndex = trackIndexOf (data);

    if (trackIndex < 0)
    {
        writeLog ("PLUGIN SYNC ERROR: Invalid trackIndex");
        return;
    }

    // Preparing rebuilds the whole engine: only when it is not prepared or its format changed.
    const auto [rate, block] = wantedFormat();

    if (! host.isPluginEnginePrepared() || host.getPluginEngineSampleRate() != rate || host.getPluginEngineBlockSize() != block)
    {
        writeLog ("PLUGIN SYNC: Ensuring VST engine is prepared - sr=" + juce::String (rate) + ", bs=" + juce::String (block));
        host.preparePluginEngine (rate, block);
    }

    const auto type = host.applyPeerPluginMessage (data);
    // Both callbacks below run after this method has returned, when the receiver may be gone, so
    // they test a weak reference before they touch a member.
    const juce::WeakReference<PluginShareReceiver> weak (this);

    if (type == "add")
    {
        pendingRefreshTracks.insert (trackIndex);
        juce::Timer::callAfterDelay (addRefreshDelayMs, [weak, trackIndex] {
            if (weak == nullptr)
                return;

            // Two adds to one track within the delay share one entry: the first callback erases it
            // and repaints, the second finds nothing and only refreshes the chain window.
            if (weak->pendingRefreshTracks.erase (trackIndex) > 0)
            {
                writeLog ("PLUGIN SYNC: Fallback UI refresh for trackIndex=" + juce::String (trackIndex));
                weak->host.repaintTrackList (true);
            }

            if (weak->host.refreshChainWindow (trackIndex, true))
                writeLog ("PLUGIN SYNC: Refreshing dialog for trackIndex=" + juce::String (trackIndex));
        });
    }
    else if (type == "remove" || type == "move" || type == "bypass")
    {
        const auto rebuild = type == "remove";
        juce::MessageManager::callAsync ([weak, trackIndex, rebuild] {
            if (weak == nullptr)
                return;

            if (weak->host.refreshChainWindow (trackIndex, rebuild))
                writeLog ("PLUGIN SYNC: Refreshing dialog for trackIndex=" + juce::String (trackIndex));

            writeLog ("PLUGIN SYNC: Refreshing track list UI for trackIndex=" + juce::String (trackIndex));
            weak->host.repaintTrackList (false);
        });
    }
}
