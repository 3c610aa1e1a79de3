#pragma once

#include "PluginHost.h"
#include "SessionTrack.h"
#include "model/automation/PluginParameterAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <unordered_map>

namespace lumivard
{
/** The engine of hosted plug-ins: one `SessionTrack` per mixer track that has a chain, and one
    processor graph that owns every plug-in instance and gives each a node id. The graph is the
    registry of plug-ins and is never rendered: processing calls each slot's plug-in in turn on the
    one buffer, so the chains of all tracks form one series over the mixed output.

    The engine lock guards tracks, slots and graph between the message thread (every change) and the
    audio thread, which holds it only to apply the real-time queue and note the plug-ins a block runs;
    it runs them outside it, holding the processing lock, so that a slow plug-in costs dropouts and
    never holds up the message thread. Plug-ins removed meanwhile are retired until no block runs.
    The message thread takes the processing lock only to prepare, release or reset the plug-ins.
    Each slot runs through the slot processor: channels mapped, exceptions caught, non-finite output
    kept out of the mix; every other call into a plug-in is guarded as well (callPlugin). */
class SessionAudioEngine : public juce::AudioProcessor,
                           public automation::PluginParameterAccess
{
public:
    using ParameterCallback = std::function<void (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value)>;

    /** Told on the message thread before a plug-in leaves the graph, so that its editors close first. */
    struct PluginRemovalListener
    {
        virtual ~PluginRemovalListener() = default;
        virtual void pluginAboutToBeRemoved (juce::AudioProcessor& plugin) = 0;
    };

    explicit SessionAudioEngine (PluginHost& catalogue);
    ~SessionAudioEngine() override;

    juce::AudioProcessorGraph& getGraph() noexcept { return graph; }
    const juce::AudioProcessorGraph& getGraph() const noexcept { return graph; }
    const juce::CriticalSection& getEngineLock() const noexcept { return engineLock; }
    const juce::CriticalSection& getProcessingLock() const noexcept { return processingLock; }

    void buildBasicIOGraph();

    /** A new empty track under the id (replacing one that had it). */
    SessionTrack* createTrack (juce::uint64 trackId);

    /** Null when the engine has no track with that id. */
    SessionTrack* getTrack (juce::uint64 trackId);
    void removeTrack (juce::uint64 trackId);

    bool addPluginToTrack (juce::uint64 trackId, size_t slotIndex, const juce::String& pluginTypeId);
    void removePluginFromTrack (juce::uint64 trackId, size_t slotIndex);
    void movePluginOnTrack (juce::uint64 trackId, size_t fromIndex, size_t toIndex);

    /** Sets a slot plug-in's parameter, clamped to 0..1, notifying the host; nothing when the
        track, slot, node or parameter is missing. Audio thread or message thread. */
    void setPluginParameter (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value) override;

    /** The slots of the track with their plug-ins' parameters, for automation (message thread). */
    bool describeTrackSlots (juce::uint64 trackId, std::vector<Slot>& slots) override;

    /** Bypass through the plug-in's own bypass parameter and the slot's flag. Audio thread or
        message thread. */
    void setPluginBypass (juce::uint64 trackId, size_t slotIndex, bool bypassed);

    bool processTrackAudio (juce::uint64 trackId, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Audio thread: the chains of all tracks over the buffer in place, after underEngineLock ran
        with the engine lock held. False, with the mix left as it came, when the message thread holds
        either lock. */
    template <typename UnderEngineLock>
    bool processChains (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, UnderEngineLock&& underEngineLock)
    {
        const juce::ScopedTryLock processing (processingLock);

        if (! processing.isLocked())
            return false;

        {
            const juce::ScopedTryLock locked (engineLock);

            if (! locked.isLocked())
                return false;

            underEngineLock();
            noteRunnablePlugins();
        }

        runNotedPlugins (buffer, midi);
        return true;
    }

    /** Destroys the plug-ins retired while a block ran, once none runs (message thread). */
    void collectRetiredPlugins() { retiredPlugins.collect(); }
    size_t getNumRetiredPlugins() const noexcept { return retiredPlugins.size(); }

    void setParameterCallback (ParameterCallback callback) { parameterCallback = std::move (callback); }

    /** Message thread: a user's gesture in a plug-in's own editor has ended. Reaches the tracks
        created after it is set. */
    using GestureCallback = std::function<void (juce::uint64 trackId, size_t slotIndex)>;
    void setGestureCallback (GestureCallback callback) { gestureCallback = std::move (callback); }

    void addPluginRemovalListener (PluginRemovalListener* listener) { removalListeners.add (listener); }
    void removePluginRemovalListener (PluginRemovalListener* listener) { removalListeners.remove (listener); }

    /** True once after a slot's plug-in failed on the audio thread (message thread). */
    bool takeFailureNotice() noexcept { return slotProcessor.takeFailureNotice(); }

    double getEngineSampleRate() const noexcept { return currentSampleRate; }
    int getEngineBlockSize() const noexcept { return currentBlockSize; }

    const juce::String getName() const override { return "SessionAudioEngine"; }
    /** Prepares every plug-in (each one that throws fails its slot); with the format unchanged, only
        the plug-ins added since. Waits for a block that is running. */
    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

private:
    struct RunEntry
    {
        juce::AudioProcessor* plugin = nullptr;
        SlotHealth* health = nullptr;
    };

    /** The most plug-ins one block runs: every slot of the 500 tracks a project may have. */
    static constexpr size_t maxRunEntries = 500 * SessionTrack::maxSlots;

    void preparePlugin (juce::AudioProcessor& plugin, SlotHealth& health) const;

    /** Calls the function for each slot's plug-in that has not failed (message thread). */
    void forEachWorkingPlugin (const std::function<void (juce::AudioProcessor&, SlotHealth&)>& function);

    void noteRunnablePlugins() noexcept;
    void runNotedPlugins (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    PluginHost& catalogue;
    juce::AudioProcessorGraph graph;
    juce::CriticalSection processingLock;
    RetiredPlugins retiredPlugins { processingLock };
    std::unordered_map<juce::uint64, std::unique_ptr<SessionTrack>> tracks;
    std::vector<RunEntry> runList; // audio thread only; its capacity reserved up front
    juce::uint32 inputNodeId = 0, outputNodeId = 0;
    double currentSampleRate = 0.0;
    int currentBlockSize = 0;
    ParameterCallback parameterCallback;
    GestureCallback gestureCallback;
    juce::CriticalSection engineLock;
    juce::ListenerList<PluginRemovalListener> removalListeners;
    SlotProcessor slotProcessor; // its scratch buffers are used under the engine lock

    JUCE_DECLARE_WEAK_REFERENCEABLE (SessionAudioEngine)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionAudioEngine)
};
} // namespace lumivard
