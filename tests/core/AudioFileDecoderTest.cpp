/*
 * Feeds AudioFileDecoder small files whose headers claim hours of audio, then an honest one. A
 * refusal must come back as a null buffer with a reason, reach the refusal sink once with the same
 * text, and happen before memory is reserved for the claimed length. The sink is shared by the
 * whole process, so the test that sets it also removes it.
 */
#include "core/AudioFileDecoder.h"
#include "support/LyingAudio.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
juce::File decoderFolder()
{
    return temporaryHome().getChildFile ("decoder");
}

/** A real FLAC file whose STREAMINFO then claims `claimedFrames` (36 bits). */
juce::File writeLyingFlac (const juce::String& name, juce::int64 claimedFrames)
{
    const auto file = decoderFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so a leftover from an earlier run would keep
    // its old header in front.
    file.deleteFile();

    {
        // The inner block ends the writer's life, which completes and closes the file before its
        // bytes are read back and patched.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        // The writer now owns the stream; keeping it here as well would delete it twice.
        stream.release();
        const auto audio = makeTestAudio (2, 4410);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // "fLaC", the block header, then STREAMINFO: the total sample count is the low 36 bits of bytes 21..25.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // The upper half of byte 21 belongs to the sample size and must be kept; only the lower half
    // takes bits 32 to 35 of the count.
    b[21] = (juce::uint8) ((b[21] & 0xf0) | ((claimedFrames >> 32) & 0x0f));

    // The other 32 bits follow with the highest byte first: 500000000 is 0x1DCD6500, which gives
    // 1D CD 65 00.
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8) (claimedFrames >> (8 * (3 - i)));

    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST (AudioFileDecoder, HeadersThatClaimMoreAudioThanTheFileHoldsAreRefusedBeforeAnyAllocation)
{
    // A 1 KB file claiming 2^31-1 frames made the decoder allocate gigabytes.
    struct Case
    {
        const char* name;
        std::function<juce::File()> write;
        const char* reason;
    };

    const auto folder = decoderFolder();
    // The WAV sizes are bytes of sample data: 0xfffffffe at 2 bytes a frame is 2^31-1 frames, and
    // 0xfffffff8 at 8 bytes a frame is 536870911. Claims of 12.6 hours and more are refused for
    // their length, those up to 3.4 hours for exceeding what the file's size can hold.
    const Case cases[] = {
        { "mono 16-bit, 2^31-1 frames", [&] { return writeLyingWav (folder.getChildFile ("mono.wav"), 1, 16, 0xfffffffeu); }, "hours of audio" },
        { "stereo float, 3.4 hours in 1 KB", [&] { return writeLyingWav (folder.getChildFile ("stereo.wav"), 2, 32, 0xfffffff8u); }, "the file holds at most" },
        { "stereo 16-bit, one hour in 1 KB", [&] { return writeLyingWav (folder.getChildFile ("hour.wav"), 2, 16, 44100u * 3600u * 4u); }, "the file holds at most" },
        { "FLAC, three hours in a few KB", [&] { return writeLyingFlac ("three-hours.flac", 500000000); }, "bytes can hold" },
        { "FLAC, 12.6 hours", [&] { return writeLyingFlac ("long.flac", 2000000000); }, "hours of audio" },
    };

    juce::StringArray reported;
    AudioFileDecoder::setRefusalSink ([&] (const juce::String& message) { reported.add (message); });
    const auto peakBefore = peakResidentMegabytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.write();
        // Emptied for each case, so the comparison below proves one message per refused decode.
        reported.clear();
        const auto decoded = AudioFileDecoder::decode (file);
        EXPECT_EQ (decoded.buffer, nullptr);
        EXPECT_TRUE (decoded.refusal.startsWith ("\"" + file.getFileName() + "\" was not loaded: ")) << decoded.refusal;
        EXPECT_TRUE (decoded.refusal.contains (c.reason)) << decoded.refusal;
        EXPECT_EQ (reported, juce::StringArray (decoded.refusal));
    }

    // Comparing peaks also catches a large buffer that was allocated and freed again.
    EXPECT_LT (peakResidentMegabytes() - peakBefore, 64.0);
    // The sink's lambda refers to a local list, so it must be removed before this test returns.
    AudioFileDecoder::setRefusalSink (nullptr);
}

// The counterpart to the refusals: a header that matches its data must pass, with samples and
// sample rate unchanged and no reason given.
TEST (AudioFileDecoder, TruthfulFilesStillDecodeWhole)
{
    const auto audio = makeTestAudio (2, 1000);
    const auto file = decoderFolder().getChildFile ("truthful.wav");
    ASSERT_TRUE (writeWavFile (file, audio, 48000.0));

    const auto decoded = AudioFileDecoder::decode (file);
    ASSERT_NE (decoded.buffer, nullptr);
    EXPECT_TRUE (buffersEqual (*decoded.buffer, audio));
    EXPECT_EQ (decoded.sampleRate, 48000.0);
    EXPECT_TRUE (decoded.refusal.isEmpty());
}
