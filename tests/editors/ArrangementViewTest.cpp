/*
 * Drives the arrangement view through set-up, mouse and viewport calls and checks the pixel
 * bounds, bar counts, seek positions and clips that result. Each test builds its own fixture,
 * starting at 17 bars of 400 pixels. Within a test the steps build on each other, so scale, row
 * height and bar count carry over to later expectations.
 */
#include "PlaylistTestSupport.h"

using namespace lumivard::test;

TEST (ArrangementView, GeometrySetupZoomRowHeightAndGrowth)
{
    ArrangementFixture f;
    auto& view = f.view;
    EXPECT_EQ (view.grid.getBounds(), juce::Rectangle<int> (0, 0, 17 * 400, 45 * 500));
    EXPECT_EQ (view.timeline.getBounds(), juce::Rectangle<int> (0, 0, 17 * 400, 25));
    EXPECT_EQ (view.getGridViewport().getBounds(), juce::Rectangle<int> (210, 35, 1200 - 215, 800 - 40));
    EXPECT_EQ (view.getTrackListViewport().getBounds(), juce::Rectangle<int> (5, 35, 200, 800 - 50));

    // With the scale still 400, the grid stays 6800 wide despite the 100 bars asked for. The
    // second call changes the scale, and 10 bars of 200 pixels give 2000.
    view.setup (100, 400, 30);
    EXPECT_EQ (view.grid.getWidth(), 17 * 400);
    view.setup (10, 200, 30);
    EXPECT_EQ (view.grid.getBounds(), juce::Rectangle<int> (0, 0, 2000, 30 * 500));
    EXPECT_EQ (view.getTotalBars(), 17);
    EXPECT_EQ (view.trackList.trackHeight, 45);

    view.setSize (1200, 801); // a resize returns to 400 pixels per bar
    EXPECT_EQ (view.grid.getPixelsPerBar(), 400);

    // From 400, a delta of 10 doubles the scale and -10 halves it, within limits: the second step
    // stays at 800 and the last stops at 120, not 100.
    const std::vector<std::pair<float, int>> zooms { { 10.0f, 800 }, { 30.0f, 800 }, { -10.0f, 400 }, { -10.0f, 200 }, { -10.0f, 120 } };

    for (const auto& [delta, expected] : zooms)
    {
        view.mouseWheelMove (localEvent (view, { 600, 400 }, juce::ModifierKeys::ctrlModifier), wheel (delta));
        EXPECT_EQ (view.grid.getPixelsPerBar(), expected) << delta;
        EXPECT_EQ (view.timeline.pixelsPerBar, expected);
    }

    view.mouseWheelMove (localEvent (view, { 600, 400 }, juce::ModifierKeys::altModifier), wheel (1.0f));
    EXPECT_EQ (view.grid.getTrackHeight(), 25); // the row height of setup survives the resize: 30 - 5
    EXPECT_EQ (view.trackList.trackHeight, 25);

    double now = 100.0;
    // The clock captures now by reference, so advancing the variable advances the view's time.
    // Growth adds 8 bars, and a repeated check at the same instant adds none.
    view.secondsClock = [&] { return now; };
    view.getGridViewport().setViewPosition (1000000, 0);
    EXPECT_EQ (view.getTotalBars(), 25);
    view.getGridViewport().setViewPosition (1000000, 0);
    view.checkAndExpandTimeline();
    EXPECT_EQ (view.getTotalBars(), 25);
    now += 1.0;
    view.checkAndExpandTimeline();
    EXPECT_EQ (view.getTotalBars(), 33);
}

TEST (ArrangementView, RulerSeeksWithinTheLoopEndAndPatternsFollowRenamesAndRemovals)
{
    ArrangementFixture f;
    std::vector<double> seeks;
    f.view.setTimelineDragCallback ([&] (double bars) { seeks.push_back (bars); });
    auto& ruler = f.view.timeline;
    ruler.mouseDown (localEvent (ruler, { -50, 5 }, juce::ModifierKeys::leftButtonModifier));
    ruler.mouseDrag (localEvent (ruler, { 600, 5 }, juce::ModifierKeys::leftButtonModifier));
    ruler.mouseDrag (localEvent (ruler, { 6000, 5 }, juce::ModifierKeys::leftButtonModifier));
    // Pixels divided by 400 give bars: 600 is 1.5 and 6000 is 15, while -50 is held at 0.
    EXPECT_EQ (seeks, (std::vector<double> { 0.0, 1.5, 15.0 }));
    ruler.setLoopEndTime (12.0);
    ruler.mouseDrag (localEvent (ruler, { 6000, 5 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (seeks.back(), 12.0);

    f.addClip (0, 0.0f, 1.0f, "Old");
    f.addClip (1, 0.0f, 1.0f, "Keep");
    f.addClip (2, 1.0f, 1.0f, "Old");
    f.view.updateNotesWithPatternName ("Old", "New");
    EXPECT_EQ (f.clip (2)->patternName, "New");
    EXPECT_EQ (f.clip (2)->displayName, "New");
    f.view.deleteNotesWithPatternName ("New");
    ASSERT_EQ (f.view.grid.clips.size(), 1);
    EXPECT_EQ (f.clip (0)->patternName, "Keep");
    EXPECT_EQ (f.view.getAllPatternNames(), juce::StringArray ("Keep"));

    // A quarter bar is the shortest width: 0.1 becomes 0.25, or 100 pixels.
    f.view.updatePatternNoteWidth ("Keep", 0.1f);
    EXPECT_EQ (f.clip (0)->lengthBars, 0.25f);
    EXPECT_EQ (f.clip (0)->getWidth(), 100);
    EXPECT_EQ (f.actions.size(), 0u);
}
