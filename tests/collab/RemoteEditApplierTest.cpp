/*
 * Feeds playlist edits from another member into a RemoteEditApplier and checks the clips they
 * leave in the grid. Edits enter as JSON through the fixture's apply helper or as a ready object
 * through handleRemotePlaylistAction. The resulting grid is compared as text in the form
 * track@startBar:pattern/length. Most tests also check the fixture's reported and sent lists,
 * because applying a remote edit must not count as an edit of this user. Table-driven tests empty
 * the grid before each case, except the rename test, whose cases build on each other.
 */
#include "CollabTestSupport.h"
#include "collab/RemoteEditApplier.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
struct RemoteEditApplierTest : public ::testing::Test, public CollabFixture
{
    // Both base classes are constructed before this member, so the context it takes already
    // exists.
    RemoteEditApplier applier { context };

    // The default sender "u2" stands for another member; pass "me" to play this user's own edit
    // coming back.
    void apply (const juce::String& action, const juce::String& items, const juce::String& sender = "u2")
    {
        applier.handleRemotePlaylistAction (sender, action, parse (items));
    }
};
} // namespace

TEST_F (RemoteEditApplierTest, AddsFollowTheirLengthRuleAndAreNeverReportedOrEchoed)
{
    struct Case
    {
        const char* items;
        const char* sender;
        const char* expected;
    };

    // A length of 0.2 is replaced by one bar, while 0.25 is kept as it is. The third case gives no
    // track, start or length and lands on track 0 at bar 0, one bar long.
    const Case cases[] = {
        { R"({"track":2,"startBar":4,"lengthBars":0.2,"patternName":"Bass"})", "u2", "2@4.00:Bass/1.00" },
        { R"({"track":2,"startBar":6,"lengthBars":0.25,"patternName":"Bass"})", "u2", "2@6.00:Bass/0.25" },
        { R"({"patternName":"Lead","noteNumber":72,"velocity":50})", "u2", "0@0.00:Lead/1.00" },
        { R"({"track":1,"startBar":1,"lengthBars":2,"patternName":"Own"})", "me", "" }, // our own echo
    };

    for (const auto& c : cases)
    {
        // Without this reset, clips of earlier cases would show up in the expected text of the
        // next one.
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        apply ("add", c.items, c.sender);
        EXPECT_EQ (places().joinIntoString (","), c.expected) << c.items;

        // The case sent by "me" adds no clip, so there is nothing to index.
        if (! view.grid.clips.isEmpty())
        {
            // An add does not take these two from its data: the "Lead" case sends 72 and 50, and
            // its clip still has 60 and 100.
            EXPECT_EQ (view.grid.clips[0]->noteNumber, 60);
            EXPECT_EQ (view.grid.clips[0]->velocity, 100);
        }
    }

    EXPECT_TRUE (reported.empty());
    EXPECT_TRUE (sent.empty());
}

TEST_F (RemoteEditApplierTest, ADuplicateAddIsSkipped)
{
    // Regression: the same add arrives as its event and again inside a whole-project update.
    const auto add = R"({"track":3,"startBar":2.0,"lengthBars":4,"patternName":"Drums"})";
    apply ("add", add);
    // A start 0.004 bars away still counts as the same place. Both starts print as 2.00, so it is
    // the single entry in the text that proves the skip.
    apply ("add", R"({"track":3,"startBar":2.004,"lengthBars":4,"patternName":"Drums"})");
    EXPECT_EQ (places().joinIntoString (","), "3@2.00:Drums/4.00");

    // Another length at the same place is another clip.
    apply ("add", R"({"track":3,"startBar":2.0,"lengthBars":2,"patternName":"Drums"})");
    EXPECT_EQ (view.grid.clips.size(), 2);
}

TEST_F (RemoteEditApplierTest, ARemoteClipReportsItsLaterResizeAndMove)
{
    // Regression: a collaborator's clip had no resize-completion callback.
    pianoPattern ("Bass");
    // The pattern is made before the add so that the new clip can find it by name.
    apply ("add", R"({"track":1,"startBar":2,"lengthBars":2,"patternName":"Bass"})");
    ASSERT_EQ (view.grid.clips.size(), 1);
    auto* clip = view.grid.clips[0];
    EXPECT_NE (clip->getPianoPattern(), nullptr) << "the piano pattern is bound by name";

    // A change of minus one bar's width lengthens the clip here, from 2 bars to the 3 expected
    // below.
    clip->onLengthChanged (clip, -view.grid.getPixelsPerBar());
    ASSERT_TRUE (clip->onResizeComplete != nullptr);
    clip->onResizeComplete (clip);
    view.grid.resizeGestureEnded (clip);
    // The whole resize gives one report, checked only after both the completion callback and the
    // end of the gesture have run.
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].first, "UPDATE_PLAYLIST_NOTE");
    EXPECT_NEAR ((double) reported[0].second["lengthBars"], 3.0, 0.01);

    clip->setTopLeftPosition (view.grid.getPixelsPerBar() * 5, clip->getY());
    clip->onPositionMoved (clip);
    // The resize's report plus one for the move.
    EXPECT_EQ (reported.size(), 2u);
}

TEST_F (RemoteEditApplierTest, DeletesAndUpdatesFindTheirClipByPlace)
{
    struct Case
    {
        const char* action;
        const char* items;
        const char* expected;
    };

    // Each case starts from two equal clips at bar 2 and one at bar 4. A delete 0.005 bars off
    // still matches and takes just one of the twins; 0.02 off, or a name in another case, matches
    // nothing. An update looks for its clip at the place in reverseData, or at its own place if
    // there is none, so the fifth case moves the clip from bar 4 to track 3, bar 8. Its length of
    // 0.1 stays, unlike in an add. An action such as "fullSync" changes nothing here.
    const Case cases[] = {
        { "delete", R"({"track":1,"startBar":2.005,"patternName":"A"})", "1@2.00:A/1.00|1@4.00:A/1.00" },
        { "delete", R"({"track":1,"startBar":2.02,"patternName":"A"})", "1@2.00:A/1.00|1@2.00:A/1.00|1@4.00:A/1.00" },
        { "delete", R"({"track":1,"startBar":2,"patternName":"a"})", "1@2.00:A/1.00|1@2.00:A/1.00|1@4.00:A/1.00" },
        { "update", R"({"track":3,"startBar":8,"lengthBars":2,"patternName":"Other","reverseData":{"track":1,"startBar":4,"patternName":""}})",
          "1@2.00:A/1.00|1@2.00:A/1.00|1@4.00:A/1.00" },
        { "update", R"({"track":3,"startBar":8,"lengthBars":0.1,"patternName":"A","reverseData":{"track":1,"startBar":4,"patternName":""}})",
          "1@2.00:A/1.00|1@2.00:A/1.00|3@8.00:A/0.10" },
        { "update", R"({"track":1,"startBar":4,"lengthBars":3,"patternName":"A"})", "1@2.00:A/1.00|1@2.00:A/1.00|1@4.00:A/3.00" },
        { "fullSync", R"({"track":1,"startBar":4,"patternName":"A"})", "1@2.00:A/1.00|1@2.00:A/1.00|1@4.00:A/1.00" },
    };

    for (const auto& c : cases)
    {
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        addClip (1, 2.0f, 1.0f, "A");
        addClip (1, 2.0f, 1.0f, "A");
        addClip (1, 4.0f, 1.0f, "A");
        apply (c.action, c.items);
        EXPECT_EQ (places().joinIntoString ("|"), c.expected) << c.action << " " << c.items;
    }

    EXPECT_TRUE (reported.empty());
}

TEST_F (RemoteEditApplierTest, AnUpdateTakesTheVelocityOnlyWhenItIsAVelocityEdit)
{
    // Regression: a collaborator's Shift-drag of a clip's velocity reached nobody. It arrives as an
    // update whose velocity differs from its previous one; a move keeps the clip's own velocity.
    struct Case
    {
        const char* items;
        int velocity;
    };

    // The clip starts at velocity 100. A change from 90 to 40 is taken, and 300 and 0 are limited
    // to 127 and 1. With 90 on both sides the update is a move, so 100 stays. It also stays when
    // the previous velocity is missing or the new one is text, since no change can be established.
    const Case cases[] = {
        { R"({"track":1,"startBar":2,"lengthBars":1,"velocity":40,"patternName":"A","reverseData":{"track":1,"startBar":2,"velocity":90,"patternName":"A"}})", 40 },
        { R"({"track":1,"startBar":3,"lengthBars":1,"velocity":90,"patternName":"A","reverseData":{"track":1,"startBar":2,"velocity":90,"patternName":"A"}})", 100 },
        { R"({"track":1,"startBar":2,"lengthBars":1,"velocity":300,"patternName":"A","reverseData":{"track":1,"startBar":2,"velocity":90,"patternName":"A"}})", 127 },
        { R"({"track":1,"startBar":2,"lengthBars":1,"velocity":0,"patternName":"A","reverseData":{"track":1,"startBar":2,"velocity":90,"patternName":"A"}})", 1 },
        { R"({"track":1,"startBar":2,"lengthBars":1,"velocity":40,"patternName":"A","reverseData":{"track":1,"startBar":2,"patternName":"A"}})", 100 },
        { R"({"track":1,"startBar":2,"lengthBars":1,"velocity":"40","patternName":"A","reverseData":{"track":1,"startBar":2,"velocity":90,"patternName":"A"}})", 100 },
        { R"({"track":1,"startBar":2,"lengthBars":1,"velocity":40,"patternName":"A"})", 100 },
    };

    for (const auto& c : cases)
    {
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        addClip (1, 2.0f, 1.0f, "A");
        apply ("update", c.items);
        // An update must neither add nor remove a clip, and the next line needs one to read.
        ASSERT_EQ (view.grid.clips.size(), 1) << c.items;
        EXPECT_EQ (view.grid.clips[0]->velocity, c.velocity) << c.items;
    }

    EXPECT_TRUE (reported.empty());
}

TEST_F (RemoteEditApplierTest, APeersAudioClipNeverOpensALocalFile)
{
    // Regression: a peer's pattern data naming a file of this machine must not read it.
    const auto wav = temporaryHome().getChildFile ("secret.wav");
    // The file really exists and holds audio, so a missing buffer below cannot be put down to a
    // bad path.
    writeWavFile (wav, makeTestAudio (1, 4410), 44100.0);
    ASSERT_TRUE (wav.existsAsFile());

    const auto items = object ({ { "track", 0 }, { "startBar", 1.0 }, { "lengthBars", 1.0 }, { "patternName", "Vox" }, { "isAudioPattern", true }, { "patternData", object ({ { "name", "Vox" }, { "isAudioPattern", true }, { "audioFilePath", wav.getFullPathName() } }) } });
    juce::String hashSeen = "none";
    applier.onRemoteAudioClipAdded = [&] (PlaylistNoteComponent&, const juce::String& hash) { hashSeen = hash; };
    // Called directly because the data holds a path known only at run time, while the helper takes
    // JSON text.
    applier.handleRemotePlaylistAction ("u2", "add", items);

    ASSERT_EQ (view.grid.clips.size(), 1);
    const auto* clip = view.grid.clips[0];
    ASSERT_NE (clip->getAudioPattern(), nullptr);
    // The clip gets its audio pattern but no samples, and is marked as still waiting for them.
    EXPECT_EQ (clip->getAudioPattern()->getAudioBuffer(), nullptr);
    EXPECT_TRUE (clip->audioPending);
    EXPECT_EQ (hashSeen, "");

    // "true" as text is not the flag: a piano clip.
    applier.handleRemotePlaylistAction ("u2", "add", parse (R"({"track":0,"startBar":3,"patternName":"Vox","isAudioPattern":"true"})"));
    EXPECT_EQ (view.grid.clips[1]->getAudioPattern(), nullptr);
}

TEST_F (RemoteEditApplierTest, ARenamedPatternsClipTakesTheNewNameAndItsPattern)
{
    // Regression: an update naming a renamed pattern moved the clip but left it under the old name.
    pianoPattern ("Keys");
    pianoPattern ("Piano");
    apply ("add", R"({"track":1,"startBar":2,"lengthBars":2,"patternName":"Keys"})");
    // "Lead" has no pattern here on purpose; the third case relies on that.
    apply ("add", R"({"track":2,"startBar":4,"lengthBars":1,"patternName":"Lead"})");
    ASSERT_EQ (view.grid.clips.size(), 2);

    struct Case
    {
        const char* items;
        const char* expected;
        const char* boundTo; // the first clip's piano pattern, or "" for none
    };

    // The order matters, as each case starts from the grid the one before left. The first renames
    // the clip at bar 2 to "Piano", so the second must give "Piano" as the previous name to find
    // it; that clip moves to bar 3 but keeps its name and pattern. The last one looks for "Keys"
    // where the clip is by then called "Gone", so nothing changes.
    const Case cases[] = {
        { R"({"track":1,"startBar":2,"lengthBars":2,"patternName":"Piano","reverseData":{"track":1,"startBar":2,"lengthBars":2,"patternName":"Keys"}})",
          "1@2.00:Piano/2.00,2@4.00:Lead/1.00", "Piano" },
        // Fault: a name this member has no pattern of renamed the clip and unbound it from its own.
        { R"({"track":1,"startBar":3,"lengthBars":2,"patternName":"Gone","reverseData":{"track":1,"startBar":2,"lengthBars":2,"patternName":"Piano"}})",
          "1@3.00:Piano/2.00,2@4.00:Lead/1.00", "Piano" },
        // A clip whose own pattern is unknown here too takes the new name: it loses nothing.
        { R"({"track":2,"startBar":4,"lengthBars":1,"patternName":"Gone","reverseData":{"track":2,"startBar":4,"lengthBars":1,"patternName":"Lead"}})",
          "1@3.00:Piano/2.00,2@4.00:Gone/1.00", "Piano" },
        // A clip of another name at that place is not this clip.
        { R"({"track":2,"startBar":4,"lengthBars":1,"patternName":"Piano","reverseData":{"track":2,"startBar":4,"lengthBars":1,"patternName":"Keys"}})",
          "1@3.00:Piano/2.00,2@4.00:Gone/1.00", "Piano" },
    };

    for (const auto& c : cases)
    {
        apply ("update", c.items);
        EXPECT_EQ (places().joinIntoString (","), c.expected) << c.items;
        // The first clip is checked after every case, so an update meant for the second clip that
        // disturbed its binding would show.
        const auto* bound = view.grid.clips[0]->getPianoPattern();
        EXPECT_EQ (bound != nullptr ? bound->name : juce::String(), c.boundTo) << c.items;
    }

    EXPECT_TRUE (reported.empty());
    EXPECT_TRUE (sent.empty());
}
