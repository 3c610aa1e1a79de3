#pragma once

#include "PluginEditMessages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace lumivard
{
/** Listens to every parameter of one slot's plug-in and reports each changed parameter, at most
    about every 16 ms, as a set-parameter message to its sink (message thread only).

    Plug-ins may report changes from the audio thread, so the hand-off is lock-free: one atomic
    value and one atomic "changed" flag per parameter, allocated when the listener is attached. */
class PluginParameterListener : public juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    using Sink = std::function<void (const net::MsgSetParam&)>;

    static constexpr int flushIntervalMs = 16;

    PluginParameterListener (juce::uint64 trackId, size_t slotIndex, Sink sink);
    ~PluginParameterListener() override;

    /** Message thread: told when a gesture in the plug-in's own editor ends, after its values went to
        the sink. Only a user's gestures end this way: automation playback and a peer's values (set
        under ScopedQueuedChange) move parameters without one. */
    void setGestureEndSink (std::function<void()> sinkToUse) { gestureEndSink = std::move (sinkToUse); }

    /** Message thread: listens to the processor's parameters (and stops listening to the last one). */
    void attachToPlugin (juce::AudioProcessor* processor);
    void detachFromPlugin();

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** Message thread: passes every pending change to the sink, in ascending parameter order. */
    void sendPendingUpdates();

    size_t getSlotIndex() const noexcept { return slotIndex; }

    /** Marks, on the calling thread, that parameter changes come from the real-time queue (a peer's
        values): listeners ignore them, so that nothing a peer sent is reported back to the peers. */
    struct ScopedQueuedChange
    {
        ScopedQueuedChange();
        ~ScopedQueuedChange();

        ScopedQueuedChange (const ScopedQueuedChange&) = delete;
        ScopedQueuedChange& operator= (const ScopedQueuedChange&) = delete;

    private:
        bool previous;
    };

    static bool isApplyingQueuedChange() noexcept;

private:
    struct Pending
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> changed { false };
    };

    void timerCallback() override;
    void markPending (int parameterIndex, float value) noexcept;
    void reportGestureEnd();

    const juce::uint64 trackId;
    const size_t slotIndex;
    Sink sink;
    juce::AudioProcessor* plugin = nullptr;
    juce::int64 lastFlushTime = 0;
    std::unique_ptr<Pending[]> pending;
    int numPending = 0;
    std::atomic<bool> anyPending { false };
    std::function<void()> gestureEndSink;
    std::atomic<bool> gestureEnded { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameterListener)
};
} // namespace lumivard
