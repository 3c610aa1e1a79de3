/*
 * Tests a pattern's life as data and as a component: writing to JSON and back, limits on what is
 * accepted, where its audio comes from, copying, painting and the note summary used for previews.
 * Audio can arrive as embedded samples, by an id looked up in the shared cache, or from a local
 * file when the caller allows it, and the tests take these routes one at a time. The cache is a
 * process-wide singleton that outlives a test, so tests that depend on its contents clear it or
 * leave the id out of the JSON. The sample rate has to be set before a buffer, since the length in
 * seconds is worked out at that moment.
 */
#include "core/PlanarAudioBase64.h"
#include "model/Pattern.h"
#include "support/GoldenFile.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "sync/SharedAudioManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// One line with up to 15 decimal places. The golden files were compared in this form, so other
// settings here would make them fail without any change in Pattern.
juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}

// The folder is shared by the tests that use it and isn't emptied between them, so each test needs
// file names of its own. Creating it again when it exists does no harm.
juce::File scratchFolder()
{
    auto folder = lumivard::test::temporaryHome().getChildFile ("pattern-test");
    folder.createDirectory();
    return folder;
}

// The pattern id is fixed because a new Pattern makes a different one each time, which could not
// match a golden file. The quotes in the name check that escaping survives the round trip.
Pattern makePianoPattern()
{
    Pattern pattern ("Lead \"hook\"");
    pattern.patternId = "0123456789abcdef0123456789abcdef";
    pattern.tsLow = 4;
    pattern.tsHight = 4;
    pattern.lowNote = 36;
    pattern.highNote = 96;
    pattern.notes.emplace_back ("00112233445566778899aabbccddeeff", (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    pattern.notes.emplace_back ("ffeeddccbbaa99887766554433221100", (juce::uint8) 67, (juce::uint8) 80, 1920u, 240u, NoteModel::Flags());
    return pattern;
}

// Two channels of three samples, each different enough to show a swap of channels or samples. The
// values are exact in binary floating point, so the encoded text is the same on each run.
Pattern makeAudioPattern()
{
    juce::AudioBuffer<float> audio (2, 3);
    const float samples[2][3] = { { 0.0f, 0.5f, -1.0f }, { 0.25f, -0.125f, 1.0f } };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            audio.setSample (c, i, samples[c][i]);

    Pattern pattern ("Kick");
    pattern.patternId = "fedcba9876543210fedcba9876543210";
    pattern.isAudioPattern = true;
    pattern.audioFilePath = "/samples/Kick.wav";
    // Must come before setAudioBuffer, which turns 3 samples at this rate into a length of 3 /
    // 48000 s.
    pattern.sampleRate = 48000.0;
    pattern.setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (audio));
    return pattern;
}
} // namespace

TEST (PatternTest, JsonOfPianoAndAudioPatternsMatchesTheGoldenTextAndReadsBack)
{
    const auto piano = makePianoPattern();
    const auto audio = makeAudioPattern();

    EXPECT_TRUE (lumivard::test::matchesGoldenFile (oneLine (piano.toJson (false)), "model/pattern_piano.json"));
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (oneLine (audio.toJson (false)), "model/pattern_audio_embedded.json"));
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (oneLine (audio.toJson (true)), "model/pattern_audio_id_only.json"));

    Pattern readPiano ("New Pattern");
    // Goes through text rather than handing the var over, so printing and parsing are covered as
    // well.
    readPiano.fromJson (parse (oneLine (piano.toJson (false))));
    EXPECT_EQ (oneLine (readPiano.toJson (false)), oneLine (piano.toJson (false)));
    EXPECT_EQ (readPiano.getName(), "Lead \"hook\"");

    // The embedded form carries the samples, so it reads back whole even without the cache.
    auto embedded = audio.toJson (false);
    // The shared cache can already hold these samples, since the id-only form was written above.
    // With the id left in, the buffer might come from there and the test would say nothing about
    // the embedded data.
    embedded.getDynamicObject()->removeProperty ("audioFileId");
    Pattern readAudio ("New Pattern");
    readAudio.fromJson (embedded);
    ASSERT_NE (readAudio.getAudioBuffer(), nullptr);
    EXPECT_TRUE (lumivard::test::buffersEqual (*readAudio.getAudioBuffer(), *audio.getAudioBuffer()));
    EXPECT_DOUBLE_EQ (readAudio.sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ (readAudio.audioLength, 3.0 / 48000.0);
}

// A pattern keeps one id in files and events: copies share it, a document names it, and a
// document that names none (or something that is not an id) leaves the pattern its own.
TEST (PatternTest, ThePatternIdTravelsWithItsJsonAndCopies)
{
    Pattern original ("Bass");
    EXPECT_EQ (original.patternId.length(), 32);
    EXPECT_NE (Pattern ("Bass").patternId, original.patternId);
    EXPECT_EQ (Pattern (original).patternId, original.patternId);

    // One row names an acceptable id; the others name none, an empty one, a number, one with a
    // space and one that is too long. The check below compares with that single good id, so
    // another accepted row would need its own expected value.
    const struct
    {
        const char* json;
        bool taken;
    } cases[] = {
        { R"({"name": "A", "id": "abc-123_X"})", true },
        { R"({"name": "A"})", false },
        { R"({"name": "A", "id": ""})", false },
        { R"({"name": "A", "id": 42})", false },
        { R"({"name": "A", "id": "has space"})", false },
        { R"({"name": "A", "id": "0123456789012345678901234567890123456789012345678901234567890123456789"})", false },
    };

    for (const auto& c : cases)
    {
        Pattern read ("B");
        // The id is made at random by the constructor, so it has to be noted before reading to
        // tell whether it was kept.
        const auto before = read.patternId;
        read.fromJson (parse (c.json));
        EXPECT_EQ (read.patternId, c.taken ? juce::String ("abc-123_X") : before) << c.json;
    }

    Pattern back ("B");
    back.fromJson (original.toJson (true));
    EXPECT_EQ (back.patternId, original.patternId);
}

TEST (PatternTest, ReadingClampsNoteValuesAndTakesDefaultsForWhatIsMissing)
{
    Pattern pattern ("before");
    // Values out of range go to the nearest limit: 200 becomes 127, -5 and -10 become 0, and
    // 5000000000 becomes 4294967295. Fractions are cut off, not rounded, so 0.5 reads as 0 and 1.9
    // as 1. The entries 7, "text" and [1, 2] are not objects and are skipped, which leaves two
    // notes.
    pattern.fromJson (parse (R"({"isAudioPattern": 1, "notes": [
        {"uuid": "a", "note": 200, "velocity": -5, "startTime": -10, "noteLength": 5000000000},
        7, "text", [1, 2],
        {"uuid": "b", "note": 0.5, "velocity": 127, "startTime": 1.9, "noteLength": 480}]})"));

    // A missing name empties the name instead of keeping "before": reading an object replaces the
    // fields, it doesn't merge into them.
    EXPECT_EQ (pattern.name, "");
    EXPECT_EQ (pattern.getName(), "");
    EXPECT_FALSE (pattern.isAudioPattern); // a number is not the JSON true
    EXPECT_DOUBLE_EQ (pattern.sampleRate, 0.0);
    ASSERT_EQ (pattern.notes.size(), 2u);
    EXPECT_EQ (pattern.notes[0].note, 127);
    EXPECT_EQ (pattern.notes[0].velocity, 0);
    EXPECT_EQ (pattern.notes[0].startTime, 0u);
    EXPECT_EQ (pattern.notes[0].noteLength, 0xFFFFFFFFu);
    EXPECT_EQ (pattern.notes[1].note, 0);
    EXPECT_EQ (pattern.notes[1].startTime, 1u);
    EXPECT_FALSE ((bool) pattern.notes[1].triggerCallback);

    // A non-object changes nothing.
    pattern.setName ("kept");
    pattern.fromJson (parse ("[1, 2]"));
    pattern.fromJson ({});
    EXPECT_EQ (pattern.name, "kept");
    EXPECT_EQ (pattern.notes.size(), 2u);
}

TEST (PatternTest, EmbeddedAudioOfTheWrongSizeIsRejectedWithoutOverreading)
{
    const auto data = [] (int channels, int samples) {
        return lumivard::test::makeTestAudio (channels, samples);
    };

    // The counts are what the JSON claims, and base64 is what it carries; accepted says whether a
    // buffer should result.
    struct Case
    {
        const char* what;
        juce::String base64;
        int channels, samples;
        bool accepted;
    };

    // The claimed size must match the data exactly: 2 x 5 samples are refused when the JSON says 2
    // x 6 or 2 x 4. The huge row claims 64 x 2147483647 = 137438953408 samples, more than 32 bits
    // can hold, so a size worked out in int would wrap before the comparison. In the 65-channel
    // row data and counts agree, so the refusal comes from the channel count alone.
    const Case cases[] = {
        { "exact", PlanarAudioBase64::encode (data (2, 5)), 2, 5, true },
        { "block one sample short", PlanarAudioBase64::encode (data (2, 5)), 2, 6, false },
        { "block one sample long", PlanarAudioBase64::encode (data (2, 5)), 2, 4, false },
        { "huge count over a tiny block", PlanarAudioBase64::encode (data (1, 1)), 64, 2147483647, false },
        { "too many channels", PlanarAudioBase64::encode (data (65, 1)), 65, 1, false },
        { "no channels", "", 0, 5, false },
        { "not Base64", "@@@@", 1, 1, false },
        { "padding in the middle", "AA==AAAA", 1, 1, false },
    };

    for (const auto& c : cases)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", "clip");
        object->setProperty ("isAudioPattern", true);
        object->setProperty ("audioChannels", c.channels);
        object->setProperty ("audioSamples", c.samples);
        object->setProperty ("audioData", c.base64);

        Pattern pattern ("New Pattern");
        pattern.fromJson (juce::var (object.release()));
        // Refused audio doesn't undo the rest of the read: the pattern stays an audio pattern,
        // just without a buffer.
        EXPECT_TRUE (pattern.isAudioPattern) << c.what;
        EXPECT_EQ (pattern.getAudioBuffer() != nullptr, c.accepted) << c.what;
    }
}

TEST (PatternTest, LocalAudioPathIsOpenedOnlyWhenAllowedAndOnlyForRegularAudioFiles)
{
    const auto folder = scratchFolder();
    const auto audio = lumivard::test::makeTestAudio (1, 2000, 7);
    const auto wav = folder.getChildFile ("Snare.wav");
    ASSERT_TRUE (lumivard::test::writeWavFile (wav, audio, 44100.0));

    // The contents are a proper WAV file and only the name is different, so a refusal here can't
    // be blamed on decoding.
    const auto disguised = folder.getChildFile ("secret.txt");
    ASSERT_TRUE (wav.copyFileTo (disguised));

    // The extension alone would let this through; it has to be refused because it is not a regular
    // file.
    const auto folderNamedWav = folder.getChildFile ("folder.wav");
    folderNamedWav.createDirectory();

    // Opening a pipe would block the message thread for good.
    const auto pipe = folder.getChildFile ("pipe.wav");
    // mkfifo fails when the path already exists, so this step depends on a home folder without a
    // pipe left from an earlier run.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // The JSON holds a path but no samples and no id, so a buffer can only come from opening the
    // file. The allow flag is passed on as the second argument of fromJson.
    const auto readWithPath = [] (const juce::File& file, bool allow) {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", "remote");
        object->setProperty ("isAudioPattern", true);
        object->setProperty ("audioFilePath", file.getFullPathName());
        Pattern pattern ("New Pattern");
        pattern.fromJson (juce::var (object.release()), allow);
        return pattern;
    };

    // Same file and same JSON as the accepted read below, with only the flag different. The name
    // stays "remote" because nothing was decoded.
    const auto fromNetwork = readWithPath (wav, false);
    EXPECT_EQ (fromNetwork.getAudioBuffer(), nullptr);
    EXPECT_EQ (fromNetwork.name, "remote");

    const auto fromProject = readWithPath (wav, true);
    ASSERT_NE (fromProject.getAudioBuffer(), nullptr);
    EXPECT_TRUE (lumivard::test::buffersEqual (*fromProject.getAudioBuffer(), audio));
    EXPECT_EQ (fromProject.name, "Snare"); // decoding renames after the file
    // The id is worked out from the samples, so audio read from disk gets the same id as the
    // buffer the file was written from.
    EXPECT_EQ (fromProject.audioFileId, SharedAudioManager::getInstance().generateFileId (audio));
    EXPECT_TRUE (SharedAudioManager::getInstance().hasAudioFile (fromProject.audioFileId));

    // Opening is allowed for these, so each must be refused on its own account: wrong extension,
    // folder, pipe, and no file at all.
    for (const auto& refused : { disguised, folderNamedWav, pipe, folder.getChildFile ("missing.wav") })
        EXPECT_EQ (readWithPath (refused, true).getAudioBuffer(), nullptr) << refused.getFullPathName();

    // A relative path names nothing.
    auto relative = std::make_unique<juce::DynamicObject>();
    relative->setProperty ("isAudioPattern", true);
    relative->setProperty ("audioFilePath", "Snare.wav");
    Pattern fromRelative ("New Pattern");
    fromRelative.fromJson (juce::var (relative.release()), true);
    EXPECT_EQ (fromRelative.getAudioBuffer(), nullptr);
}

TEST (PatternTest, AudioTravelsByCacheIdAndAnUnknownIdStaysPending)
{
    const auto pattern = makeAudioPattern();
    const auto idOnly = pattern.toJson (true);
    // With true, toJson names the audio by id and leaves the samples out, so a receiver depends on
    // finding that id in the cache.
    const auto id = idOnly["audioFileId"].toString();

    EXPECT_FALSE (idOnly.getDynamicObject()->hasProperty ("audioData"));
    ASSERT_TRUE (SharedAudioManager::getInstance().hasAudioFile (id));

    Pattern received ("New Pattern");
    received.fromJson (idOnly);
    ASSERT_NE (received.getAudioBuffer(), nullptr);
    EXPECT_TRUE (lumivard::test::buffersEqual (*received.getAudioBuffer(), *pattern.getAudioBuffer()));
    EXPECT_EQ (received.audioFileId, id);
    EXPECT_DOUBLE_EQ (received.audioLength, pattern.audioLength); // kept from the JSON

    // Copying a var shares the object behind it, so setting a property on a plain copy would
    // change idOnly too. clone makes a separate object.
    auto unknown = idOnly.clone();
    unknown.getDynamicObject()->setProperty ("audioFileId", juce::String::repeatedString ("ab", 32));
    Pattern pending ("New Pattern");
    pending.fromJson (unknown);
    EXPECT_EQ (pending.getAudioBuffer(), nullptr);
    // The id is kept although nothing was found for it, and the pattern still counts as audio.
    // Together with the null buffer this marks audio that has yet to arrive; dropping the id would
    // lose the only link to it.
    EXPECT_EQ (pending.audioFileId, juce::String::repeatedString ("ab", 32));
    EXPECT_TRUE (pending.isAudioPattern);

    // A cloud hash, when the playlist has set one, is what the id-only form names.
    auto withHash = makeAudioPattern();
    withHash.cloudAudioHash = "cloudhash";
    EXPECT_EQ (withHash.toJson (true)["audioFileId"].toString(), "cloudhash");

    // Reading leaves the cloud hash alone and drops audio held from before.
    withHash.fromJson (makePianoPattern().toJson (false));
    EXPECT_EQ (withHash.cloudAudioHash, "cloudhash");
    EXPECT_EQ (withHash.getAudioBuffer(), nullptr);
    EXPECT_FALSE (withHash.isAudioPattern);
}

TEST (PatternTest, AudioPatternWithoutBufferWritesNoAudioKeys)
{
    Pattern pattern ("empty clip");
    pattern.isAudioPattern = true;
    // Even the embedded form leaves the audio keys out when there is no buffer, so a reader never
    // sees counts without data. The notes array is written all the same, though it is empty.
    const auto json = pattern.toJson (false);

    for (const auto* key : { "audioChannels", "audioSamples", "audioData", "audioFileId" })
        EXPECT_FALSE (json.getDynamicObject()->hasProperty (key)) << key;

    EXPECT_TRUE (json["notes"].isArray());
}

TEST (PatternTest, SetAudioBufferTakesTheLengthFromTheCurrentRate)
{
    Pattern pattern ("clip");
    pattern.audioLength = 3.0;
    // An empty pointer leaves the length alone, so a length already read from JSON survives when
    // there is no audio yet.
    pattern.setAudioBuffer (std::unique_ptr<juce::AudioBuffer<float>>());
    EXPECT_DOUBLE_EQ (pattern.audioLength, 3.0);

    // 44100 samples at 22050 per second make 2 seconds, replacing the 3.0 set above. Setting the
    // rate after the buffer would not give this value.
    pattern.sampleRate = 22050.0;
    pattern.setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (2, 44100));
    EXPECT_DOUBLE_EQ (pattern.audioLength, 2.0);
}

TEST (PatternTest, OneNameSetterKeepsComponentNameAndNameFieldEqual)
{
    Pattern pattern ("first");
    EXPECT_EQ (pattern.getName(), "first");

    // Component::setName is virtual, so a call through the base class must update the field as
    // well; otherwise name would still read "first" while the component shows the new one.
    static_cast<juce::Component&> (pattern).setName ("through the component");
    EXPECT_EQ (pattern.name, "through the component");

    pattern.fromJson (parse (R"({"name": "from json"})"));
    EXPECT_EQ (pattern.getName(), "from json");
    EXPECT_EQ (pattern.name, "from json");
}

TEST (PatternTest, CopiesAreFreshComponentsSharingTheImmutableAudio)
{
    // Declared before the pattern, so it is destroyed after its child.
    juce::Component parent;
    auto source = makeAudioPattern();
    source.notes.emplace_back();
    // The source is given things that a copy must leave behind (callback, parent, bounds) next to
    // things it must take along (notes, hash, audio).
    source.notes.back().triggerCallback = [] (int, int) {};
    source.cloudAudioHash = "hash";
    parent.addAndMakeVisible (source);
    source.setBounds (1, 2, 30, 40);

    Pattern copy (source);
    EXPECT_EQ (copy.getName(), "Kick");
    EXPECT_EQ (copy.getParentComponent(), nullptr);
    EXPECT_TRUE (copy.getBounds().isEmpty());
    // Compares pointers, not samples: both patterns hold the same buffer, so copying a pattern
    // costs no audio memory. That works because the buffer isn't changed once it is set.
    EXPECT_EQ (copy.getAudioBuffer(), source.getAudioBuffer());
    EXPECT_EQ (copy.cloudAudioHash, "hash");
    ASSERT_EQ (copy.notes.size(), 1u);
    // The note itself is copied but its callback is dropped, so a copy can't call back into
    // whatever the original was wired to.
    EXPECT_FALSE ((bool) copy.notes[0].triggerCallback);

    Pattern assigned ("other");
    assigned = source;
    EXPECT_EQ (assigned.name, "Kick");
    EXPECT_DOUBLE_EQ (assigned.sampleRate, 48000.0);

    Pattern moved ("moved");
    // The raw pointer stays valid through the move because source still holds the buffer. It is
    // also the buffer that assigned shares, so finding it in moved shows that it was handed over
    // and not duplicated.
    const auto* samples = source.getAudioBuffer().get();
    moved = std::move (assigned);
    EXPECT_EQ (moved.getAudioBuffer().get(), samples);
    EXPECT_EQ (assigned.getAudioBuffer(), nullptr);
    EXPECT_EQ (moved.name, "Kick");

    parent.removeChildComponent (&source);
}

TEST (PatternTest, LoadAudioFileChangesNothingWhenTheFileCannotBeDecoded)
{
    const auto folder = scratchFolder();
    // The extension is right but the contents are not, so the failure comes from decoding and not
    // from the name check.
    const auto garbage = folder.getChildFile ("Noise.wav");
    garbage.replaceWithText ("this is not audio");

    Pattern pattern ("keep");
    EXPECT_FALSE (pattern.loadAudioFile (garbage));
    EXPECT_FALSE (pattern.loadAudioFile (folder.getChildFile ("absent.wav")));
    EXPECT_EQ (pattern.name, "keep");
    EXPECT_FALSE (pattern.isAudioPattern);

    const auto good = folder.getChildFile ("Loop.flac");
    const auto audio = lumivard::test::makeTestAudio (2, 4410);
    juce::FlacAudioFormat flac;
    {
        // The inner block matters: the writer finishes the file and closes the stream when it is
        // destroyed, which has to happen before the file is loaded below.
        auto stream = std::make_unique<juce::FileOutputStream> (good);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream only if it was created, so the unique_ptr lets go after the
        // null check. Releasing earlier would leak the stream on failure, and not releasing would
        // delete it twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    EXPECT_TRUE (pattern.loadAudioFile (good));
    EXPECT_EQ (pattern.name, "Loop");
    EXPECT_EQ (pattern.audioFilePath, good.getFullPathName());
    // 4410 samples at 44100 per second.
    EXPECT_DOUBLE_EQ (pattern.audioLength, 0.1);
    EXPECT_TRUE (pattern.isAudioPattern);
    EXPECT_EQ (pattern.getAudioBuffer()->getNumChannels(), 2);
}

// Regression: every pattern decoded from one file held a copy of its samples of its own (a song
// of 161 clips of one take held 161 copies).
TEST (PatternTest, AudioDecodedAgainWhileHeldSharesTheBuffer)
{
    // Starts from an empty cache, so a buffer shared below must come from the loads in this test.
    SharedAudioManager::getInstance().clearCache();
    const auto file = scratchFolder().getChildFile ("Take.wav");
    const auto audio = lumivard::test::makeTestAudio (2, 6000, 5);
    ASSERT_TRUE (lumivard::test::writeWavFile (file, audio, 48000.0));

    Pattern first ("a"), second ("b"), fromJson ("c"), shared ("d");
    ASSERT_TRUE (first.loadAudioFile (file));
    ASSERT_TRUE (second.loadAudioFile (file));
    // Equal pointers, not just equal samples: the second load decodes to audio that is already
    // held and takes the existing buffer.
    EXPECT_EQ (second.getAudioBuffer(), first.getAudioBuffer());
    EXPECT_TRUE (lumivard::test::buffersEqual (*second.getAudioBuffer(), audio));
    EXPECT_EQ (second.audioFileId, first.audioFileId);

    // The JSON carries an id and no samples, so its buffer has to be the one found through the
    // cache.
    fromJson.fromJson (parse ("{\"name\": \"Take\", \"isAudioPattern\": true, \"sampleRate\": 48000, \"audioFileId\": \"" + first.audioFileId + "\"}"));
    EXPECT_EQ (fromJson.getAudioBuffer(), first.getAudioBuffer());

    // Takes over the description along with the buffer: name, path, rate, length and id. The
    // length is 6000 / 48000 = 0.125 s.
    shared.shareAudioOf (first);
    EXPECT_EQ (shared.getAudioBuffer(), first.getAudioBuffer());
    EXPECT_EQ (shared.name, "Take");
    EXPECT_EQ (shared.audioFilePath, file.getFullPathName());
    EXPECT_DOUBLE_EQ (shared.sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ (shared.audioLength, 0.125);
    EXPECT_EQ (shared.audioFileId, first.audioFileId);
    EXPECT_TRUE (shared.isAudioPattern);

    // The file changed on disk: its new samples are decoded and kept apart.
    auto edited = audio;
    // One changed sample is enough to give the audio another id, so the path alone must not decide
    // what is shared. The generated sample has to differ from 0 here, or the edit would change
    // nothing.
    edited.setSample (0, 3, 0.0f);
    ASSERT_TRUE (lumivard::test::writeWavFile (file, edited, 48000.0));
    Pattern reloaded ("e");
    ASSERT_TRUE (reloaded.loadAudioFile (file));
    EXPECT_NE (reloaded.getAudioBuffer(), first.getAudioBuffer());
    EXPECT_TRUE (lumivard::test::buffersEqual (*reloaded.getAudioBuffer(), edited));
    EXPECT_NE (reloaded.audioFileId, first.audioFileId);
    // Lets go of the cached audio so that later tests don't find it.
    SharedAudioManager::getInstance().clearCache();
}

TEST (PatternTest, PaintsItsNameOnLightGoldenrod)
{
    Pattern pattern ("Verse");
    pattern.setBounds (0, 0, 120, 30);
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        // The inner block ends the drawing context before the pixels are read.
        juce::Graphics g (image);
        pattern.paint (g);
    }

    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xFF000000));  // outline
    EXPECT_EQ (image.getPixelAt (3, 15), juce::Colour (0xFFFAFAD2)); // background
    {
        juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile ("pattern.png"));
        // FileOutputStream opens an existing file at its end, so a repeated run would append a
        // second image. Going back to the start and truncating replaces it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    int dark = 0;

    // Counts dark pixels in a 60 x 20 area well inside the outline, so the border can't add to the
    // count. The threshold is low because the exact number depends on the font in use.
    for (int x = 30; x < 90; ++x)
        for (int y = 5; y < 25; ++y)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                ++dark;

    EXPECT_GT (dark, 20); // the name is drawn in the middle
}

// The clips' previews read a summary of the notes that is taken once per change of them, not a
// walk of every note by every clip each time one is drawn.
TEST (PatternTest, ThePreviewSummaryIsTakenAgainOnlyWhenTheNotesChange)
{
    Pattern pattern ("Keys");

    // Notes run through the pitches 40 to 69 (40 + i % 30), each starting 240 ticks after the one
    // before and lasting 120.
    for (int i = 0; i < 500; ++i)
        pattern.notes.emplace_back (juce::String (i), (juce::uint8) (40 + i % 30), (juce::uint8) 100, (juce::uint32) (i * 240), (juce::uint32) 120, NoteModel::Flags());

    const auto first = pattern.getPreviewSummary (1);
    EXPECT_EQ (first->notes.size(), 500u);
    EXPECT_EQ (first->lowest, 40);
    EXPECT_EQ (first->highest, 69);
    // Note 2 starts at tick 480 and ends at 600; with 1920 ticks to a bar that is 0.25 and 0.3125
    // bars.
    EXPECT_DOUBLE_EQ (first->notes[2].startBars, 0.25);
    EXPECT_DOUBLE_EQ (first->notes[2].endBars, 0.3125);
    // The argument is a frame number. Comparing pointers shows that the same summary is handed
    // out, where equal contents could also come from building it again.
    EXPECT_EQ (pattern.getPreviewSummary (1), first) << "the clips of one frame share it";
    EXPECT_EQ (pattern.getPreviewSummary (2), first) << "unchanged notes keep it";

    // The rows build on each other and must stay in this order. Note 3 goes down to pitch 20, then
    // is erased, which brings the lowest back to 40 with 499 notes left. The last row keeps two
    // copies of the last note, whose pitch is 40 + 499 % 30 = 59.
    const struct
    {
        const char* name;
        std::function<void()> change;
        int lowest;
        size_t count;
    } changes[] = {
        { "a note edited in place", [&] { pattern.notes[3].note = 20; }, 20, 500 },
        { "a note taken away", [&] { pattern.notes.erase (pattern.notes.begin() + 3); }, 40, 499 },
        { "notes replaced", [&] { pattern.notes = std::vector<NoteModel> (2, pattern.notes.back()); }, 40 + 499 % 30, 2 },
    };

    juce::uint64 frame = 10;

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        // Each call uses a frame number not used before, so a change of notes is looked for both
        // times. The summary from before is held while the new one is taken, so the two pointers
        // can't be equal through reused memory.
        const auto before = pattern.getPreviewSummary (++frame);
        c.change();
        const auto after = pattern.getPreviewSummary (++frame);
        EXPECT_NE (after, before);
        EXPECT_EQ (after->lowest, c.lowest);
        EXPECT_EQ (after->notes.size(), c.count);
    }
}
