/*
 * Takes audio through the shared cache from memory to disk and back: buffers go in as samples, as
 * shared pointers or as Base64, are kept as WAV files under a hex id, and are read back by that
 * id. An id is at first a cheap hash of a few samples; when that one already belongs to different
 * audio, the SHA-256 of all samples is used instead. The tests work on one manager, so the fixture
 * empties it around each of them. Whether audio counts as locally owned decides if it outlives a
 * session.
 */
#include "core/PlanarAudioBase64.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "sync/SharedAudioManager.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
// JUCE leaves the samples of a new buffer undefined, so each channel is filled before use. With
// zero channels the loop does nothing and the buffer stays empty.
juce::AudioBuffer<float> filled (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);

    return buffer;
}

// Clearing on both sides of a test matters because a leftover record could change the id given to
// the next test's audio, and would upset its getAllFileIds() counts.
class SharedAudioManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { cache().clearCache(); }
    void TearDown() override { cache().clearCache(); }

    static SharedAudioManager& cache() { return SharedAudioManager::getInstance(); }
};
} // namespace

TEST_F (SharedAudioManagerTest, SampledIdsFollowTheSampledHash)
{
    struct Case
    {
        int channels, samples;
        float value;
        const char* id;
    };

    // The silent rows equal channels * 31 + samples: 1 * 31 + 1 = 32 is 0x20, and 2 * 31 + 44100 =
    // 44162 is 0xac82. The rows with sound still end in that sum, 1031 as 0407 and 2063 as 080f.
    // Ids are lower-case hex without leading zeros, so their length varies.
    const Case cases[] = {
        { 0, 0, 0.0f, "0" },
        { 1, 1, 0.0f, "20" },
        { 2, 44100, 0.0f, "ac82" },
        { 1, 1000, -1.0f, "ffffff0ddf800407" },
        { 2, 2001, 0.5f, "a1042947a000080f" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cache().generateFileId (filled (c.channels, c.samples, c.value)), c.id) << c.id;
}

TEST_F (SharedAudioManagerTest, StoresAFloatWavFileAndLoadsItBack)
{
    const auto audio = lumivard::test::makeTestAudio (2, 3000);
    const auto id = cache().addAudioBuffer ("kick.wav", audio, 48000.0);

    EXPECT_TRUE (cache().hasAudioFile (id));
    EXPECT_TRUE (cache().isLocallyOwned (id));
    const auto info = cache().getAudioInfo (id);
    // Stops the test here when there is no record, since the lines below dereference the optional.
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->cachedFile, cache().getCacheDirectory().getChildFile (id + ".wav"));
    EXPECT_EQ (cache().getCacheDirectory(),
               lumivard::test::temporaryHome().getChildFile (".config/LumivardStudio/SharedAudio"));
    EXPECT_EQ (info->numChannels, 2);
    EXPECT_EQ (info->numSamples, 3000);
    EXPECT_EQ (info->originalFilename, "kick.wav");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (info->cachedFile));
    ASSERT_NE (reader, nullptr);
    // The file has to hold 32-bit floats: an integer format would round the samples, and the exact
    // comparison after loading would fail.
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);

    const auto loaded = cache().loadAudioBuffer (id);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (lumivard::test::buffersEqual (*loaded, audio));
    EXPECT_EQ (cache().getAudioAsBase64 (id), PlanarAudioBase64::encode (audio));
    // "123" is well formed but not recorded. An unknown id gives a null buffer or an empty string.
    EXPECT_EQ (cache().loadAudioBuffer ("123"), nullptr);
    EXPECT_EQ (cache().getAudioAsBase64 ("123"), "");
}

// Regression: two clips that agree at every 1000th sample once got one id, and the second then
// played the first one's audio.
TEST_F (SharedAudioManagerTest, DifferentAudioWithTheSameSampledIdKeepsItsOwnSamples)
{
    auto first = filled (1, 3000, 0.0f);
    auto second = filled (1, 3000, 0.0f);
    second.setSample (0, 1, 0.75f); // not one of the sampled positions

    const auto firstId = cache().addAudioBuffer ("a.wav", first, 44100.0);
    const auto secondId = cache().addAudioBuffer ("b.wav", second, 44100.0);

    // Shows that the clash is real: the second clip samples to the id the first one holds. Its own
    // id is therefore the content hash, 32 bytes written as 64 hex digits.
    EXPECT_EQ (firstId, cache().generateFileId (second));
    EXPECT_NE (secondId, firstId);
    EXPECT_EQ (secondId, SharedAudioManager::computeContentHash (second));
    EXPECT_EQ (secondId.length(), 64);
    EXPECT_TRUE (lumivard::test::buffersEqual (*cache().loadAudioBuffer (firstId), first));
    EXPECT_TRUE (lumivard::test::buffersEqual (*cache().loadAudioBuffer (secondId), second));

    // The same audio again keeps the id it already has.
    EXPECT_EQ (cache().addAudioBuffer ("a again.wav", first, 44100.0), firstId);
    // The second clip's sampled id still leads to the first clip's record, so finding it again
    // depends on also looking under its content hash. A miss would show up as a third id in the
    // count below.
    EXPECT_EQ (cache().addAudioBuffer ("b again.wav", second, 44100.0), secondId);
    EXPECT_EQ (cache().getAllFileIds().size(), 2);
}

// Regression: adding audio whose sampled id was taken read the whole cache file back to compare
// it, once per clip of every open. The record's content hash decides now: the same audio keeps
// its id even when its file can no longer be read, and changed audio is still told apart.
TEST_F (SharedAudioManagerTest, AudioAddedAgainIsComparedByHashNotByReadingItsFileBack)
{
    const auto audio = lumivard::test::makeTestAudio (2, 5000);
    const auto id = cache().addAudioBuffer ("take.wav", audio, 44100.0);
    // With the WAV data gone, a comparison that read the file back could not find the audio equal,
    // so getting the same id below proves that the file is not consulted.
    ASSERT_TRUE (cache().getAudioInfo (id)->cachedFile.replaceWithText ("no longer a WAV file"));

    juce::AudioBuffer<float> sameAgain (audio);
    EXPECT_EQ (cache().addAudioBuffer ("take again.wav", sameAgain, 44100.0), id);

    auto changed = audio;
    changed.setSample (1, 1, 0.9f); // not one of the sampled positions
    // A precondition of the rest: if the edit changed the sampled id, the two clips would never
    // meet and the hash comparison would not be reached.
    ASSERT_EQ (cache().generateFileId (changed), id);
    const auto changedId = cache().addAudioBuffer ("take edited.wav", changed, 44100.0);
    EXPECT_EQ (changedId, SharedAudioManager::computeContentHash (changed));
    EXPECT_TRUE (lumivard::test::buffersEqual (*cache().loadAudioBuffer (changedId), changed));
    EXPECT_EQ (cache().getAllFileIds().size(), 2);
}

// addSharedAudioBuffer may replace the pointer passed to it, so the test remembers raw addresses
// to tell a swapped buffer from a kept one. The raw pointers own nothing and must not be
// dereferenced once the shared ones are reset.
TEST_F (SharedAudioManagerTest, HoldersOfOneAudioShareOneBuffer)
{
    using Shared = std::shared_ptr<const juce::AudioBuffer<float>>;
    const auto audio = lumivard::test::makeTestAudio (2, 3000);
    Shared first = std::make_shared<const juce::AudioBuffer<float>> (audio);
    const auto* original = first.get();
    const auto id = cache().addSharedAudioBuffer ("a.wav", first, 44100.0);
    EXPECT_EQ (first.get(), original);
    EXPECT_EQ (id, cache().generateFileId (audio));

    // Equal samples in another buffer: the caller gets the buffer already handed out.
    Shared second = std::make_shared<const juce::AudioBuffer<float>> (audio);
    EXPECT_EQ (cache().addSharedAudioBuffer ("b.wav", second, 44100.0), id);
    EXPECT_EQ (second.get(), original);
    auto loaded = cache().loadSharedAudioBuffer (id);
    EXPECT_EQ (loaded.get(), original);

    // Changed samples that sample alike keep a buffer and an id of their own.
    auto changedAudio = audio;
    // Position 7 is not a multiple of 1000, so the sampled id stays the same while the content
    // hash differs.
    changedAudio.setSample (0, 7, -0.25f);
    Shared changed = std::make_shared<const juce::AudioBuffer<float>> (changedAudio);
    const auto* changedOriginal = changed.get();
    EXPECT_NE (cache().addSharedAudioBuffer ("c.wav", changed, 44100.0), id);
    EXPECT_EQ (changed.get(), changedOriginal);

    // Once nobody holds it, the audio is read from its file again, and shared from then on.
    first.reset();
    second.reset();
    loaded.reset();
    // Compared by content, not with the old address: the first buffer has been freed, and a new
    // allocation may land on the same spot.
    const auto reread = cache().loadSharedAudioBuffer (id);
    ASSERT_NE (reread, nullptr);
    EXPECT_TRUE (lumivard::test::buffersEqual (*reread, audio));
    EXPECT_EQ (cache().loadSharedAudioBuffer (id), reread);
    EXPECT_EQ (cache().loadSharedAudioBuffer ("123"), nullptr);

    // Clearing drops the record even though reread still holds the buffer, so a live holder does
    // not keep an id loadable.
    cache().clearCache();
    EXPECT_EQ (cache().loadSharedAudioBuffer (id), nullptr);
}

TEST_F (SharedAudioManagerTest, ContentHashIsSha256OfLittleEndianSamplesChannelAfterChannel)
{
    // SHA-256 of four zero bytes, and of the bytes of 1.0f (00 00 80 3f) followed by four zero bytes.
    EXPECT_EQ (SharedAudioManager::computeContentHash (filled (1, 1, 0.0f)),
               "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119");

    // One sample per channel makes the order visible: channel 0 supplies the first four bytes,
    // channel 1 the last four. The digest covers just these eight bytes, with no channel count or
    // length mixed in.
    juce::AudioBuffer<float> twoChannels (2, 1);
    twoChannels.setSample (0, 0, 1.0f);
    twoChannels.setSample (1, 0, 0.0f);
    const unsigned char bytes[] = { 0, 0, 0x80, 0x3f, 0, 0, 0, 0 };
    EXPECT_EQ (SharedAudioManager::computeContentHash (twoChannels), juce::SHA256 (bytes, sizeof (bytes)).toHexString());
}

TEST_F (SharedAudioManagerTest, IdsThatCannotBeFileNamesAreRefused)
{
    const auto audio = lumivard::test::makeTestAudio (1, 10);
    const auto base64 = PlanarAudioBase64::encode (audio);

    // An id is 1 to 16 hex digits, or exactly 64 for a content hash. The list holds an empty id,
    // path and extension characters, 17 digits, letters outside hex, and 63 digits.
    const juce::StringArray badIds { "", "../../evil", "abc.wav", "abc/def", "0123456789abcdef0", "zz", juce::String::repeatedString ("a", 63) };

    for (const auto& bad : badIds)
    {
        EXPECT_FALSE (cache().addAudioBufferWithId (bad, "x.wav", audio, 44100.0)) << bad;
        EXPECT_EQ (cache().addAudioFromBase64 (bad, "x.wav", base64, 1, 10, 44100.0), "") << bad;
        EXPECT_FALSE (cache().hasAudioFile (bad)) << bad;
    }

    EXPECT_EQ (cache().getAllFileIds().size(), 0);
    EXPECT_EQ (cache().getCacheDirectory().getParentDirectory().findChildFiles (juce::File::findFiles, true, "*evil*").size(), 0);

    // "0f" 32 times is 64 digits, the length of a content hash. Audio added under a given id is
    // not marked as locally owned, unlike audio added through addAudioBuffer.
    const auto hash = juce::String::repeatedString ("0f", 32);
    EXPECT_TRUE (cache().addAudioBufferWithId (hash, "x.wav", audio, 44100.0));
    EXPECT_FALSE (cache().isLocallyOwned (hash));
    // Sixteen digits is the longest short form, and upper-case hex is accepted too.
    EXPECT_TRUE (cache().addAudioBufferWithId ("0123456789ABCDEF", "x.wav", audio, 44100.0));
}

TEST_F (SharedAudioManagerTest, Base64ImportChecksTheBlockSize)
{
    const auto audio = lumivard::test::makeTestAudio (2, 100);
    const auto base64 = PlanarAudioBase64::encode (audio);

    // The block holds 2 * 100 = 200 samples, so claims of 202 and of 198 both fail: the size must
    // match exactly, not merely suffice. A refused import returns an empty string and leaves no
    // record.
    EXPECT_EQ (cache().addAudioFromBase64 ("abc", "x.wav", base64, 2, 101, 44100.0), "");
    EXPECT_EQ (cache().addAudioFromBase64 ("abc", "x.wav", base64, 2, 99, 44100.0), "");
    EXPECT_EQ (cache().addAudioFromBase64 ("abc", "x.wav", "not base64!", 2, 100, 44100.0), "");
    EXPECT_FALSE (cache().hasAudioFile ("abc"));

    EXPECT_EQ (cache().addAudioFromBase64 ("abc", "x.wav", base64, 2, 100, 44100.0), "abc");
    EXPECT_TRUE (lumivard::test::buffersEqual (*cache().loadAudioBuffer ("abc"), audio));

    // An id already recorded is returned without decoding anything.
    EXPECT_EQ (cache().addAudioFromBase64 ("abc", "x.wav", "garbage", 1, 1, 44100.0), "abc");
}

TEST_F (SharedAudioManagerTest, SessionClearKeepsOnlyLocallyOwnedAudio)
{
    const auto local = cache().addAudioBuffer ("mine.wav", lumivard::test::makeTestAudio (1, 50, 1), 44100.0);
    ASSERT_TRUE (cache().addAudioBufferWithId ("beef", "theirs.wav", lumivard::test::makeTestAudio (1, 50, 2), 44100.0));
    ASSERT_TRUE (cache().addAudioBufferWithId ("cafe", "marked.wav", lumivard::test::makeTestAudio (1, 50, 3), 44100.0));
    cache().markAsLocallyOwned ("cafe");
    // Marking an unknown id must not create a record; the list compared below would show one.
    cache().markAsLocallyOwned ("absent");

    // The path is fetched before the clear, because the record that holds it is gone afterwards.
    const auto theirFile = cache().getAudioInfo ("beef")->cachedFile;
    cache().clearSessionCache();

    auto remaining = cache().getAllFileIds();
    EXPECT_TRUE (std::is_sorted (remaining.begin(), remaining.end())); // in the records' order
    // Both lists are sorted the same way, so the comparison does not depend on where the computed
    // local id falls relative to "cafe".
    remaining.sort (false);
    juce::StringArray expected (local, juce::String ("cafe"));
    expected.sort (false);
    EXPECT_EQ (remaining, expected);
    EXPECT_FALSE (theirFile.exists());
    EXPECT_TRUE (cache().getAudioInfo (local)->cachedFile.existsAsFile());

    // Adding an id that is recorded writes nothing and keeps the record.
    EXPECT_TRUE (cache().addAudioBufferWithId ("cafe", "other.wav", lumivard::test::makeTestAudio (2, 9), 8000.0));
    EXPECT_EQ (cache().getAudioInfo ("cafe")->originalFilename, "marked.wav");
}

// Four threads race to add equal audio. Were the check for an existing id and the writing of its
// record not one step, two threads could both find the id free.
TEST_F (SharedAudioManagerTest, ConcurrentAddsOfOneClipWriteOneRecord)
{
    const auto audio = lumivard::test::makeTestAudio (2, 20000);
    std::vector<std::thread> threads;
    juce::StringArray ids[4];

    // Each thread writes to its own array element, so the results need no lock; they are read
    // after the joins.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] { ids[t].add (cache().addAudioBuffer ("clip.wav", audio, 44100.0)); });

    for (auto& thread : threads)
        thread.join();

    for (const auto& id : ids)
        EXPECT_EQ (id, ids[0]);

    EXPECT_EQ (cache().getAllFileIds().size(), 1);
    EXPECT_TRUE (lumivard::test::buffersEqual (*cache().loadAudioBuffer (ids[0][0]), audio));
}
