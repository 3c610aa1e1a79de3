#include "EditorTestSupport.h"
#include "editors/ClipEditReporter.h"
#include "editors/PlaylistNoteComponent.h"

using namespace lumivard::test;

TEST (ClipEditReporter, EachEditCarriesItsActionAndClipObject)
{
    PlaylistNoteComponent clip;
    clip.setValues (3, 2.5f, 1.25f, 62, 90, "Lead");
    clip.clipId = "c1";

    ClipEditReporter::Callback callback;
    ClipEditReporter reporter (callback);
    reporter.clipAdded (0, clip); // no callback yet: nothing happens

    ActionLog log;
    callback = log.callback();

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
