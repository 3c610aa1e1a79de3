/*
 * Drives the marker strip, the automation and tempo lanes, the track headers and their dialogs
 * with made-up mouse events, then checks the models behind them and the callbacks they fire. The
 * views work on managers passed to them by pointer, so a test can compare what a click did with
 * what the model holds. Button clicks and closing windows take effect through the message loop, so
 * those checks wait for it. Expected positions follow from the scale set in each test, with track
 * rows 45 pixels high and 3840 ticks to a bar.
 */
#include "PlaylistTestSupport.h"
#include "core/AsyncAlertHolder.h"
#include "editors/AutomationLaneContainer.h"
#include "editors/AutomationLaneManagerDialog.h"
#include "editors/MarkerComponent.h"
#include "editors/MarkerEditDialog.h"
#include "editors/TempoAutomationView.h"
#include "model/ProjectBounds.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "plugins/VSTIntegrationManager.h"

using namespace lumivard::test;
using namespace lumivard::automation;

namespace
{
// Answers every alert with one fixed number for as long as it lives and keeps the requests for
// checking. In the dialogs below 1 is the first button and 0 is Cancel. Use one at a time: the
// destructor clears the interceptor and does not restore an earlier one.
struct AlertAnswer
{
    explicit AlertAnswer (int answer)
    {
        // The interceptor captures this, so the object must not be copied or moved while it is
        // installed.
        AsyncAlertHolder::setInterceptor ([this, answer] (const AsyncAlertHolder::Request& r) {
            seen.push_back (r);
            return answer;
        });
    }

    ~AlertAnswer() { AsyncAlertHolder::setInterceptor (nullptr); }

    std::vector<AsyncAlertHolder::Request> seen;
};
} // namespace

TEST (MarkerStrip, HitTestsRegionsFirstThenPointsWithinFivePixels)
{
    TrackMarkerManager markers;
    markers.addMarker ("Twelve", 12.0, juce::Colours::yellow);
    markers.addRegion ("Verse", 4.0, 8.0, juce::Colours::blue);
    markers.addMarker ("Six", 6.0, juce::Colours::red);
    markers.addRegion ("Over", 7.0, 9.0, juce::Colours::green);
    markers.addRegion ("Early", -2.0, 3.0, juce::Colours::orange);
    markers.addMarker ("Far", 150.0, juce::Colours::white);

    MarkerComponent strip (&markers);
    strip.setSize (1000, 30);
    // With 100 pixels to a bar and the view starting at bar 0, a position lies at x = bar * 100.
    // The marker at 12.0 is at 1200, so 1204 is 4 pixels off and hits, while 1206 is 6 off and
    // misses. At x = 300 the region from -2.0 to 3.0 is still hit, so its end counts as inside.
    strip.setTimelineParameters (100.0f, 30, 0.0, 10.0);

    // Markers are kept in their canonical order (by position), so the hits are checked by name.
    const std::vector<std::pair<juce::Point<int>, juce::String>> cases {
        { { 1204, 500 }, "Twelve" }, // the point marker, at any height
        { { 1206, 10 }, "" },        // just beyond five pixels
        { { 600, 10 }, "Verse" },    // the region hides the marker inside it
        { { 750, 10 }, "Verse" },    // overlapping regions: the first in the list
        { { 0, 10 }, "Early" },      // a region that starts before the view
        { { 300, 29 }, "Early" },
        { { 600, 40 }, "Six" },   // below the strip the region is not hit, the marker is
        { { 15000, 100 }, "Far" } // not drawn, still hit
    };

    for (const auto& [point, expected] : cases)
    {
        // A miss gives an index for which getMarker returns null, so an empty name in the table
        // stands for no hit.
        const auto* hit = markers.getMarker (strip.getMarkerAtPosition (point));
        EXPECT_EQ (hit != nullptr ? hit->name : juce::String(), expected) << point.toString();
    }

    // Without a manager there is nothing to look up, and the strip answers -1.
    MarkerComponent empty (nullptr);
    EXPECT_EQ (empty.getMarkerAtPosition ({ 0, 0 }), -1);
}

TEST (MarkerStrip, ClicksBecomeRequests)
{
    TrackMarkerManager markers;
    markers.addMarker ("Intro", 1.0, juce::Colours::yellow);
    MarkerComponent strip (&markers);
    strip.setSize (800, 25);
    strip.setTimelineParameters (100.0f, 25, 0.0, 8.0);

    std::vector<juce::String> events;
    strip.onMarkerClicked = [&] (int i) { events.push_back ("click " + juce::String (i)); };
    strip.onMarkerEditRequested = [&] (int i) { events.push_back ("edit " + juce::String (i)); };
    strip.onMarkerDeleteRequested = [&] (int i) { events.push_back ("delete " + juce::String (i)); };
    // Stands in for the popup menu and picks item 2, the delete entry, at once, so no window opens
    // and the event arrives within the mouse press.
    strip.showMenu = [&] (juce::PopupMenu& menu, juce::Component*, std::function<void (int)> done) {
        EXPECT_EQ (menu.getNumItems(), 2); // the separator is not an item
        done (2);
    };

    strip.mouseDown (localEvent (strip, { 100, 5 }, juce::ModifierKeys::leftButtonModifier));
    // One pixel beside the marker at x = 100 is within the hit range, so the double-click still
    // finds marker 0.
    strip.mouseDoubleClick (localEvent (strip, { 101, 5 }, juce::ModifierKeys::leftButtonModifier));
    strip.mouseDown (localEvent (strip, { 100, 5 }, juce::ModifierKeys::rightButtonModifier));
    // Bar 4 holds no marker, so this right-click must add no event, and the list ends with the
    // delete of the click before.
    strip.mouseDown (localEvent (strip, { 400, 5 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (events, (std::vector<juce::String> { "click 0", "edit 0", "delete 0" }));
}

TEST (MarkerStrip, HostedOverTheRulerFollowsTheView)
{
    TrackMarkerManager markers;
    markers.addMarker ("Drop", 3.0, juce::Colours::yellow);
    PlaylistPianoRollComponent view;
    view.setMarkerManager (&markers); // before the first layout: the default scale stands in
    ASSERT_NE (view.markerComponent, nullptr);
    // Nothing is laid out yet, so the scale cannot come from the view's width; it falls back to
    // 400 pixels per bar.
    EXPECT_EQ (view.markerComponent->getPixelsPerBar(), 400.0f);

    view.setSize (1200, 800);
    view.getGridViewport().setViewPosition (800, 0);
    // Scrolling by 800 pixels at 400 per bar brings bar 2.0 to the left edge.
    EXPECT_EQ (view.markerComponent->getVisibleStartBar(), 2.0);
    EXPECT_EQ (view.markerComponent->getParentComponent(), &view.getTimelineViewport());
    // The strip sits on the ruler's viewport, not on its scrolled content, so its x stays 0 after
    // scrolling. What moves is its start bar.
    EXPECT_EQ (view.markerComponent->getBounds(), juce::Rectangle<int> (0, 0, view.getTimelineViewport().getViewWidth(), 25));
}

TEST (MarkerEditDialog, NewMarkerDefaultsAndRegionToggle)
{
    // A null marker opens the dialog for a new one, filled with default values.
    MarkerEditDialog dialog (nullptr);
    EXPECT_EQ (dialog.nameEditor.getText(), "Marker");
    EXPECT_EQ (dialog.positionEditor.getText(), "0.00");
    EXPECT_EQ (dialog.endPositionEditor.getText(), "1.00");
    EXPECT_EQ (dialog.selectedColour, juce::Colours::yellow);
    EXPECT_FALSE (dialog.isRegionToggle.getToggleState());
    EXPECT_FALSE (dialog.endPositionEditor.isEnabled());
    // The test has set no size yet, so these bounds rest on the size the constructor gives the
    // dialog.
    EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (195, 215, 90, 20));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (295, 215, 90, 20));
    EXPECT_EQ (dialog.colourButton.getBounds(), juce::Rectangle<int> (130, 100, 100, 30));

    dialog.isRegionToggle.triggerClick();
    // triggerClick posts the click, so the end position is enabled only once the message loop has
    // run.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dialog.endPositionEditor.isEnabled(); }));

    TrackMarker region;
    region.name = "Chorus";
    region.position = 4.0;
    region.endPosition = 12.5;
    region.isRegion = true;
    region.colour = juce::Colours::red;
    MarkerEditDialog edit (&region);
    EXPECT_EQ (edit.positionEditor.getText(), "4.00");
    EXPECT_EQ (edit.endPositionEditor.getText(), "12.50");
    // For an existing region the end field is enabled from the start, with no click on the toggle.
    EXPECT_TRUE (edit.endPositionEditor.isEnabled());
    EXPECT_EQ (edit.selectedColour, juce::Colours::red);

    edit.showColorPicker();
    ASSERT_NE (edit.getColourWindow(), nullptr);
    edit.getColourWindow()->exitModalState (0); // Cancel
    // The modal window closes through the message loop, so the dialog drops its pointer a little
    // after exitModalState.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return edit.getColourWindow() == nullptr; }));
    EXPECT_EQ (edit.selectedColour, juce::Colours::red);

    edit.setSize (400, 250);
    paintAndKeep (edit, "marker-edit-dialog.png");
}

TEST (AutomationLaneView, PointsAreAddedMovedAndDeletedThroughTheManager)
{
    AutomationManager manager;
    const auto laneId = manager.createLaneForTrack ("0", AutomationTargetType::TrackVolume, "Volume");
    AutomationLaneView view;
    view.setAutomationManager (&manager);
    view.setLaneId (laneId);
    // The width sets the time scale: x = 100 of 400 pixels is tick 15360, so a pixel is 153.6
    // ticks and the view spans 61440 ticks, or 16 bars.
    view.setSize (400, 60);
    int edits = 0;
    view.onLaneEdited = [&] { ++edits; };

    view.mouseDown (localEvent (view, { 100, 30 }, juce::ModifierKeys::leftButtonModifier));
    view.mouseDown (localEvent (view, { 201, 15 }, juce::ModifierKeys::leftButtonModifier));
    const auto* lane = manager.getLane (laneId);
    ASSERT_EQ (lane->points.size(), 2u);
    EXPECT_EQ (lane->points[0].timeTicks, 15360);
    // x = 201 is 201 * 153.6 = 30873 ticks. Divided by 240 that is 128.6, so it rounds to 129
    // sixteenths, or 30960.
    EXPECT_EQ (lane->points[1].timeTicks, 30720 + 240); // 30873 snaps to the nearest sixteenth
    EXPECT_EQ (edits, 2);

    // A press within 10 pixels of a point grabs it; a drag moves it; a double-click deletes it.
    view.mouseDown (localEvent (view, { 106, 36 }, juce::ModifierKeys::leftButtonModifier));
    // The press is 6 pixels right of and 6 below the place where the first point was put, about
    // 8.5 pixels away. It selects that point and adds none.
    EXPECT_EQ (lane->points.size(), 2u);
    EXPECT_EQ (view.getSelectedPointId(), lane->points[0].id);
    view.mouseDrag (localEvent (view, { 50, -20 }, juce::ModifierKeys::leftButtonModifier));
    // x = 50 is 50 * 153.6 = 7680 ticks, already on the grid. The point goes to the pointer
    // itself; the 6 pixels between the press and the point are not carried along.
    EXPECT_EQ (lane->points[0].timeTicks, 7680);
    // A drag above the view is held at the top of the range, 1.0.
    EXPECT_EQ (lane->points[0].value, 1.0f);
    view.mouseUp (localEvent (view, { 50, -20 }));
    // The drag and its release count as one edit together, so listeners are not told twice for one
    // move.
    EXPECT_EQ (edits, 3);
    // The point now has the value 1.0 and lies at the top edge, hence y = 0.
    view.mouseDoubleClick (localEvent (view, { 50, 0 }));
    EXPECT_EQ (lane->points.size(), 1u);
    // The selection goes with the deleted point, so no id is left that names nothing.
    EXPECT_TRUE (view.getSelectedPointId().isEmpty());

    // The right-click menu ticks the default curve and changes it for later points.
    view.showMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> done) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 2)
            {
                EXPECT_TRUE (it.getItem().isTicked);
            }

        // Item 3 is the step curve. Item 2, ticked until now, is the default of a new lane.
        done (3);
    };
    view.mouseDown (localEvent (view, { 300, 30 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (manager.getLane (laneId)->defaultCurve, CurveShape::Step);

    // Bars and beats count from zero, with 960 ticks to a beat: 1920 is beat 2 of bar 0. The
    // remaining ticks are added only when there are some, so 4080 = 3840 + 240 reads "1.0.240".
    const std::vector<std::pair<juce::int64, const char*>> times { { 0, "0.0" }, { 3840, "1.0" }, { 4080, "1.0.240" }, { 1920, "0.2" } };

    for (const auto& [ticks, text] : times)
        EXPECT_EQ (AutomationLaneView::formatTicksAsTime (ticks), text);

    paintAndKeep (view, "automation-lane.png");
}

TEST (AutomationLaneContainer, ShowsOnlyTheLanesAskedFor)
{
    AutomationManager manager;
    const auto volume = manager.createLaneForTrack ("3", AutomationTargetType::TrackVolume, {});
    manager.createLaneForTrack ("3", AutomationTargetType::TrackPan, {});
    // Track "30" starts with the same digit as "3". The count of 2 below would be 3 if tracks were
    // matched by prefix.
    manager.createLaneForTrack ("30", AutomationTargetType::TrackPan, {});

    AutomationLaneContainer container;
    container.setSize (800, 10);
    container.setAutomationManager (&manager);
    container.setTrackId ("3");
    container.setTrackHeight (45);
    EXPECT_EQ (container.getNumLaneViews(), 2);
    // Both lanes have a view, but none is shown until it is asked for.
    EXPECT_TRUE (container.getVisibleLaneIds().isEmpty());
    // With no lane shown the height is 1, not 0, whatever the track height says.
    EXPECT_EQ (container.getHeight(), 1);

    container.showLane (volume);
    EXPECT_EQ (container.getVisibleLaneIds(), juce::StringArray (volume));
    EXPECT_EQ (container.getHeight(), 45);
    container.showLane ("no such lane");
    // Asking for an unknown lane hides the one on show; it does not leave the earlier choice in
    // place.
    EXPECT_TRUE (container.getVisibleLaneIds().isEmpty());
}

TEST (TempoLane, ClicksAddDragsMoveAndTheLastEventStays)
{
    TempoMap tempo;
    TempoAutomationView view;
    view.setTempoMap (&tempo);
    view.setSize (1000, 100);
    view.setPixelsPerTick (0.1);
    view.setVisibleTimeRange (0, 10000);
    int changes = 0;
    view.onTempoChanged = [&] { ++changes; };

    view.mouseDown (localEvent (view, { 500, 0 }, juce::ModifierKeys::leftButtonModifier));
    view.mouseUp (localEvent (view, { 500, 0 }));
    ASSERT_EQ (tempo.getTempoEvents().size(), 1u);
    // At 0.1 pixels per tick x = 500 is tick 5000, which snaps to 4800, that is 5 * 960.
    EXPECT_EQ (tempo.getTempoEvents()[0].timeTicks, 4800);
    // The top edge is 300 bpm and the bottom edge 30, so half the height is (300 + 30) / 2 = 165.
    EXPECT_EQ (tempo.getTempoEvents()[0].bpm, 300.0);
    // The press and the release each report a change.
    EXPECT_EQ (changes, 2);

    view.mouseDoubleClick (localEvent (view, { 480, 0 }));
    EXPECT_EQ (tempo.getTempoEvents().size(), 1u); // the only event stays

    // A new event before a later one, dragged at once, moves the new one to the start.
    view.mouseDown (localEvent (view, { 200, 100 }, juce::ModifierKeys::leftButtonModifier));
    // x = 200 lies before tick 4800, so the new event takes index 0 and pushes the earlier one to
    // index 1. The drag that follows must move the new event, not the one that had index 0 before
    // the press.
    EXPECT_EQ (tempo.getTempoEvents()[0].bpm, 30.0);
    view.mouseDrag (localEvent (view, { -50, 50 }, juce::ModifierKeys::leftButtonModifier));
    view.mouseUp (localEvent (view, { -50, 50 }));
    ASSERT_EQ (tempo.getTempoEvents().size(), 2u);
    // The drag ends left of the view, and the time is held at 0 instead of going negative.
    EXPECT_EQ (tempo.getTempoEvents()[0].timeTicks, 0);
    EXPECT_EQ (tempo.getTempoEvents()[0].bpm, 165.0);
    // The later event kept its time, so the drag did not touch it.
    EXPECT_EQ (tempo.getTempoEvents()[1].timeTicks, 4800);

    view.setPlaybackPosition (2000);
    paintAndKeep (view, "tempo-lane.png");
}

TEST (ArrangementLanes, HostingFollowsTheContextTheHeadersAndThePlayhead)
{
    AutomationManager manager;
    TempoMap tempo;
    const auto laneId = manager.createLaneForTrack ("7", AutomationTargetType::TrackVolume, {});

    PlaylistPianoRollComponent view;
    view.refreshAutomationLanesForTrack (7, true); // before the context: nothing
    view.setTempoAutomationVisible (true);         // only the flag
    // Without a tempo map there is nothing to show. The flag is remembered, and the lane appears
    // when the context arrives.
    EXPECT_EQ (view.tempoAutomationView, nullptr);

    // Regression: a context set before the first layout divided by a zero width.
    view.setAutomationContext (&manager, &tempo);
    // 400 pixels per bar divided by 3840 ticks per bar, the same fallback scale the marker strip
    // uses before the first layout.
    EXPECT_DOUBLE_EQ (view.pixelsPerTick, 400.0 / 3840.0);
    ASSERT_NE (view.tempoAutomationView, nullptr);
    EXPECT_TRUE (view.tempoAutomationView->isVisible());
    EXPECT_GT (view.tempoAutomationView->getVisibleEnd(), 0);

    view.setSize (1200, 800);
    // Rows beyond the last track and below zero must be ignored rather than used as an index.
    view.refreshAutomationLanesForTrack (600, true);
    view.refreshAutomationLanesForTrack (-1, true);

    std::vector<std::pair<int, bool>> toggles;
    view.trackList.onAutomationToggled = [&] (int track, bool expanded) {
        // A listener may read the container at once, so the refresh has to come before the
        // callback. Swapping the two would show it the old lanes.
        EXPECT_EQ (view.getAutomationContainer (7)->getVisibleLaneIds(), juce::StringArray (laneId)); // refreshed before the callback
        toggles.emplace_back (track, expanded);
    };
    // y = 335 falls in row 335 / 45 = 7, and x = 168 is on the automation button of that row.
    view.trackList.mouseDown (localEvent (view.trackList, { 5 + 158 + 5, 7 * 45 + 20 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (view.trackList.isAutomationExpanded (7));
    ASSERT_EQ (toggles.size(), 1u);
    EXPECT_EQ (toggles[0], std::make_pair (7, true));
    EXPECT_TRUE (view.getAutomationContainer (7)->isVisible());
    // The container starts at y = 315, level with the top of header row 7.
    EXPECT_EQ (view.getAutomationContainer (7)->getY(), 7 * 45);

    view.setCurrentPlaybackTime (1.0);
    // Playback time is counted in bars here: 1.0 is 3840 ticks, which at 400 pixels per bar is x =
    // 400.
    EXPECT_EQ (view.tempoAutomationView->getPlaybackPosition(), 3840);
    EXPECT_EQ (view.tempoAutomationView->ticksToX (3840), 400.0f);
}

// Clearing an arrangement takes its clips out from the back (it was quadratic in the number of
// clips): the end state is the same, whatever order the clips and lanes are in.
TEST (ArrangementLanes, ClearingRemovesEveryClipAndKeepsTheLanesInOrder)
{
    AutomationManager manager;
    TempoMap tempo;
    manager.createLaneForTrack ("3", AutomationTargetType::TrackVolume, {});
    ArrangementFixture f;
    f.view.setAutomationContext (&manager, &tempo);
    f.view.setTempoAutomationVisible (true);

    // A SafePointer turns null when its component is deleted. That shows the clips were destroyed
    // and not merely taken out of the grid.
    std::vector<juce::Component::SafePointer<PlaylistNoteComponent>> clips;

    for (int i = 0; i < 6; ++i)
        clips.emplace_back (f.addClip (i % 4, (float) i, 1.0f, "A"));

    f.view.trackList.setAutomationExpanded (3, true); // a lane container made after the clips
    clips[2]->toFront (false);                        // a pressed clip moves to the end
    // Set by hand to stand for a resize that has begun but not ended. Clearing must reset both
    // fields, or the pointer would refer to a deleted clip.
    f.grid().pendingResizeClip = clips[4];
    f.grid().resizePending = true;

    // Collects the children that are not clips, in their order. With a lane container behind the
    // clips and one clip moved to the end, a child's index no longer matches a clip's index.
    std::vector<juce::Component*> lanes;

    for (auto* child : f.grid().getChildren())
        if (dynamic_cast<PlaylistNoteComponent*> (child) == nullptr)
            lanes.push_back (child);

    // Fewer than two lanes could not show whether their order is kept.
    ASSERT_GE (lanes.size(), 2u);
    f.view.clearAllPlaylistNotes();

    EXPECT_TRUE (f.grid().clips.isEmpty());
    // Compares the pointers in order, so a lane that was deleted, rebuilt or moved would fail.
    EXPECT_EQ (std::vector<juce::Component*> (f.grid().getChildren().begin(), f.grid().getChildren().end()), lanes);

    for (const auto& clip : clips)
        EXPECT_EQ (clip.getComponent(), nullptr);

    EXPECT_EQ (f.grid().pendingResizeClip, nullptr);
    EXPECT_FALSE (f.grid().resizePending);
    EXPECT_EQ (f.grid().drawnClip, nullptr);

    // The view takes new clips as before.
    f.addClip (1, 2.0f, 1.0f, "A");
    EXPECT_EQ (f.grid().clips.size(), 1);
    // A new clip becomes the last child and so lies in front of the lanes.
    EXPECT_EQ (f.grid().getChildren().getLast(), f.clip (0));
}

TEST (TrackHeaders, ButtonsGroupsAndStoredValues)
{
    PlaylistPianoRollComponent view;
    view.setSize (1200, 800);
    auto& headers = view.trackList;
    std::vector<std::tuple<int, bool, bool>> soloMute;
    headers.onTrackSoloMuteChanged = [&] (int t, bool s, bool m) { soloMute.emplace_back (t, s, m); };
    const auto left = juce::ModifierKeys::leftButtonModifier;

    // y = 3 * 45 + 20 = 155 is inside row 3. The first press turns solo on and the second turns it
    // off, while x = 113 is the mute button.
    headers.mouseDown (localEvent (headers, { 83 + 5, 3 * 45 + 20 }, left));
    headers.mouseDown (localEvent (headers, { 83 + 5, 3 * 45 + 20 }, left));
    headers.mouseDown (localEvent (headers, { 83 + 30, 3 * 45 + 20 }, left));
    const std::vector<std::tuple<int, bool, bool>> expected { { 3, true, false }, { 3, false, false }, { 3, false, true } };
    // Each entry carries the track and both of its states, so the mute entry also shows that solo
    // was off by then.
    EXPECT_EQ (soloMute, expected);

    TrackGroupManager groups;
    const auto id = groups.createGroup ("Drums");
    groups.addTrackToGroup (5, id);
    headers.setTrackGroupManager (&groups);
    soloMute.clear();
    headers.mouseDown (localEvent (headers, { 90, 5 * 45 + 20 }, left)); // where the solo button of an ungrouped row is
    // The buttons of a grouped row lie further right, so hit-testing must use the shifted
    // positions: x = 90 hits nothing and x = 100 hits a button.
    EXPECT_TRUE (soloMute.empty());
    headers.mouseDown (localEvent (headers, { 100, 5 * 45 + 20 }, left));
    ASSERT_EQ (soloMute.size(), 1u);

    EXPECT_FALSE (headers.isAutomationExpanded (500));
    // Rows that do not exist read as defaults: collapsed, full volume and centred pan.
    EXPECT_EQ (headers.getTrackVolume (-1), 1.0f);
    EXPECT_EQ (headers.getTrackPan (500), 0.0f);
    headers.setTrackVolume (3, 2.5f);
    headers.setTrackPan (3, -4.0f);
    // Stored values are limited on the way in: 2.5 becomes 1.0 for volume and -4.0 becomes -1.0
    // for pan.
    EXPECT_EQ (headers.getTrackVolume (3), 1.0f);
    EXPECT_EQ (headers.getTrackPan (3), -1.0f);
}

TEST (AutomationLaneManagerDialog, CreatesAndDeletesTheTracksLanes)
{
    AutomationManager manager;
    // With no plugin engine and no binding the dialog can offer just the track's own volume and
    // pan.
    AutomationLaneManagerDialog dialog (&manager, 0, nullptr, nullptr, 48000.0, 512, {});
    EXPECT_EQ (dialog.getTargetNames(), juce::StringArray ({ "Volume", "Pan" }));
    EXPECT_TRUE (dialog.getCreateButton().isEnabled());
    EXPECT_EQ (dialog.getLaneList().getBounds(), juce::Rectangle<int> (10, 80, 480, 100));
    EXPECT_EQ (dialog.getParameterBox().getBounds(), juce::Rectangle<int> (15, 225, 290, 30));
    EXPECT_EQ (dialog.getCreateButton().getBounds(), juce::Rectangle<int> (315, 225, 170, 30));
    EXPECT_EQ (dialog.getCloseButton().getBounds(), juce::Rectangle<int> (390, 280, 100, 30));

    dialog.getCreateButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog.getLanes().size() == 1; }));
    // The dialog got track index 0; the name shown to the user counts from one.
    EXPECT_EQ (dialog.getLanes()[0].displayName, "Track 1 Volume");
    // A target that has a lane is no longer offered, so the same track cannot get a second volume
    // lane here.
    EXPECT_EQ (dialog.getTargetNames(), juce::StringArray ("Pan"));

    // Called directly, this works at once, with no need to run the message loop.
    dialog.createLaneForSelectedParameter();
    EXPECT_EQ (dialog.getLanes().size(), 2);
    EXPECT_TRUE (dialog.getTargetNames().isEmpty());
    EXPECT_FALSE (dialog.getCreateButton().isEnabled());
    // With no target left the box holds no selection, which a ComboBox reports as 0, and the
    // create button is disabled.
    EXPECT_EQ (dialog.getParameterBox().getSelectedId(), 0);

    // The id is copied because the list it comes from is rebuilt when a lane is deleted.
    const auto volumeLane = dialog.getLanes()[0].laneId;
    manager.addPointToLane (volumeLane, 0, 0.5f, CurveShape::Linear);

    {
        // Answer 0 is Cancel: the alert is shown, but both lanes must remain.
        AlertAnswer cancel (0);
        dialog.deleteLane (volumeLane);
        ASSERT_EQ (cancel.seen.size(), 1u);
        EXPECT_EQ (cancel.seen[0].title, "Delete Automation Lane");
        EXPECT_EQ (cancel.seen[0].message, "Are you sure you want to delete this automation lane?\n\nAll automation points will be lost.");
        EXPECT_EQ (cancel.seen[0].buttons, juce::StringArray ({ "Delete", "Cancel" }));
        EXPECT_EQ (dialog.getLanes().size(), 2);
    }

    {
        AlertAnswer confirm (1);
        dialog.deleteLane (volumeLane);
        EXPECT_EQ (dialog.getLanes().size(), 1);
        // Deleting the lane frees its target, so Volume can be chosen again while Pan stays taken.
        EXPECT_EQ (dialog.getTargetNames(), juce::StringArray ("Volume"));
    }

    int lanesChanged = 0, closed = 0;
    dialog.onLanesChanged = [&] { ++lanesChanged; };
    // The order matters to whoever owns the dialog: the lane change has to be reported before
    // onClose, which may end the dialog's use, and exactly once.
    dialog.onClose = [&] { EXPECT_EQ (lanesChanged, 1); ++closed; };
    dialog.getCloseButton().triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return closed == 1; }));
    paintAndKeep (dialog, "automation-lane-manager.png");
}

// A lane past the project's bound was created silently (or not at all, with nothing said).
TEST (AutomationLaneManagerDialog, ALanePastTheProjectsBoundIsNotCreatedAndTheUserIsTold)
{
    AutomationManager manager;

    // Fills the project to its limit with tracks from 1000 upwards, so track 0 of the dialog has
    // no lane of its own and its list must stay empty.
    for (int i = 0; i < ProjectBounds::maxAutomationLanes; ++i)
        ASSERT_TRUE (manager.createLaneForTrack (juce::String (1000 + i), AutomationTargetType::TrackVolume, {}).isNotEmpty()) << i;

    AutomationLaneManagerDialog dialog (&manager, 0, nullptr, nullptr, 48000.0, 512, {});
    AlertAnswer ok (0);
    dialog.getCreateButton().triggerClick();
    // The alert is raised by the posted click. Waiting for the recorded request shows that the
    // user was told.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! ok.seen.empty(); }));
    EXPECT_EQ (ok.seen[0].title, "Lane Not Created");
    EXPECT_EQ (manager.getAllLaneIds().size(), ProjectBounds::maxAutomationLanes);
    EXPECT_TRUE (dialog.getLanes().isEmpty());
}

TEST (AutomationLaneManagerDialog, PreparesThePluginEngineAndCreatesItsTrack)
{
    AutomationManager manager;
    // The engine starts unprepared, and the binding refers to the audio engine inside it.
    lumivard::VSTIntegrationManager engine;
    VSTAutomationBinding binding;
    binding.setSessionAudioEngine (&engine.getEngine());
    int lockedRuns = 0;

    // The constructor's first refresh already prepares the engine and creates its track: it ran
    // before the workspace could hand the dialog the playback lock.
    bool preparedUnderLock = false;
    // Stands in for the playback lock: the dialog must hand its engine work to this function,
    // which counts the runs. The flag is read right after the work, while a real lock would still
    // be held, so preparing the engine later would fail.
    AutomationLaneManagerDialog dialog (&manager, 3, &engine, &binding, 48000.0, 256, [&] (const std::function<void()>& work) {
        ++lockedRuns;
        work();
        preparedUnderLock = engine.isPrepared() && engine.getTrackIdForIndex (3) == 1u;
    });
    EXPECT_EQ (lockedRuns, 1);
    EXPECT_TRUE (preparedUnderLock);
    EXPECT_TRUE (engine.isPrepared());
    EXPECT_EQ (engine.getSampleRate(), 48000.0);
    // The engine numbers its tracks itself: row 3 gets id 1 as the first track created.
    EXPECT_EQ (engine.getTrackIdForIndex (3), 1u);

    dialog.refreshAvailableParameters();
    // Each refresh takes the lock again, even when the engine is ready and the track exists.
    EXPECT_EQ (lockedRuns, 2);
    EXPECT_EQ (engine.getTrackIdForIndex (3), 1u); // the same track again
    EXPECT_EQ (dialog.getTargetNames(), juce::StringArray ({ "Volume", "Pan" }));

    // An engine the device already prepared is not prepared again at the dialog's rate: it may be
    // running inside the playback engine.
    lumivard::VSTIntegrationManager live;
    live.prepareToPlay (44100.0, 512);
    VSTAutomationBinding liveBinding;
    liveBinding.setSessionAudioEngine (&live.getEngine());
    // An empty lock function is allowed: the work then runs directly, as the track created for row
    // 4 shows.
    AutomationLaneManagerDialog second (&manager, 4, &live, &liveBinding, 48000.0, 256, {});
    // The dialog was given 48000, but the engine stays at the 44100 of its device.
    EXPECT_EQ (live.getSampleRate(), 44100.0);
    EXPECT_EQ (live.getTrackIdForIndex (4), 1u);
}
