/*
 * Calls EditPipeline directly with hand-built payloads and reads the outcome from the fixture:
 * history holds the undo records, sent the outgoing events and activity the lines describing them.
 * The project, the user and the cloud state flag steer the pipeline through the context, so the
 * tests change those fields between calls and keep one pipeline. The tables empty the lists they
 * count before each row, as every call adds to them.
 */
#include "CollabTestSupport.h"
#include "collab/ClipActivity.h"
#include "collab/EditPipeline.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
struct EditPipelineTest : public ::testing::Test, public CollabFixture
{
    // The pipeline member is built before this body runs, so it works with callbacks that are put
    // into the context after its construction.
    EditPipelineTest()
    {
        context.logActivity = [this] (const juce::String& type, const juce::String& description) { activity.add (type + ": " + description); };
        // Reads the flag at the time of the call, so a test can switch it between two edits.
        context.isApplyingCloudState = [this] { return applyingCloudState; };
    }

    // Base classes are constructed before members, so the fixture's context exists when the
    // pipeline takes it.
    EditPipeline pipeline { context };
    juce::StringArray activity;
    bool applyingCloudState = false;
};

// Tracks count from zero here but from one in the activity text: track 1 is described as "track
// 2". Bars are described as they are given.
juce::var clip (int track, double start, double length, const juce::String& name)
{
    return object ({ { "index", 0 }, { "track", track }, { "startBar", start }, { "lengthBars", length }, { "noteNumber", 60 }, { "velocity", 100 }, { "patternName", name } });
}

// Copies of a var share the same object, so this changes the caller's payload as well. Pass a
// freshly made one, as the rows do.
juce::var withReverse (juce::var payload, const juce::var& reverse)
{
    payload.getDynamicObject()->setProperty ("reverseData", reverse);
    return payload;
}
} // namespace

TEST_F (EditPipelineTest, ClipEditsAreRecordedSentAndDescribed)
{
    struct Case
    {
        const char* type;
        juce::var payload;
        const char* activity;
    };

    // For an update, the reverse data decides the wording: a new start or track is a move, a new
    // length a resize. A change from 4.0 to 4.0005 bars is too small to describe, yet it is still
    // recorded and sent.
    const Case cases[] = {
        { "ADD_PLAYLIST_NOTE", clip (1, 4.0, 4.0, "Bass"), "playlist_pattern_added: Added pattern 'Bass' to track 2 at bar 4" },
        { "UPDATE_PLAYLIST_NOTE", withReverse (clip (1, 6.5, 4.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "playlist_pattern_moved: Moved pattern 'Bass' to bar 6.5" },
        { "UPDATE_PLAYLIST_NOTE", withReverse (clip (3, 6.5, 4.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "playlist_pattern_moved: Moved pattern 'Bass' to track 4 at bar 6.5" },
        { "UPDATE_PLAYLIST_NOTE", withReverse (clip (1, 4.0, 8.0, "Bass"), clip (1, 4.0, 4.0, "Bass")), "playlist_pattern_resized: Resized pattern 'Bass' from 4 to 8 bars" },
        { "UPDATE_PLAYLIST_NOTE", withReverse (clip (1, 4.0, 4.0005, "Bass"), clip (1, 4.0, 4.0, "Bass")), "" },
        { "DELETE_PLAYLIST_NOTE", clip (1, 4.0, 4.0, "Bass"), "playlist_pattern_deleted: Removed pattern 'Bass' from track 2" },
    };

    for (const auto& c : cases)
    {
        activity.clear();
        sent.clear();
        history.clearAllHistory();
        pipeline.handleClipAction (c.type, c.payload);
        EXPECT_EQ (activity.joinIntoString ("|"), c.activity) << c.type;
        // One event per edit, with the same name for add, update and delete.
        ASSERT_EQ (sentEvents().joinIntoString (","), "playlistSync") << c.type;
        EXPECT_EQ (history.getUndoStackSize ("me"), 1);

        // The record's data has no reverse data; the event's items keep it.
        const auto* record = history.getLastAction ("me");
        EXPECT_FALSE (record->actionData.hasProperty ("reverseData")) << c.type;
        EXPECT_EQ (sent[0].second["items"].hasProperty ("reverseData"), c.payload.hasProperty ("reverseData"));
        // An edit without reverse data leaves the record's field void rather than holding an empty
        // object.
        EXPECT_EQ (record->reverseData.isVoid(), ! c.payload.hasProperty ("reverseData"));
    }
}

TEST_F (EditPipelineTest, WhatIsSentDependsOnProjectUserAndCloudState)
{
    struct Case
    {
        const char* name;
        juce::String project, user;
        bool cloudState;
        int records, events;
    };

    // An undo record needs a user but no project. An event needs both, and stays back while cloud
    // state is being applied, so that the applied state is not sent out again.
    const Case cases[] = {
        { "server project", "P", "me", false, 1, 1 },
        { "local project", "", "me", false, 1, 0 },
        { "signed out", "P", "", false, 0, 0 },
        { "cloud state applied", "P", "me", true, 1, 0 },
    };

    for (const auto& c : cases)
    {
        history.clearAllHistory();
        sent.clear();
        projectId = c.project;
        userId = c.user;
        applyingCloudState = c.cloudState;
        pipeline.handleClipAction ("ADD_PLAYLIST_NOTE", clip (0, 1.0, 1.0, "A"));
        EXPECT_EQ (history.getUndoStackSize (c.user), c.records) << c.name;
        EXPECT_EQ ((int) sent.size(), c.events) << c.name;
    }
}

TEST_F (EditPipelineTest, AnAudioAddNamesTheContentHashItsAudioIsAlreadyKnownBy)
{
    // Both are 64 lower case hex digits and count as content hashes; "1a2b" and "ABCD" do not.
    const juce::String stored = juce::String::repeatedString ("ab", 32), fetched = juce::String::repeatedString ("0f", 32);

    struct Case
    {
        const char* name;
        juce::String cloudAudioHash, audioFileId;
        juce::String expected; // "audioHash" of the add, or empty: none
    };

    // The hash from an upload is taken first. Without one, the file id serves if it has the form
    // of a content hash, as it does for fetched audio.
    const Case cases[] = {
        { "uploaded here", stored, "1a2b", stored },
        { "fetched from a collaborator", {}, fetched, fetched },
        { "only a sampled id of this machine", {}, "1a2b", {} },
        { "no id at all", {}, {}, {} },
        { "not a content hash", "ABCD", {}, {} },
    };

    for (const auto& c : cases)
    {
        sent.clear();
        // Otherwise the clips of earlier rows would lie at the same track and bar as this row's
        // clip.
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        auto pattern = makeSharedPattern (c.name);
        pattern->isAudioPattern = true;
        pattern->setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (1, 64));
        pattern->cloudAudioHash = c.cloudAudioHash;
        pattern->audioFileId = c.audioFileId;
        // The payload carries no hash, so it can come only from the pattern of the clip on the
        // grid. Track, bar and name therefore match those of the payload below.
        auto* audioClip = addClip (2, 1.0f, 1.0f, c.name);
        audioClip->setAudioPattern (pattern);

        auto payload = clip (2, 1.0, 1.0, c.name);
        payload.getDynamicObject()->setProperty ("isAudioPattern", true);
        pipeline.handleClipAction ("ADD_PLAYLIST_NOTE", payload);
        ASSERT_EQ (sent.size(), 1u) << c.name;
        const auto& items = sent[0].second["items"];
        EXPECT_TRUE (items.hasProperty ("patternData")) << c.name;
        EXPECT_EQ (items.getProperty ("audioHash", {}).toString(), c.expected) << c.name;
        // Without a known hash the property is left out altogether, not sent as an empty string.
        EXPECT_EQ (items.hasProperty ("audioHash"), c.expected.isNotEmpty()) << c.name;
    }
}

TEST_F (EditPipelineTest, PatternAndNoteEditsAreRecordedButNotSent)
{
    pipeline.handlePatternAction ("UPDATE_PATTERN", object ({ { "index", 2 }, { "oldName", "A" }, { "newName", "B" } }));
    pipeline.handlePatternAction ("ADD_PATTERN", object ({ { "patternName", "Bass" }, { "index", 3 } }));
    const auto note = object ({ { "uuid", "n1" }, { "note", 60 }, { "velocity", 100 }, { "pos", 0 }, { "length", 480 }, { "action", "update" } });
    pipeline.handleNoteAction ("UPDATE_NOTE", object ({ { "notes", juce::Array<juce::var> { note } }, { "reverseData", note } }));

    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (history.getUndoStackSize ("me"), 3);
    EXPECT_EQ (activity.joinIntoString ("|"), juce::String::fromUTF8 ("pattern_updated: Renamed pattern: A \xe2\x86\x92 B|pattern_created: Created pattern: Bass|note_updated: Updated note"));

    const auto* noteRecord = history.getLastAction ("me");
    EXPECT_TRUE (noteRecord->actionData.hasProperty ("reverseData")) << "a note record keeps it in both places";
    EXPECT_EQ (noteRecord->reverseData["uuid"].toString(), "n1");

    // Two undos step back over the note and the added pattern, so the rename becomes the newest
    // record.
    history.undo ("me");
    history.undo ("me");
    const auto* rename = history.getLastAction ("me");
    // The reverse of renaming A to B is renaming B to A, so the two names change places.
    EXPECT_EQ (rename->reverseData["newName"].toString(), "A");
    EXPECT_EQ (rename->reverseData["oldName"].toString(), "B");
}

TEST_F (EditPipelineTest, AutomationEventsLeaveOnlyAsObjectsOfAServerProject)
{
    pipeline.sendAutomationEvent ("automationPointAdd", R"({"laneId":"l1","projectId":"P","userId":"me"})");
    pipeline.sendAutomationEvent ("automationPointAdd", "not json");
    // Valid JSON, but an array and not an object, so it is dropped like the text that does not
    // parse.
    pipeline.sendAutomationEvent ("automationPointAdd", "[1,2]");
    // The next payload is well formed, so only the missing project can hold it back.
    projectId.clear();
    pipeline.sendAutomationEvent ("automationPointAdd", R"({"laneId":"l2"})");
    ASSERT_EQ (sentEvents().joinIntoString (","), "automationPointAdd");
    EXPECT_EQ (sent[0].second["laneId"].toString(), "l1");
}
