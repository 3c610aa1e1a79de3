/*
 * Checks how an arrangement is written to JSON and read back, and what leaves it by other routes:
 * comment requests, audio reloads, snapshots and MIDI files. Most tests build a document, pass it
 * to deserializePlaylistFromJson and inspect both the clips and the text saved again, so a bad
 * value has to be corrected on reading and must not return on saving. The second argument of that
 * call separates a local file from a peer's document, and only the local one may open audio paths.
 * The MIDI tests start from createArrangementSnapshot, which carries the clips out of the view to
 * the exporter.
 */
#include "PlaylistTestSupport.h"
#include "app/ServerConfig.h"
#include "cloud/PatternCommentManager.h"
#include "editors/MidiExportThread.h"
#include "support/CannedHttpServer.h"
#include "support/GoldenFile.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"
#include "sync/SharedAudioManager.h"

#include <sys/stat.h>

using namespace lumivard::test;

namespace
{
// Writes the document on one line with up to 15 decimals, enough to expose the rounding of a bar
// stored as float, and ends it with a newline as a text file would.
juce::String documentText (const PlaylistPianoRollComponent& view)
{
    return juce::JSON::toString (view.serializePlaylistToJson(), true, 15) + "\n";
}

/** An arrangement with a bound piano clip, an unbound one, an audio clip whose file is missing,
    and two tracks with mixer settings. */
void buildArrangement (ArrangementFixture& f)
{
    // The pattern has to exist before the document is read, since the first clip is bound to it by
    // name during reading. "Missing" is never created, so the second clip stays unbound.
    f.pianoPattern ("Lead", { { 0, 480 }, { 960, 480 } });
    f.view.deserializePlaylistFromJson (juce::JSON::parse (juce::String (R"({
        "notes": [
            { "track": 0, "startBar": 0.0, "lengthBars": 1.0, "noteNumber": 60, "velocity": 100, "patternName": "Lead", "isAudioPattern": false },
            { "track": 4, "startBar": 2.5, "lengthBars": 0.5, "noteNumber": 60, "velocity": 90, "patternName": "Missing", "isAudioPattern": false },
            { "track": 2, "startBar": 0.9975, "lengthBars": 1.5, "noteNumber": 60, "velocity": 100, "patternName": "kick",
              "isAudioPattern": true,
              "audioPatternData": { "name": "kick", "isAudioPattern": true, "audioFilePath": "/samples/drums/kick.wav", "audioLength": 3.0, "sampleRate": 48000.0 } }
        ],
        "loopEndTime": 19.25,
        "trackSettings": { "3": { "volume": 0.5, "pan": 0.0 }, "7": { "volume": 1.0, "pan": 0.25 } }
    })")));
}

// Writes 16000 samples at 16000 Hz, which is the one second that audioDocument states as
// audioLength.
juce::File writeAudio (const juce::String& name)
{
    auto file = temporaryHome().getChildFile ("doc-audio").getChildFile (name);
    writeWavFile (file, makeTestAudio (2, 16000), 16000.0);
    return file;
}

// Builds a document with one audio clip on track 1 at bar 1. The path goes through JSON::toString,
// which adds the quotes and escapes characters that would otherwise break the surrounding text.
juce::var audioDocument (const juce::String& path)
{
    return juce::JSON::parse ("{\"notes\": [{\"track\": 1, \"startBar\": 1.0, \"lengthBars\": 1.0, \"noteNumber\": 60, \"velocity\": 100, "
                              "\"patternName\": \"loop\", \"isAudioPattern\": true, \"audioPatternData\": {\"name\": \"loop\", "
                              "\"isAudioPattern\": true, \"audioFilePath\": "
                              + juce::JSON::toString (path) + ", \"audioLength\": 1.0, \"sampleRate\": 16000.0}}]}");
}
} // namespace

TEST (PlaylistDocument, WrittenAndReadBackMatchesTheGoldenFile)
{
    ArrangementFixture f;
    buildArrangement (f);

    // The lines below index three clips, so a wrong count has to end the test here.
    ASSERT_EQ (f.view.grid.clips.size(), 3);
    EXPECT_EQ (f.clip (0)->getPianoPattern(), f.patterns["Lead"].get());
    EXPECT_EQ (f.clip (1)->getPianoPattern(), nullptr);
    // An audio clip gets its pattern object even when no samples could be loaded; callers have to
    // check the buffer separately from the pattern.
    ASSERT_NE (f.clip (2)->getAudioPattern(), nullptr);
    EXPECT_TRUE (f.clip (2)->getAudioPattern()->isAudioPattern);
    EXPECT_EQ (f.clip (2)->getAudioPattern()->getAudioBuffer(), nullptr);
    EXPECT_EQ (f.clip (2)->getX(), 399); // positions are truncated
    EXPECT_EQ (f.view.getLoopEndTime(), 19.25);
    EXPECT_EQ (f.actions.size(), 0u); // reading reports nothing

    // Every clip is written with its id, and a clip of a known pattern with the pattern's; the
    // golden text names them "clip<n>" and "<pattern>-id".
    const auto named = [] (ArrangementFixture& fixture) {
        auto text = documentText (fixture.view);

        // Ids differ between runs and would never match a stored text, so each is replaced by a
        // name derived from the clip's position. This also makes the order of clips part of the
        // comparison.
        for (int i = 0; i < fixture.view.grid.clips.size(); ++i)
            text = text.replace (fixture.clip (i)->clipId, "clip" + juce::String (i));

        for (const auto& [name, pattern] : fixture.patterns)
            text = text.replace (pattern->patternId, name + "-id");

        return text;
    };
    const auto text = named (f);
    EXPECT_TRUE (matchesGoldenFile (text, "editors/playlist-document.json"));

    // Read back, every clip keeps its id.
    ArrangementFixture again;
    // This "Lead" is another pattern object with one note instead of two. The document refers to
    // patterns without carrying their notes, so the difference must not show in the text.
    again.pianoPattern ("Lead", { { 0, 480 } });
    again.view.deserializePlaylistFromJson (juce::JSON::parse (documentText (f.view)));

    for (int i = 0; i < f.view.grid.clips.size(); ++i)
        EXPECT_EQ (again.clip (i)->clipId, f.clip (i)->clipId);

    // named() substitutes the pattern ids of the fixture it is given. The texts are therefore
    // equal only if the second view writes the id of its own "Lead" and not the one it read from
    // the first document.
    EXPECT_EQ (named (again), text);
}

TEST (PlaylistDocument, EmptyAndMalformedDocuments)
{
    ArrangementFixture f;
    // 17 bars is the loop end of an arrangement without clips, and tracks that still have their
    // default mixer settings are left out of trackSettings.
    EXPECT_EQ (oneLine (f.view.serializePlaylistToJson()), "{\"notes\": [], \"loopEndTime\": 17.0, \"trackSettings\": {}}");

    f.addClip (0, 0.0f, 1.0f, "A");
    // A "notes" value that is not an array counts as an empty list, so the existing clip is
    // removed rather than kept. A negative loop end falls back to 17.
    f.view.deserializePlaylistFromJson (juce::JSON::parse ("{\"notes\": \"nope\", \"loopEndTime\": -3}"));
    EXPECT_EQ (f.view.grid.clips.size(), 0);
    EXPECT_EQ (f.view.getLoopEndTime(), 17.0);

    f.view.deserializePlaylistFromJson (juce::JSON::parse ("[1, 2]")); // not an object: nothing changes
    // Values are clamped, not rejected: volume 3 becomes 1 and pan -2 becomes -1. The keys -1 and
    // 600 are whole numbers but lie outside the tracks 0 to 499.
    f.view.deserializePlaylistFromJson (juce::JSON::parse ("{\"trackSettings\": {\"7\": {\"volume\": 3, \"pan\": -2}, \"-1\": {\"volume\": 0.1}, \"600\": {\"volume\": 0.1}}}"));
    EXPECT_EQ (f.view.trackList.getTrackVolume (7), 1.0f);
    EXPECT_EQ (f.view.trackList.getTrackPan (7), -1.0f);
}

// Fault: a key that is not a track number read as track 0 ("abc") or as its leading digits ("2x"),
// so a document or a peer overwrote those tracks' settings.
TEST (PlaylistDocument, TrackSettingsUnderKeysThatAreNotTrackNumbersAreSkipped)
{
    struct Case
    {
        const char* key;
        int track; // the track a sloppy reading would have changed; -1 when none
        bool applied;
    };

    // A key counts only if it consists of digits and names an existing track. " 3", "+4" and "5.0"
    // would all pass a lenient number parser, and 9999999999 does not fit into an int; 499 is the
    // last track.
    const Case cases[] = {
        { "abc", 0, false },
        { "2x", 2, false },
        { " 3", 3, false },
        { "+4", 4, false },
        { "5.0", 5, false },
        { "1e1", 1, false },
        { "9999999999", -1, false },
        { "6", 6, true },
        { "12", 12, true },
        { "499", 499, true },
    };

    for (const auto& c : cases)
    {
        ArrangementFixture f;
        // The capture has to be in place before the document is read, because the skip message is
        // logged during reading.
        LogCapture log;
        auto settings = std::make_unique<juce::DynamicObject>();
        // Neither value is a default, so an applied setting can be told from an untouched track,
        // which has volume 1 and pan 0.
        settings->setProperty (c.key, object ({ { "volume", 0.25 }, { "pan", 0.5 } }));
        f.view.deserializePlaylistFromJson (object ({ { "trackSettings", juce::var (settings.release()) } }), false);

        if (c.track >= 0)
        {
            EXPECT_EQ (f.view.trackList.getTrackVolume (c.track), c.applied ? 0.25f : 1.0f) << c.key;
            EXPECT_EQ (f.view.trackList.getTrackPan (c.track), c.applied ? 0.5f : 0.0f) << c.key;
        }

        // The message must appear exactly when a key was skipped. For 9999999999 this is the only
        // check, as there is no track whose settings could be compared.
        EXPECT_EQ (log.countStartingWith ("PLAYLIST: Skipped track settings under a key that is not a track number") > 0, ! c.applied) << c.key;
    }
}

// Fault: a clip's note number and velocity from a document or a peer were taken as they came
// (300, -5) and saved back; a clip holds a MIDI note 0..127 and a velocity 1..127.
TEST (PlaylistDocument, NoteNumbersAndVelocitiesAreClampedWhereTheyAreRead)
{
    struct Case
    {
        juce::var noteNumber, velocity;
        int expectedNote, expectedVelocity;
    };

    // Values outside a range move to its nearest end. The last row has no usable numbers: "x" and
    // an empty var both read as 0, which is a valid note but below the least velocity, so the
    // velocity becomes 1.
    const Case cases[] = {
        { 300, 0, 127, 1 },
        { -5, -100, 0, 1 },
        { 60, 999, 60, 127 },
        { 0, 1, 0, 1 },
        { 127, 127, 127, 127 },
        { "x", juce::var(), 0, 1 },
    };

    juce::Array<juce::var> notes;

    for (const auto& c : cases)
        notes.add (object ({ { "track", 1 }, { "startBar", 1.0 }, { "lengthBars", 1.0 }, { "noteNumber", c.noteNumber }, { "velocity", c.velocity }, { "patternName", "A" }, { "isAudioPattern", false } }));

    // Clamping must not depend on where the document came from, so the same notes are read once as
    // a local file and once as a peer's.
    for (const auto fromFile : { true, false })
    {
        ArrangementFixture f;
        f.view.deserializePlaylistFromJson (object ({ { "notes", notes } }), fromFile);
        ASSERT_EQ (f.view.grid.clips.size(), (int) std::size (cases));
        // The saved values are compared as well as the clip's fields, so a bad number cannot
        // survive a load and save.
        const auto saved = f.view.serializePlaylistToJson()["notes"];

        for (int i = 0; i < (int) std::size (cases); ++i)
        {
            SCOPED_TRACE (juce::JSON::toString (notes[i], true));
            EXPECT_EQ (f.clip (i)->noteNumber, cases[i].expectedNote);
            EXPECT_EQ (f.clip (i)->velocity, cases[i].expectedVelocity);
            EXPECT_EQ ((int) saved[i]["noteNumber"], cases[i].expectedNote);
            EXPECT_EQ ((int) saved[i]["velocity"], cases[i].expectedVelocity);
        }
    }
}

TEST (PlaylistDocument, BarsFromDocumentsAndPeersAreFiniteAndBounded)
{
    // Regression: a clip at bar 1e9 overflowed the sample counts and made the paint loops run for
    // billions of steps.
    auto clipAt = [] (const juce::var& track, const juce::var& start, const juce::var& length) {
        return object ({ { "track", track }, { "startBar", start }, { "lengthBars", length }, { "noteNumber", 60 }, { "velocity", 100 }, { "patternName", "A" }, { "isAudioPattern", false } });
    };

    const auto inf = std::numeric_limits<double>::infinity();
    // The four clips cover too large, infinite, not a number and negative. Values that are not
    // finite read as 0 instead of going to the nearest limit: the start at +infinity becomes bar
    // 0, not 10000. A track of 1000000 becomes 499, the last one.
    juce::Array<juce::var> notes { clipAt (1, 1.0e9, 1.0e9), clipAt (2, inf, -inf), clipAt (3, std::nan (""), 2.0), clipAt (1000000, -5.0, 1.0) };
    ArrangementFixture f;
    f.view.deserializePlaylistFromJson (object ({ { "notes", notes }, { "loopEndTime", 1.0e12 } }));

    ASSERT_EQ (f.view.grid.clips.size(), 4);
    EXPECT_EQ (f.clip (0)->startBar, 10000.0f);
    EXPECT_EQ (f.clip (0)->lengthBars, 10000.0f);
    EXPECT_EQ (f.clip (1)->startBar, 0.0f);
    EXPECT_EQ (f.clip (1)->lengthBars, 0.25f) << "a length that reads as 0 takes the least clip length";
    EXPECT_EQ (f.clip (2)->startBar, 0.0f);
    EXPECT_EQ (f.clip (3)->track, 499);
    EXPECT_EQ (f.clip (3)->startBar, 0.0f);
    EXPECT_EQ (f.view.getLoopEndTime(), 10000.0);

    // A peer's clip values reach a clip through setValues: the same rule applies there.
    f.clip (0)->setValues (0, std::numeric_limits<float>::quiet_NaN(), 1.0e30f, 60, 100, "A");
    EXPECT_EQ (f.clip (0)->startBar, 0.0f);
    EXPECT_EQ (f.clip (0)->lengthBars, 10000.0f);

    // The widest arrangement still paints in a bounded time.
    f.view.updateLoopEndTime();
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    juce::Graphics g (image);
    f.view.grid.paintEntireComponent (g, false);
}

// Regression: startBar 1e308 became infinite when cut to float and landed on bar 0 while 1e9 was
// clamped to 10 000; a negative length left an invisible zero-length clip that was saved back.
TEST (PlaylistDocument, ExtremeClipValuesAreBoundedBeforeNarrowingAndEveryClipHasALength)
{
    struct Case
    {
        double start, length;
        float expectedStart, expectedLength;
    };

    // 1e308 fits a double but not a float, so it has to be limited while still a double. 1e-300 is
    // positive but becomes 0 as a float, so the least length of 0.25 has to cover it too. The last
    // row is in range and must pass unchanged.
    const Case cases[] = {
        { 1.0e308, 1.0e308, 10000.0f, 10000.0f },
        { 1.0e9, -3.0, 10000.0f, 0.25f },
        { -1.0e308, 0.0, 0.0f, 0.25f },
        { 2.5, 1.0e-300, 2.5f, 0.25f },
        { 3.0, 1.5, 3.0f, 1.5f },
    };

    juce::Array<juce::var> notes;

    for (const auto& c : cases)
        notes.add (object ({ { "track", 1 }, { "startBar", c.start }, { "lengthBars", c.length }, { "noteNumber", 60 }, { "velocity", 100 }, { "patternName", "A" }, { "isAudioPattern", false } }));

    // From this machine's file and from a peer's document alike; what is saved back is bounded too.
    for (const auto fromFile : { true, false })
    {
        ArrangementFixture f;
        // Going through text first makes the numbers pass the JSON writer and parser, as they
        // would in a stored document.
        f.view.deserializePlaylistFromJson (juce::JSON::parse (juce::JSON::toString (object ({ { "notes", notes } }))), fromFile);
        ASSERT_EQ (f.view.grid.clips.size(), (int) std::size (cases));
        const auto saved = f.view.serializePlaylistToJson()["notes"];

        for (int i = 0; i < (int) std::size (cases); ++i)
        {
            SCOPED_TRACE (juce::String (cases[i].start) + ", " + juce::String (cases[i].length));
            EXPECT_EQ (f.clip (i)->startBar, cases[i].expectedStart);
            EXPECT_EQ (f.clip (i)->lengthBars, cases[i].expectedLength);
            // Comparing doubles exactly works here because 10000, 0.25, 2.5, 3 and 1.5 have exact
            // float values.
            EXPECT_EQ ((double) saved[i]["startBar"], (double) cases[i].expectedStart);
            EXPECT_EQ ((double) saved[i]["lengthBars"], (double) cases[i].expectedLength);
        }
    }
}

TEST (PlaylistDocument, APeerDocumentOpensNoLocalPath)
{
    const auto file = writeAudio ("loop.wav");

    ArrangementFixture peer;
    // The file exists and is readable, so the missing buffer shows that the path was not opened
    // for a peer's document. The path is still kept on the pattern as plain data.
    peer.view.deserializePlaylistFromJson (audioDocument (file.getFullPathName()));
    ASSERT_NE (peer.clip (0)->getAudioPattern(), nullptr);
    EXPECT_EQ (peer.clip (0)->getAudioPattern()->getAudioBuffer(), nullptr);
    EXPECT_EQ (peer.clip (0)->getAudioPattern()->audioFilePath, file.getFullPathName());

    ArrangementFixture local;
    // The same document with the local flag set does load the file, which proves that the flag and
    // not the content made the difference.
    local.view.deserializePlaylistFromJson (audioDocument (file.getFullPathName()), true);
    ASSERT_NE (local.clip (0)->getAudioPattern()->getAudioBuffer(), nullptr);
    EXPECT_EQ (local.clip (0)->getAudioPattern()->getAudioBuffer()->getNumSamples(), 16000);
    EXPECT_EQ (local.clip (0)->patternName, "loop");

    // A FIFO named by a local document would block the message thread if it were opened.
    const auto fifo = temporaryHome().getChildFile ("doc-audio/pipe.wav");
    // Without this check a failed mkfifo would leave no file at all, and the test would pass by
    // merely reading a missing path.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ArrangementFixture blocked;
    blocked.view.deserializePlaylistFromJson (audioDocument (fifo.getFullPathName()), true);
    EXPECT_EQ (blocked.clip (0)->getAudioPattern()->getAudioBuffer(), nullptr);
}

TEST (PlaylistDocument, TheCommentsOfAllPatternsAreReadWithOneRequestOncePerProjectOpen)
{
    CannedHttpServer server (200, "[]");
    ::setenv (ServerConfig::environmentOverride, server.getUrl().toRawUTF8(), 1);
    // The override has to be in the environment before the configuration is loaded, and both have
    // to precede the first request.
    ServerConfig::getInstance().loadConfig();

    PatternCommentManager comments;
    comments.setAuthToken ("token");
    comments.setProjectId ("project-1");

    ArrangementFixture f;
    f.view.commentManager = &comments;
    juce::Array<juce::var> notes;

    // Six clips share two pattern names. One request per clip would make six and one per pattern
    // two, so the single request expected below shows that comments are fetched for the whole
    // project. One name contains a space, which must not end up in the request path.
    for (int i = 0; i < 6; ++i)
        notes.add (object ({ { "track", i }, { "startBar", 0.0 }, { "lengthBars", 1.0 }, { "patternName", i % 2 == 0 ? "A b" : "C" } }));

    f.view.deserializePlaylistFromJson (object ({ { "notes", notes } }));
    // Both conditions are needed: before the request starts the manager is idle too, so waiting
    // for idle alone could end at once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! server.getRequestLines().isEmpty() && ! comments.isBusy(); }, 30000));

    // A second document of the same project (a peer's update) asks for nothing more.
    f.view.deserializePlaylistFromJson (object ({ { "notes", notes } }));
    // No request is expected this time, so there is only idleness to wait for; the count
    // afterwards shows whether one was made.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! comments.isBusy(); }, 30000));
    auto requests = server.getRequestLines();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].startsWith ("GET /project/project-1/pattern-comments "));

    // Opened again, the project's comments are read again.
    comments.projectOpened();
    f.view.deserializePlaylistFromJson (object ({ { "notes", notes } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.getRequestLines().size() == 2 && ! comments.isBusy(); }, 30000));

    // The environment variable and the configuration singleton outlive this test, so they must not
    // keep pointing at the local server.
    useTestBackend();
}

TEST (PlaylistDocument, CommentAvatarsShowTheCommentsOfThePlacement)
{
    PatternCommentManager comments;
    // Track -1 with bar -1 marks a comment that belongs to the pattern as a whole and not to one
    // placement, so it shows on each clip of that pattern.
    auto comment = [] (const char* user, const char* name, int track, float bar, const char* time) {
        PatternComment c;
        c.id = juce::Uuid().toString();
        c.patternName = "Lead";
        c.userId = user;
        c.username = name;
        c.commentText = "x";
        c.createdAt = juce::Time::fromISO8601 (time);
        c.track = track;
        c.startBar = bar;
        return c;
    };
    // The clip sits on track 0 at bar 4. A comment at 4.0005 is close enough to belong to it, one
    // at 4.002 is not. Three comments therefore match, but two of them are by u2, who gets a
    // single avatar.
    comments.setCommentsForPattern ("Lead", { comment ("u2", "Bea", 0, 4.0005f, "2024-01-02T00:00:00Z"), comment ("u1", "Al", -1, -1.0f, "2024-01-01T00:00:00Z"),
                                              comment ("u3", "Cy", 0, 4.002f, "2024-01-01T00:00:00Z"), comment ("u2", "Bea", 0, 4.0f, "2024-01-03T00:00:00Z") });

    ArrangementFixture f;
    f.view.commentManager = &comments;
    auto* clip = f.addClip (0, 4.0f, 1.0f, "Lead");
    clip->setCommentManager (&comments);

    ASSERT_EQ (clip->getCommentAvatars().size(), 2u);
    EXPECT_EQ (clip->getCommentAvatars()[0]->getUserId(), "u1");
    EXPECT_EQ (clip->getCommentAvatars()[1]->getUserId(), "u2");
    EXPECT_EQ (clip->clipComments.size(), 3u);
    // The clip is 400 pixels wide, so this avatar runs from x 381 to 397 and leaves 3 pixels to
    // the right edge.
    EXPECT_EQ (clip->getCommentAvatars()[0]->getBounds(), juce::Rectangle<int> (400 - 19, 1, 16, 16));
}

TEST (PlaylistDocument, PendingAudioIsReloadedFromTheSharedCache)
{
    ArrangementFixture f;
    f.view.deserializePlaylistFromJson (audioDocument ("/elsewhere/loop.wav"));
    f.view.deserializePlaylistFromJson (juce::JSON::parse (documentText (f.view))); // still one clip
    // Taken only after the second read, because reading a document replaces the clips and an
    // earlier pointer would be dangling.
    auto* clip = f.clip (0);
    const auto audio = makeTestAudio (1, 4410, 7);
    // The hash is computed from the samples and serves as the key under which the clip waits and
    // the cache is asked, so both sides must use the same one.
    const auto hash = SharedAudioManager::computeContentHash (audio);
    clip->pendingAudioHash = hash;
    clip->setAudioPending (true);

    EXPECT_EQ (f.view.reloadPendingAudioInNotes (hash), 0); // not cached yet: stays pending
    EXPECT_TRUE (clip->audioPending);

    ASSERT_TRUE (SharedAudioManager::getInstance().addAudioBufferWithId (hash, "loop.wav", audio, 22050.0));
    EXPECT_EQ (f.view.reloadPendingAudioInNotes (hash), 1);
    EXPECT_FALSE (clip->audioPending);
    EXPECT_EQ (clip->pendingAnimationPhase, 0.0f);
    // The cached audio replaces what the document claimed: 4410 samples at 22050 Hz last 0.2
    // seconds, not 1 second at 16000 Hz.
    EXPECT_EQ (clip->getAudioPattern()->sampleRate, 22050.0);
    EXPECT_NEAR (clip->getAudioPattern()->audioLength, 0.2, 1e-9);
    ASSERT_NE (clip->getAudioPattern()->getAudioBuffer(), nullptr);

    const auto snapshot = f.view.createArrangementSnapshot();
    ASSERT_EQ (snapshot->getAudioClips().size(), 1u);
    // The snapshot refers to the very buffer the clip holds, so the reloaded audio reaches it
    // without being copied.
    EXPECT_EQ (snapshot->getAudioClips()[0].audio, clip->getAudioPattern()->getAudioBuffer());
    EXPECT_EQ (snapshot->getAudioClips()[0].startBar, 1.0);
    EXPECT_EQ (snapshot->getAudioClips()[0].track, 1);
}

TEST (MidiExport, TheFileReadsBackWithEveryNoteAtItsTick)
{
    ArrangementFixture f;
    f.pianoPattern ("Lead", { { 0, 480 } });
    f.patterns["Lead"]->notes[0].velocity = 100;
    f.pianoPattern ("Loud", { { 240, 960 } });
    // Velocity 200 exceeds what MIDI can hold and has to come out as 127.
    f.patterns["Loud"]->notes[0].velocity = 200;
    f.patterns["Loud"]->notes[0].note = 72;
    f.addClip (0, 2.0f, 1.0f, "Lead");
    f.addClip (7, 0.5f, 1.0f, "Loud");
    // No pattern has this name, so the clip must add no events and must not stop the export.
    f.addClip (3, 1.0f, 1.0f, "NoNotes");

    const auto file = temporaryHome().getChildFile ("export.mid");
    // The old file holds 13000 characters, more than the export needs, so any leftover tail would
    // show that the file was not replaced as a whole.
    file.replaceWithText (juce::String::repeatedString ("old contents ", 1000));
    juce::String error;
    ASSERT_TRUE (MidiExportThread::writeMidiFile (MidiExportThread::buildTrack (f.view.createArrangementSnapshot()->getPianoClips()), file, error)) << error;

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    int fileType = -1;
    ASSERT_TRUE (midi.readFrom (in, true, &fileType));
    EXPECT_EQ (fileType, 0);
    EXPECT_EQ (midi.getTimeFormat(), 480);
    ASSERT_EQ (midi.getNumTracks(), 1);

    const auto& track = *midi.getTrack (0);
    std::vector<std::tuple<double, bool, int, int, int>> notes; // tick, on, note, velocity, channel
    int endOfTrack = 0;

    for (const auto* event : track)
    {
        const auto& m = event->message;

        if (m.isNoteOnOrOff())
            notes.emplace_back (m.getTimeStamp(), m.isNoteOn(), m.getNoteNumber(), m.getVelocity(), m.getChannel());

        if (m.isEndOfTrackMetaEvent())
        {
            ++endOfTrack;
            // The track ends 480 ticks, one quarter note, after the last note-off at 4320.
            EXPECT_EQ (m.getTimeStamp(), 4320.0 + 480.0);
            EXPECT_EQ (event, track.getEventPointer (track.getNumEvents() - 1));
        }
    }

    EXPECT_EQ (endOfTrack, 1);
    // One bar is 1920 ticks. "Loud" starts at bar 0.5, tick 960, and its note runs from 240 to
    // 1200 within it; "Lead" starts at bar 2, tick 3840. Notes from different tracks all land on
    // channel 1.
    const std::vector<std::tuple<double, bool, int, int, int>> expected {
        { 960.0 + 240.0, true, 72, 127, 1 },
        { 960.0 + 1200.0, false, 72, 0, 1 },
        { 3840.0, true, 60, 100, 1 },
        { 4320.0, false, 60, 0, 1 },
    };
    EXPECT_EQ (notes, expected);
    EXPECT_TRUE (track.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_TRUE (track.getEventPointer (1)->message.isTimeSignatureMetaEvent());
    EXPECT_TRUE (track.getEventPointer (2)->message.isTextMetaEvent());
    EXPECT_TRUE (track.getEventPointer (3)->message.isKeySignatureMetaEvent());
}

TEST (MidiExport, RunsBehindItsProgressWindowAndReportsTheOutcome)
{
    ArrangementFixture f;
    f.pianoPattern ("Lead", { { 0, 480 } });
    f.addClip (0, 0.0f, 1.0f, "Lead");
    f.addClip (1, 4.0f, 1.0f, "Lead");

    std::vector<std::pair<juce::String, juce::String>> alerts;
    const auto file = temporaryHome().getChildFile ("thread-export.mid");

    auto* exporter = new MidiExportThread (f.view.createArrangementSnapshot(), file.getFullPathName());
    // The sink has to be set before the thread is launched, so that the outcome lands in the list
    // and not in a message box.
    exporter->alertSink = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) { alerts.emplace_back (title, text); };
    exporter->launchThread();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! alerts.empty(); }, 10000));
    EXPECT_EQ (alerts[0].first, "Export Complete");
    // The number counts clips, not distinct patterns: both clips play "Lead" and are reported as
    // 2.
    EXPECT_EQ (alerts[0].second, "MIDI file exported successfully!\n\nExported: 2 piano patterns\n\nSaved to: " + file.getFullPathName());
    EXPECT_TRUE (file.existsAsFile());

    // Only audio clips (here: none at all): no file and an empty reason.
    ArrangementFixture empty;
    // The list has to be emptied first, or the wait below would end at once on the first export's
    // alert.
    alerts.clear();
    const auto nothing = temporaryHome().getChildFile ("nothing.mid");
    auto* second = new MidiExportThread (empty.view.createArrangementSnapshot(), nothing.getFullPathName());
    second->alertSink = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) { alerts.emplace_back (title, text); };
    second->launchThread();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! alerts.empty(); }, 10000));
    EXPECT_EQ (alerts[0].first, "Export Failed");
    EXPECT_EQ (alerts[0].second, "Failed to export MIDI file.\n\n");
    EXPECT_FALSE (nothing.exists());
}
