// The WAV, FLAC and Ogg Vorbis paths of the audio file decoder: the first byte chooses the
// extension, the rest is the file.
#include "FuzzTarget.h"
#include "core/AudioFileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    static const juce::TemporaryFile folder;
    static const bool made = folder.getFile().createDirectory().wasOk();
    lumivard::fuzz::require (made, "no folder for the input file");

    const char* extensions[] = { ".wav", ".flac", ".ogg" };
    const auto file = folder.getFile().getChildFile (juce::String ("input") + extensions[data[0] % 3]);
    lumivard::fuzz::require (file.replaceWithData (data + 1, size - 1), "the input file cannot be written");

    const auto decoded = AudioFileDecoder::decode (file);

    if (decoded.buffer != nullptr)
        lumivard::fuzz::require (decoded.buffer->getNumChannels() <= AudioFileDecoder::maxChannels, "too many channels");

    return 0;
}
