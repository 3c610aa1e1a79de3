/*
 * Keeps mute, solo, volume and pan per track and derives from them, together with the track
 * groups, whether a track sounds and at what gain and position. The track values are atomics, so
 * their setters and readers take no lock; the managers, the tempo map and the chain pointers are
 * exchanged under playbackLock. Automation goes through the same track setters as other callers
 * and so overwrites their values. The built-in chains process one buffer in turn.
 */
#include "AudioPlaybackManager.h"

#include "audio/effects/PluginChain.h"
#include "model/TrackGroupManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationValues.h"

// AudioPlaybackManager's mixer: track and group states, the automation applied to them, and the
// effect stage over the mix.

void AudioPlaybackManager::setTrackSoloState (int track, bool solo)
{
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return;

    // exchange() hands back the old state, so soloCount moves only on a real change: soloing a
    // track twice adds 1, not 2.
    if (solos[(size_t) track].exchange (solo) != solo)
        soloCount.fetch_add (solo ? 1 : -1);
}

void AudioPlaybackManager::setTrackMuteState (int track, bool mute)
{
    if (juce::isPositiveAndBelow (track, maxTracks))
        mutes[(size_t) track].store (mute);
}

void AudioPlaybackManager::setTrackVolume (int track, float volume)
{
    // Non-finite values are refused first, because a NaN would slip through the comparisons in
    // jlimit().
    if (juce::isPositiveAndBelow (track, maxTracks) && std::isfinite (volume))
        volumes[(size_t) track].store (juce::jlimit (0.0f, 1.0f, volume));
}

void AudioPlaybackManager::setTrackPan (int track, float pan)
{
    if (juce::isPositiveAndBelow (track, maxTracks) && std::isfinite (pan))
        pans[(size_t) track].store (juce::jlimit (-1.0f, 1.0f, pan));
}

bool AudioPlaybackManager::getTrackSoloState (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) && solos[(size_t) track].load();
}

bool AudioPlaybackManager::getTrackMuteState (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) && mutes[(size_t) track].load();
}

float AudioPlaybackManager::getTrackVolume (int track) const
{
    // A track outside the range reads as unity gain, so trackGain() changes it only if a group
    // applies.
    return juce::isPositiveAndBelow (track, maxTracks) ? volumes[(size_t) track].load() : 1.0f;
}

float AudioPlaybackManager::getTrackPan (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) ? pans[(size_t) track].load() : 0.0f;
}

bool AudioPlaybackManager::shouldTrackPlay (int track) const
{
    // Groups first: a muted group silences its tracks; while any group is soloed, tracks of the
    // other groups fall silent (tracks in no group are not affected by group solo).
    if (blockGroups != nullptr)
    {
        const auto group = blockGroups->getGroupForTrack (track);

        if (group != -1)
        {
            if (blockGroups->isGroupMuted (group))
                return false;

            if (blockGroups->isAnyGroupSoloed() && ! blockGroups->isGroupSoloed (group))
                return false;
        }
    }

    // A track number outside the range has no mute or solo of its own, so it sounds until some
    // track is soloed.
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return soloCount.load() == 0;

    // Mute is tested before solo, so a track that is both stays silent.
    if (mutes[(size_t) track].load())
        return false;

    if (soloCount.load() > 0)
        return solos[(size_t) track].load();

    return true;
}

// Multiplies the track's volume by its group's: 0.8 in a group at 0.5 gives 0.4.
float AudioPlaybackManager::trackGain (int track) const
{
    auto gain = getTrackVolume (track);

    if (blockGroups != nullptr)
        if (const auto group = blockGroups->getGroupForTrack (track); group != -1)
            gain *= blockGroups->getGroupVolume (group);

    return gain;
}

// Adds the group's pan to the track's and clamps the sum: 0.7 in a group at 0.5 makes 1.2, held at
// 1.0.
float AudioPlaybackManager::trackPan (int track) const
{
    auto pan = getTrackPan (track);

    if (blockGroups != nullptr)
        if (const auto group = blockGroups->getGroupForTrack (track); group != -1)
            pan = juce::jlimit (-1.0f, 1.0f, pan + blockGroups->getGroupPan (group));

    return pan;
}

//==============================================================================
void AudioPlaybackManager::setAutomationManager (lumivard::automation::AutomationManager* manager)
{
    // The lock keeps the pointer from changing while another holder of playbackLock is using it;
    // the two setters below do the same.
    const juce::ScopedLock sl (playbackLock);
    automationManager = manager;
}

void AudioPlaybackManager::setTempoMap (lumivard::automation::TempoMap* map)
{
    const juce::ScopedLock sl (playbackLock);
    tempoMap = map;
}

void AudioPlaybackManager::setTrackGroupManager (TrackGroupManager* manager)
{
    const juce::ScopedLock sl (playbackLock);
    trackGroupManager = manager;
}

void AudioPlaybackManager::applyAutomationAtTime (juce::int64 ticks)
{
    using Kind = lumivard::automation::AutomationTarget::Kind;

    if (automationManager == nullptr)
        return;

    // The manager fills preallocated values from its published snapshot: no lock, no allocation.
    if (! automationManager->evaluateAllAt (ticks, *automationValues))
        automationOverflowed.store (true);

    for (const auto& v : *automationValues)
    {
        switch (v.target.kind)
        {
            case Kind::trackVolume: setTrackVolume (v.target.trackIndex, v.value); break;
            // Maps 0 to 1 onto the pan range of -1 to 1, so 0.25 becomes -0.5.
            case Kind::trackPan: setTrackPan (v.target.trackIndex, 2.0f * v.value - 1.0f); break;
            case Kind::trackMute: setTrackMuteState (v.target.trackIndex, v.value >= 0.5f); break;
            case Kind::trackSolo: setTrackSoloState (v.target.trackIndex, v.value >= 0.5f); break;
            case Kind::pluginParameter:
            case Kind::other:
            default: break;
        }
    }
}

//==============================================================================
void AudioPlaybackManager::setPluginChainForTrack (int track, PluginChain* chain)
{
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return;

    const juce::ScopedLock sl (playbackLock);
    // The array holds plain pointers and does not own the chains, so a chain has to be taken out
    // before it is destroyed.
    chains[(size_t) track] = chain;

    // A chain already set up for this rate and block size is left alone. While the rate or block
    // size is still unknown, the chain is stored without being initialised.
    if (chain != nullptr && sampleRate > 0.0 && blockSize > 0
        && ! (chain->isInitialized() && chain->getSampleRate() == sampleRate && chain->getBlockSize() == blockSize))
        chain->initialize (sampleRate, blockSize);
}

PluginChain* AudioPlaybackManager::getPluginChainForTrack (int track) const
{
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return nullptr;

    const juce::ScopedLock sl (playbackLock);
    return chains[(size_t) track];
}

void AudioPlaybackManager::clearPluginChains()
{
    const juce::ScopedLock sl (playbackLock);
    chains.fill (nullptr);
}

void AudioPlaybackManager::runWithPlaybackLock (const std::function<void()>& work)
{
    // JUCE's CriticalSection is re-entrant, so the work may itself call methods that take this
    // lock. Other users of the lock wait until it returns, so it should be brief.
    const juce::ScopedLock sl (playbackLock);
    work();
}

void AudioPlaybackManager::runBuiltInChains (juce::AudioBuffer<float>& buffer)
{
    // Cleared once before the loop and then shared, so messages one chain leaves in it reach the
    // next, as its audio does.
    effectMidi.clear();

    // The built-in chains run whether or not a plug-in engine is attached: otherwise the effects a
    // user puts on a track would be edited and saved but never heard.
    for (auto* chain : chains)
        if (chain != nullptr)
            chain->processAudio (buffer, effectMidi);
}
