/*
 * Opens the system's default MIDI output and wraps it in a sink that owns the device and passes
 * messages straight to it. DeviceSink is built only with an open device, so it sends without a
 * null check.
 */
#include "MidiMessageSink.h"

namespace
{
class DeviceSink : public MidiMessageSink
{
public:
    explicit DeviceSink (std::unique_ptr<juce::MidiOutput> device) : output (std::move (device)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

std::unique_ptr<MidiMessageSink> MidiMessageSink::openDefaultOutput()
{
    const auto device = juce::MidiOutput::getDefaultDevice();
    std::unique_ptr<juce::MidiOutput> output;

    if (device.identifier.isNotEmpty())
        output = juce::MidiOutput::openDevice (device.identifier);

    // Covers both a missing default device and one that fails to open.
    if (output == nullptr)
    {
        static bool logged = false;

        if (! logged)
        {
            logged = true;
            juce::Logger::writeToLog ("PIANO ROLL: No MIDI output device available - the preview plays silently");
        }

        return nullptr;
    }

    return std::make_unique<DeviceSink> (std::move (output));
}
