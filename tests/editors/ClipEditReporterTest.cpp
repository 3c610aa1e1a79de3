/*
 * Checks how clip edits become action reports: the reporter turns each call into an action name
 * and a JSON payload and hands them to the callback, where a log or a counter records them. While
 * a group object is alive the edits are held back, and they leave as one report when the outermost
 * group is destroyed. Reading the log therefore has to wait until the group's scope has ended.
 */
#include "EditorTestSupport.h"
#include "editors/ClipEditReporter.h"
#include "editors/PlaylistNoteComponent.h"

using namespace lumivard::test;

TEST (ClipEditReporter, EachEditCarriesItsActionAndClipObject)
{
    PlaylistNoteComponent clip;
    clip.setValues (3, 2.5f, 1.25f, 62, 90, "Lead");
    clip.clipId = "c1";

    // The reporter refers to this variable instead of copying it: the callback assigned further
    // down takes effect without building a new reporter. It must therefore be declared first, to
    // outlive the reporter.
    ClipEditReporter::Callback callback;
    ClipEditReporter reporter (callback);
    reporter.clipAdded (0, clip); // no callback yet: nothing happens

    ActionLog log;
    callback = log.callback();

    // Payloads are compared as text, so key order and spacing count. The clip already holds its
    // new values, and the edit calls pass the old ones: a move from track 1, bar 0.5 repeats the
    // clip in reverseData with just those two replaced, and a resize replaces only the length,
    // 0.75.
    const auto clipObject = R"("index": 4, "track": 3, "startBar": 2.5, "lengthBars": 1.25, "noteNumber": 62, "velocity": 90, "patternName": "Lead", "clipId": "c1")";
    const struct
    {
        std::function<void()> edit;
        const char* action;
        juce::String payload;
    } cases[] = {
        { [&] { reporter.clipAdded (4, clip); }, "ADD_PLAYLIST_NOTE", juce::String ("{") + clipObject + R"(, "isAudioPattern": false})" },
        { [&] { reporter.clipDeleted (4, clip); }, "DELETE_PLAYLIST_NOTE", juce::String ("{") + clipObject + R"(, "isAudioPattern": false})" },
        { [&] { reporter.clipMoved (4, clip, 1, 0.5f); }, "UPDATE_PLAYLIST_NOTE",
          juce::String ("{") + clipObject + R"(, "reverseData": {"index": 4, "track": 1, "startBar": 0.5, "lengthBars": 1.25, "noteNumber": 62, "velocity": 90, "patternName": "Lead", "clipId": "c1"}})" },
        { [&] { reporter.clipResized (4, clip, 0.75f); }, "UPDATE_PLAYLIST_NOTE",
          juce::String ("{") + clipObject + R"(, "reverseData": {"index": 4, "track": 3, "startBar": 2.5, "lengthBars": 0.75, "noteNumber": 62, "velocity": 90, "patternName": "Lead", "clipId": "c1"}})" },
    };

    for (const auto& c : cases)
    {
        log.clear();
        c.edit();
        ASSERT_EQ (log.size(), 1u) << c.action;
        EXPECT_EQ (log.actions[0].first, c.action);
        EXPECT_EQ (log.json (0), c.payload) << c.action;
    }
}

TEST (ClipEditReporter, ADeletionCausedByADeletionReportIsNotReportedAgain)
{
    PlaylistNoteComponent clip;
    ClipEditReporter::Callback callback;
    ClipEditReporter reporter (callback);
    int reports = 0;

    // Counting comes before the nested call, so a second deletion report would raise the count to
    // 2. If the reporter did not suppress it, each report would cause another without end. The
    // later add takes the count to 2 because its action does not trigger a deletion.
    callback = [&] (const juce::String& type, const juce::var&) {
        ++reports;

        if (type == ClipEditReporter::deleteAction)
            reporter.clipDeleted (0, clip);
    };

    reporter.clipDeleted (0, clip);
    EXPECT_EQ (reports, 1);
    ASSERT_TRUE (callback != nullptr); // the callback is back in place afterwards
    reporter.clipAdded (0, clip);
    EXPECT_EQ (reports, 2);
}

TEST (ClipEditReporter, AGesturesEditsLeaveAsOneReport)
{
    PlaylistNoteComponent first, second;
    first.clipId = "c1";
    second.clipId = "c2";
    ClipEditReporter::Callback callback;
    ClipEditReporter reporter (callback);
    ActionLog log;
    callback = log.callback();

    // Reports and edits are counted separately because one group report can carry several edits:
    // two moves give 1 report and 2 edits.
    const struct
    {
        const char* name;
        std::function<void()> gesture;
        std::vector<const char*> reports; // each report's action
        size_t edits;                     // the clip edits they carry
    } cases[] = {
        { "two moves in a group", [&] {
             const ClipEditReporter::Group group (reporter);
             reporter.clipMoved (0, first, 1, 0.0f);
             reporter.clipMoved (1, second, 1, 0.0f);
             EXPECT_EQ (log.size(), 0u) << "held until the gesture ends";
         },
          { ClipEditReporter::groupAction },
          2 },
        { "a group of one edit is that edit", [&] {
             const ClipEditReporter::Group group (reporter);
             reporter.clipAdded (0, first);
         },
          { ClipEditReporter::addAction },
          1 },
        { "an empty group reports nothing", [&] { const ClipEditReporter::Group group (reporter); }, {}, 0 },
        { "nested groups report once, at the outer end", [&] {
             const ClipEditReporter::Group outer (reporter);
             {
                 // The inner group ends first, with one deletion held. If its end sent a report,
                 // the outer end would send another and the log would hold two instead of one.
                 const ClipEditReporter::Group inner (reporter);
                 reporter.clipDeleted (0, first);
             }
             reporter.clipDeleted (1, second);
         },
          { ClipEditReporter::groupAction },
          2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        c.gesture();
        // Stops the test on a wrong count, so the loop below cannot index past the end of the log.
        ASSERT_EQ (log.size(), c.reports.size());
        size_t edits = 0;

        for (size_t i = 0; i < c.reports.size(); ++i)
        {
            EXPECT_EQ (log.actions[i].first, c.reports[i]);
            // membersOf also accepts a report that is not a group and gives back one edit for it,
            // so both kinds can be summed alike.
            edits += ClipEditReporter::membersOf (log.actions[i].first, log.actions[i].second).size();
        }

        EXPECT_EQ (edits, c.edits);
    }

    // The group names its edits' action and lists their payloads in the order they were made.
    log.clear();
    {
        const ClipEditReporter::Group group (reporter);
        // The indices 7 and 9 differ from the positions 0 and 1 in the group, so the check on 9
        // shows that each payload keeps the index its call was given.
        reporter.clipDeleted (7, first);
        reporter.clipDeleted (9, second);
    }
    ASSERT_EQ (log.size(), 1u);
    const auto members = ClipEditReporter::membersOf (log.actions[0].first, log.actions[0].second);
    ASSERT_EQ (members.size(), 2u);
    EXPECT_EQ (members[0].first, ClipEditReporter::deleteAction);
    EXPECT_EQ (members[1].second["clipId"].toString(), "c2");
    EXPECT_EQ ((int) members[1].second["index"], 9);
}
