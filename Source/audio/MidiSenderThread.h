#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <functional>

/** Carries MIDI messages from the audio thread to an output without the audio thread ever calling
    the device: the audio thread pushes short messages into a lock-free FIFO, and this thread drains
    it and hands each message to the sink.

    push() is for one producer at a time (the playback engine calls it only while it holds its
    playback lock). The sink is called on this thread.
*/
class MidiSenderThread : private juce::Thread
{
public:
    using Sink = std::function<void (const juce::MidiMessage&)>;

    static constexpr int capacity = 4096;

    MidiSenderThread();
    ~MidiSenderThread() override;

    /** Replaces the sink (message thread); an empty sink drops the messages. */
    void setSink (Sink newSink);

    /** Audio thread: queues a message of at most three bytes; false when the queue is full. */
    bool push (const juce::MidiMessage& message) noexcept;

    /** Blocks until every message queued so far has reached the sink (message thread, tests). */
    void flush();

    /** Messages dropped because the queue was full. */
    int getNumDropped() const noexcept { return dropped.load(); }

private:
    struct ShortMessage
    {
        juce::uint8 bytes[3] {};
        juce::uint8 size = 0;
    };

    void run() override;
    void drain();

    juce::AbstractFifo fifo { capacity };
    std::array<ShortMessage, capacity> slots;
    juce::CriticalSection sinkLock;
    Sink sink;
    std::atomic<int> dropped { 0 };
    std::atomic<juce::uint32> pushed { 0 }, delivered { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSenderThread)
};
