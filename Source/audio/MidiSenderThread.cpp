/*
 * Moves short MIDI messages from one pushing thread to a sink through a fixed-size FIFO, polled
 * about once a millisecond. The pushed and delivered counters let flush() wait for the sink, and
 * the destructor stops the thread before it drains what remains.
 */
#include "MidiSenderThread.h"

namespace
{
constexpr int pollIntervalMs = 1;
constexpr int stopTimeoutMs = 2000;
} // namespace

MidiSenderThread::MidiSenderThread()
    : juce::Thread ("MIDI sender")
{
    startThread();
}

MidiSenderThread::~MidiSenderThread()
{
    stopThread (stopTimeoutMs);
    drain(); // whatever was queued last (note-offs at shut-down) still goes out
}

void MidiSenderThread::setSink (Sink newSink)
{
    const juce::ScopedLock sl (sinkLock);
    sink = std::move (newSink);
}

bool MidiSenderThread::push (const juce::MidiMessage& message) noexcept
{
    const auto size = message.getRawDataSize();

    if (size <= 0 || size > 3)
        return false;

    // The scoped write publishes the slot when it goes out of scope, after the bytes are filled
    // in.
    const auto scope = fifo.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
    {
        dropped.fetch_add (1);
        return false;
    }

    auto& slot = slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    std::copy (message.getRawData(), message.getRawData() + size, slot.bytes);
    slot.size = (juce::uint8) size;
    pushed.fetch_add (1, std::memory_order_release);
    return true;
}

void MidiSenderThread::drain()
{
    while (fifo.getNumReady() > 0)
    {
        ShortMessage message;

        {
            const auto scope = fifo.read (1);
            message = slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }

        {
            const juce::ScopedLock sl (sinkLock);

            if (sink)
                sink (juce::MidiMessage (message.bytes, message.size));
        }

        // A message counts as delivered even without a sink, so flush() does not wait for it in
        // vain.
        delivered.fetch_add (1, std::memory_order_release);
    }
}

void MidiSenderThread::flush()
{
    const auto target = pushed.load (std::memory_order_acquire);

    // The signed difference survives wrap-around: delivered 2 against a target of 4294967295 gives
    // 3, which counts as reached. The wait gives up after 2000 sleeps.
    for (int i = 0; i < stopTimeoutMs && (juce::int32) (delivered.load (std::memory_order_acquire) - target) < 0; ++i)
        juce::Thread::sleep (1);
}

void MidiSenderThread::run()
{
    while (! threadShouldExit())
    {
        drain();
        wait (pollIntervalMs);
    }
}
