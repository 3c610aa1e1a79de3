/*
 * Drives a whole workspace through saving, loading and editing projects, and checks the file's
 * text, the restored models, the unsaved-changes flag and the dialogs raised. The round trips save
 * from a workspace in an inner scope and load into a new one after the first is destroyed, so what
 * comes back can have come through the file alone. Dialogs are recorded instead of shown: a test
 * starts an action, answers the recorded prompt, question or chooser, and then reads the outcome.
 * Since a save clears the unsaved-changes flag, the tests save or mark the project saved just
 * before the edit whose effect on it they check.
 */
#include "app/MainComponent.h"
#include "app/ProjectFile.h"
#include "app/TopBar.h"
#include "audio/effects/PluginChain.h"
#include "core/Json.h"
#include "editors/AutomationLaneContainer.h"
#include "editors/EditorTestSupport.h"
#include "editors/MarkerEditDialog.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/ProjectBounds.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <regex>

using namespace lumivard::test;

namespace
{
using Workspace = TestWorkspace;

juce::File projectFolder (const juce::String& name)
{
    // Clears what an earlier run left, so checks that a file exists or is replaced start from an
    // empty folder. Each test needs a name of its own: a second call with the same name deletes
    // the files of the first.
    auto folder = temporaryHome().getChildFile ("projects").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** Replaces every ISO 8601 time of the text by <time>. */
juce::String normaliseTimes (const juce::String& text)
{
    std::string s = text.toStdString();
    // The pattern takes in the quotes around the time, so a time inside a longer string is left
    // alone. It wants three digits of milliseconds and then Z or an offset such as +02:00.
    static const std::regex iso (R"re("\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})")re");
    return juce::String (std::regex_replace (s, iso, "\"<time>\""));
}

// Puts one entry into each section the document test spells out: a note, a clip, a region, a track
// group and a tempo event. The values here return word for word in that test's expected text, so
// the two change together.
void fillProject (MainComponent& main)
{
    auto& playlist = *main.getPlaylistComponent();
    PRESequence notes;
    // The note's id is fixed, unlike those of the pattern, clip and marker, so the expected text
    // can hold it as it is. The numbers come out as note 60, velocity 100, startTime 0 and
    // noteLength 480.
    notes.notes.emplace_back ("0f8fad5bd9cb469fa16570867728950e", (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    playlist.savePianoNotesForPattern ("Pattern1", notes, 0.25f);
    // Track 1 and bar 2 are what the clip's text must begin with after its id.
    playlist.playlistPianoRoll.grid.handlePatternDrop ("Pattern1", 1, 2.0f);

    main.getTrackMarkerManager()->addRegion ("Intro", 0.0, 8.0, juce::Colour (100, 150, 255));
    const auto group = main.getTrackGroupManager()->createGroup ("Drums");
    // Tracks 0 and 2 leave a gap, so the saved list [0, 2] shows the members themselves and not
    // just a count or a range.
    main.getTrackGroupManager()->addTrackToGroup (0, group);
    main.getTrackGroupManager()->addTrackToGroup (2, group);
    main.getTempoMap()->addTempoEvent ({ 3840, 90.0, false });
}
} // namespace

TEST (MainComponentProject, TheDocumentIsOneLineInTheFixedMemberOrderAndReadsBackUnchanged)
{
    const auto folder = projectFolder ("document");
    const auto file = folder.getChildFile ("Song.lumivard");
    // Outlives the first workspace, so that the text written by the second can be compared with
    // it.
    juce::String firstText;

    {
        Workspace w;
        w->showNewProjectDialog();
        ASSERT_EQ (w.dialogs->prompts.size(), 1u);
        EXPECT_EQ (w.dialogs->prompts.front().prompt.title, "New Project");
        EXPECT_EQ (w.dialogs->prompts.front().prompt.message, "Enter project title");
        w.dialogs->answerPrompt (1, "Song");
        EXPECT_EQ (w->getCurrentProjectName(), "Song");

        fillProject (*w.main);
        ASSERT_TRUE (w->saveProjectToFile (file));
        firstText = file.loadFileAsString();

        // The parts in angle brackets stand for what differs from run to run (times and new ids)
        // and for the clip, which is checked by itself. The rest must match to the character,
        // spaces and member order included.
        const juce::String expected =
            "{\"version\": \"1.0\", \"name\": \"Song\", \"created\": \"<time>\", \"modified\": \"<time>\", "
            "\"patterns\": {\"patterns\": [{\"name\": \"Pattern1\", \"id\": \"<pattern-id>\", \"tsLow\": 0, \"tsHight\": 0, \"lowNote\": 0, \"highNote\": 0, "
            "\"isAudioPattern\": false, \"audioFilePath\": \"\", \"audioLength\": 0.0, \"sampleRate\": 44100.0, "
            "\"notes\": [{\"uuid\": \"0f8fad5bd9cb469fa16570867728950e\", \"note\": 60, \"velocity\": 100, \"startTime\": 0, \"noteLength\": 480}]}], "
            "\"projectName\": \"Song\"}, "
            "\"playlist\": {\"notes\": [<clip>], \"loopEndTime\": 17.0, \"trackSettings\": {}}, \"comments\": [], \"pluginChains\": {}, "
            "\"markers\": {\"markers\": [{\"id\": \"<marker-id>\", \"name\": \"Intro\", \"position\": 0.0, \"isRegion\": true, \"endPosition\": 8.0, "
            "\"colorR\": 100, \"colorG\": 150, \"colorB\": 255, \"colorA\": 255}]}, "
            "\"trackGroups\": {\"groups\": [{\"id\": 1, \"name\": \"Drums\", \"color\": \"ff6496c8\", \"tracks\": [0, 2], "
            "\"volume\": 1.0, \"pan\": 0.0, \"solo\": false, \"mute\": false}], \"nextGroupId\": 2}, "
            "\"tempoMap\": {\"sampleRate\": 44100.0, \"defaultTempo\": 120.0, \"defaultTimeSignatureNum\": 4, "
            "\"defaultTimeSignatureDenom\": 4, \"tempoEvents\": [{\"timeTicks\": 3840, \"bpm\": 90.0, \"isRamp\": false}], \"timeSigEvents\": []}, \"vstPlugins\": {}}";

        // The clip's own members belong to the playlist document; here only their place counts.
        const auto clipStart = firstText.indexOf ("\"playlist\": {\"notes\": [") + 23;
        // The 23 added above is the length of the text searched for, so clipStart lies just behind
        // the opening bracket. The end is searched from there on and falls on the closing bracket,
        // which stays in the document when the clip is cut out.
        const auto clipEnd = firstText.indexOf (clipStart, "], \"loopEndTime\"");
        const auto clip = firstText.substring (clipStart, clipEnd);
        EXPECT_TRUE (clip.startsWith ("{\"clipId\": \"" + w.playlist().playlistPianoRoll.grid.clips[0]->clipId + "\", \"track\": 1, \"startBar\": 2.0,")) << clip;
        EXPECT_TRUE (clip.contains ("\"patternName\": \"Pattern1\"")) << clip;

        // The ids are made with their objects: the text holds them where the expected one says so.
        const auto patternId = w.playlist().patternPanel.getPattern (0)->patternId;
        const auto markerId = w->getTrackMarkerManager()->getMarker (0)->id;
        // The clip is replaced first because clipStart and clipEnd count characters of the
        // untouched text; masking the times or ids before it would shift them.
        EXPECT_EQ (normaliseTimes (firstText.replaceSection (clipStart, clipEnd - clipStart, "<clip>")).replace (patternId, "<pattern-id>").replace (markerId, "<marker-id>"),
                   expected);
        EXPECT_FALSE (firstText.containsAnyOf ("\r\n"));
        EXPECT_EQ (w.titles.strings.getLast(), "Lumivard - Song");
        EXPECT_FALSE (w->hasUnsavedChanges());
    }

    // A fresh workspace reads it and writes the same document again.
    Workspace fresh;
    ASSERT_TRUE (fresh->loadProjectFromFile (file));
    EXPECT_EQ (fresh->getCurrentProjectName(), "Song");
    EXPECT_EQ (fresh->getTrackMarkerManager()->getNumMarkers(), 1);
    EXPECT_EQ (fresh->getTempoMap()->getTempoEvents().size(), 1u);
    // The bar shows the map's default tempo of 120, not the 90 BPM of the event at tick 3840.
    EXPECT_EQ (fresh->getTopBar()->getTempo(), 120);

    const auto second = folder.getChildFile ("Again.lumivard");
    ASSERT_TRUE (fresh->saveProjectToFile (second));
    // Only the times are masked here, so the ids of the pattern, the clip and the marker must also
    // survive loading and saving.
    EXPECT_EQ (normaliseTimes (second.loadFileAsString()), normaliseTimes (firstText));
}

TEST (MainComponentProject, ALoadedTempoMapSetsTheTempoAgain)
{
    // The tempo map was written but never read back: a saved project came back at 120 BPM.
    const auto folder = projectFolder ("tempo");
    const auto file = folder.getChildFile ("Slow.lumivard");

    {
        Workspace w;
        // A default other than 120 is needed: with 120, a map that was never read back would pass
        // unnoticed.
        w->getTempoMap()->setDefaultTempo (90.0);
        w->getTempoMap()->addTempoEvent ({ 7680, 140.0, true });
        ASSERT_TRUE (w->saveProjectToFile (file));
    }

    Workspace fresh;
    ASSERT_TRUE (fresh->loadProjectFromFile (file));
    EXPECT_EQ (fresh->getTempoMap()->getDefaultTempo(), 90.0);
    ASSERT_EQ (fresh->getTempoMap()->getTempoEvents().size(), 1u);
    EXPECT_TRUE (fresh->getTempoMap()->getTempoEvents()[0].isRamp);
    EXPECT_EQ (fresh->getTopBar()->getTempo(), 90);
}

// Fault: the project file held no automation: a lane of three points, saved and opened again, was
// gone, and adding a point did not even mark the project modified. The file keeps the lanes with
// their points and settings, and the tempo map; opening it marks nothing modified, and a file
// without lanes (one written before they were kept) opens with none.
TEST (MainComponentProject, AutomationLanesWithTheirPointsAndTheTempoMapComeBackFromTheFile)
{
    using namespace lumivard::automation;
    const auto folder = projectFolder ("automation");
    const auto file = folder.getChildFile ("Lanes.lumivard");
    // Gives all lanes as one line of JSON, so a single comparison covers their ids, points and
    // settings.
    const auto lanesOf = [] (MainComponent& main) { return juce::JSON::toString (main.getAutomationNetworkSync()->getLanesSection(), true); };
    juce::String volume, savedLanes, firstText;

    {
        Workspace w;
        auto& lanes = *w->getAutomationManager();
        // The id is kept outside the scope and looked up again in the second workspace, so it has
        // to come back from the file unchanged.
        volume = lanes.createLaneForTrack ("1", AutomationTargetType::TrackVolume, {});
        EXPECT_TRUE (w->hasUnsavedChanges()) << "a new lane is an edit of the project";

        // The type named on the first pair also holds for the other two, which are bare braces.
        // The middle point, 0.8 at tick 3840, is the one removed after the save and evaluated
        // after the load.
        for (const auto& [ticks, value] : { std::pair<juce::int64, float> { 0, 0.2f }, { 3840, 0.8f }, { 7680, 0.5f } })
            lanes.addPointToLane (volume, ticks, value, CurveShape::Linear);

        // The second lane differs from the first in its target, its curve and its write setting,
        // so the round trip covers more than a plain track lane.
        const auto cutoff = lanes.createLaneForPluginParam ("2", "plugin-7", 3, "Cutoff");
        lanes.addPointToLane (cutoff, 960, 1.0f, CurveShape::Step);
        lanes.setLaneWriteEnabled (cutoff, true);
        w->getTempoMap()->setDefaultTempo (96.0);
        w->getTempoMap()->addTempoEvent ({ 3840, 140.0, true });
        // Taken before the save and before the point is removed below, so it describes what the
        // file should hold.
        savedLanes = lanesOf (*w.main);
        ASSERT_TRUE (w->saveProjectToFile (file));
        firstText = file.loadFileAsString();

        // An edit after the save is unsaved again.
        lanes.removePointFromLane (volume, lanes.getLane (volume)->points[1].id);
        // The file was written with three points and is not touched by this removal, which is why
        // three are expected after loading.
        EXPECT_TRUE (w->hasUnsavedChanges());
    }

    Workspace fresh;
    ASSERT_TRUE (fresh->loadProjectFromFile (file));
    EXPECT_EQ (lanesOf (*fresh.main), savedLanes);
    ASSERT_NE (fresh->getAutomationManager()->getLane (volume), nullptr);
    EXPECT_EQ (fresh->getAutomationManager()->getLane (volume)->points.size(), 3u);
    // A point lies exactly at tick 3840, so the value must be its own 0.8, whatever curve joins it
    // to its neighbours.
    EXPECT_FLOAT_EQ (fresh->getAutomationManager()->evaluateLane (volume, 3840), 0.8f) << "it plays as saved";
    EXPECT_EQ (fresh->getTempoMap()->getDefaultTempo(), 96.0);
    ASSERT_EQ (fresh->getTempoMap()->getTempoEvents().size(), 1u);
    EXPECT_TRUE (fresh->getTempoMap()->getTempoEvents()[0].isRamp);
    EXPECT_FALSE (fresh->hasUnsavedChanges()) << "opening is no edit";

    // Saved again, it is the same file.
    const auto again = folder.getChildFile ("Again.lumivard");
    ASSERT_TRUE (fresh->saveProjectToFile (again));
    // Compared with the text of the first save, not with the first workspace, which had lost a
    // point by the time it closed.
    EXPECT_EQ (normaliseTimes (again.loadFileAsString()), normaliseTimes (firstText));

    // A file without lanes leaves none of the project open before it.
    const auto plain = folder.getChildFile ("Plain.lumivard");
    // The workspace still holds the two lanes of Lanes.lumivard when this file opens, so the empty
    // list below shows that loading removes them even where the file has no automation section.
    ASSERT_TRUE (plain.replaceWithText (R"({"name": "Plain", "playlist": {"notes": []}})"));
    ASSERT_TRUE (fresh->loadProjectFromFile (plain));
    EXPECT_TRUE (fresh->getAutomationManager()->getAllLaneIds().isEmpty());
    EXPECT_FALSE (fresh->hasUnsavedChanges());
    ASSERT_TRUE (fresh->saveProjectToFile (plain));
    EXPECT_FALSE (plain.loadFileAsString().contains ("\"automation\"")) << "a project without lanes is written as before";
}

// Lanes at the most points a lane holds and the most tempo events a map holds are written straight
// from the model and read straight from the text: they come back identical, and the file holds the
// text that their vars give.
TEST (MainComponentProject, LanesAtTheirBoundAndAFullTempoMapComeBackIdentical)
{
    using namespace lumivard::automation;
    const auto file = projectFolder ("lanes-at-bound").getChildFile ("Full.lumivard");
    // Uses the compact writer because this text is also compared with the end of the saved file,
    // where one differing space would count.
    const auto lanesOf = [] (MainComponent& main) { return lumivard::json::toCompactText (main.getAutomationNetworkSync()->getLanesSection()); };
    juce::String savedLanes;
    std::vector<TempoEvent> savedTempo;

    {
        Workspace w;
        auto& manager = *w->getAutomationManager();
        // A fixed seed gives the same values in each run, so a failure can be repeated.
        juce::Random random (17);
        // The lanes cover cases the text has to carry: a name with quotes, which need escaping, a
        // plug-in parameter, and a master lane whose owner is empty.
        const juce::String lanes[] = { manager.createLaneForTrack ("0", AutomationTargetType::TrackVolume, {}),
                                       manager.createLaneForTrack ("1", AutomationTargetType::TrackPan, "Pan \"wide\""),
                                       manager.createLaneForPluginParam ("2", "plugin-3", 12, "Resonance"),
                                       manager.createLaneForTrack ({}, AutomationTargetType::MasterVolume, {}) };

        for (const auto& laneId : lanes)
        {
            std::vector<AutomationPoint> points;

            // The ticks are drawn at random, so the points arrive out of time order. The last
            // value is spread from 0..1 to -1..1: a draw of 0.25 gives -0.5.
            for (int i = 0; i < ProjectBounds::maxAutomationPoints; ++i)
                points.emplace_back ((juce::int64) (random.nextDouble() * (double) ProjectBounds::maxAutomationTicks), random.nextFloat(), (CurveShape) random.nextInt (6), random.nextFloat() * 2.0f - 1.0f);

            manager.addPointsWithoutNotification (laneId, points);
        }

        juce::Array<juce::var> events;

        // Events lie 960 ticks apart, so no two share a time. Tempos run from 60 to 180 BPM, and
        // events 0, 3, 6 and so on are ramps.
        for (int i = 0; i < (int) TempoMap::maxEvents; ++i)
            events.add (lumivard::json::makeObject ({ { "timeTicks", (juce::int64) i * 960 }, { "bpm", 60.0 + random.nextDouble() * 120.0 }, { "isRamp", i % 3 == 0 } }));

        w->getTempoMap()->fromJson (lumivard::json::makeObject ({ { "defaultTempo", 128.0 }, { "tempoEvents", events } }));
        savedLanes = lanesOf (*w.main);
        savedTempo = w->getTempoMap()->getTempoEvents();
        // Makes sure the map took all the events; had it dropped some, the rest of the test would
        // not run at the bound.
        ASSERT_EQ (savedTempo.size(), TempoMap::maxEvents);
        ASSERT_TRUE (w->saveProjectToFile (file));
        // The automation section is the last member, so the file must end in exactly this text and
        // the document's closing brace.
        EXPECT_TRUE (file.loadFileAsString().endsWith (", \"automation\": " + savedLanes + "}"));
    }

    Workspace fresh;
    ASSERT_TRUE (fresh->loadProjectFromFile (file));
    // Loading reports the lanes it leaves out, so an empty list means that lanes exactly at the
    // bound are still accepted.
    EXPECT_TRUE (fresh.dialogs->messages.empty()) << fresh.dialogs->messageLog();
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not both texts,
    // which hold thousands of points.
    EXPECT_TRUE (lanesOf (*fresh.main) == savedLanes) << "the lanes differ";
    const auto& tempo = fresh->getTempoMap()->getTempoEvents();
    // The loop below indexes both vectors by the size of one, so the sizes have to agree before
    // it.
    ASSERT_EQ (tempo.size(), savedTempo.size());

    // A tempo keeps the framework's 16 significant digits of it.
    for (size_t i = 0; i < tempo.size(); ++i)
        ASSERT_TRUE (tempo[i].timeTicks == savedTempo[i].timeTicks && std::abs (tempo[i].bpm - savedTempo[i].bpm) < 1.0e-12 && tempo[i].isRamp == savedTempo[i].isRamp) << i;

    EXPECT_FALSE (fresh->hasUnsavedChanges());
}

// Fault: a lane's curve changed from its menu did not mark the project modified, so closing it
// asked for no save and the change was lost. The change marks the project modified (choosing the
// curve it already has does not), and the file keeps it.
TEST (MainComponentProject, ALanesCurveChangedFromItsMenuIsUnsavedUntilTheFileKeepsIt)
{
    using namespace lumivard::automation;
    const auto file = projectFolder ("lane-curve").getChildFile ("Curve.lumivard");
    juce::String laneId;

    {
        Workspace w;
        laneId = w->getAutomationManager()->createLaneForTrack ("0", AutomationTargetType::TrackVolume, {});
        auto& arrangement = w.playlist().playlistPianoRoll;
        // The track is expanded before its container and lane view are fetched. Both are asserted
        // because the clicks below go through the view's pointer.
        arrangement.trackList.setAutomationExpanded (0, true);
        auto* container = arrangement.getAutomationContainer (0);
        ASSERT_NE (container, nullptr);
        auto* view = container->getLaneView (laneId);
        ASSERT_NE (view, nullptr);
        // Creating the lane already marked the project modified. This save clears that, so what
        // follows shows the effect of the menu alone.
        ASSERT_TRUE (w->saveProjectToFile (file));
        ASSERT_FALSE (w->hasUnsavedChanges());

        // Replaces the showing of the menu by a function that answers at once with the given item,
        // then sends the right click that opens it. The replacement has to be in place before the
        // click, or a real menu would be asked for.
        const auto choose = [view] (int item) {
            view->showMenu = [item] (juce::PopupMenu&, std::function<void (int)> done) { done (item); };
            view->mouseDown (localEvent (*view, { 300, 30 }, juce::ModifierKeys::rightButtonModifier));
        };

        choose (2); // "Linear Curve", the lane's own
        EXPECT_FALSE (w->hasUnsavedChanges()) << "nothing changed";
        choose (3); // "Step Curve"
        EXPECT_EQ (w->getAutomationManager()->getLane (laneId)->defaultCurve, CurveShape::Step);
        EXPECT_TRUE (w->hasUnsavedChanges());
        ASSERT_TRUE (w->saveProjectToFile (file));
    }

    Workspace fresh;
    ASSERT_TRUE (fresh->loadProjectFromFile (file));
    const auto* lane = fresh->getAutomationManager()->getLane (laneId);
    ASSERT_NE (lane, nullptr);
    // The curve is checked on the loaded lane, since a set flag alone would not show that the save
    // wrote it.
    EXPECT_EQ (lane->defaultCurve, CurveShape::Step);
    EXPECT_FALSE (fresh->hasUnsavedChanges());
}

// A file's lanes are taken by the bounds of the model, as a collaborator's are: a lane with a point
// out of range or with more points than a lane holds is left out, and so are lanes past the most a
// project holds; the user is told which.
TEST (MainComponentProject, AFilesLanesAreTakenWithinTheModelsBounds)
{
    // The value is passed as text and written as it stands. For example, point (3, "0.5") gives id
    // p3 at tick 30 with value 0.5.
    const auto point = [] (int i, const char* value) { return "{\"id\": \"p" + juce::String (i) + "\", \"timeTicks\": " + juce::String (i * 10) + ", \"value\": " + value + "}"; };
    juce::StringArray lanes, crowded;

    // The <= is meant: it makes one point more than a lane may hold, the smallest excess that must
    // be refused. The lane loop below does the same.
    for (int i = 0; i <= ProjectBounds::maxAutomationPoints; ++i)
        crowded.add (point (i, "0.5"));

    // The value 2.0 is this lane's one fault, so nothing else can be the reason for leaving it
    // out.
    lanes.add ("\"out-of-range\": {\"id\": \"out-of-range\", \"ownerTrackId\": \"0\", \"points\": [" + point (0, "2.0") + "]}");
    lanes.add ("\"crowded\": {\"id\": \"crowded\", \"ownerTrackId\": \"0\", \"points\": [" + crowded.joinIntoString (", ") + "]}");

    // Ids run from lane-0 up to the bound itself, one lane too many. Owners repeat after 500
    // tracks, so lane-500 belongs to track 0 again.
    for (int i = 0; i <= ProjectBounds::maxAutomationLanes; ++i)
        lanes.add ("\"lane-" + juce::String (i) + "\": {\"id\": \"lane-" + juce::String (i) + "\", \"ownerTrackId\": \"" + juce::String (i % 500) + "\", \"points\": [" + point (i, "0.25") + "]}");

    const auto file = projectFolder ("lane-bounds").getChildFile ("Many.lumivard");
    // Written by hand because the models keep to the bounds, so a save could not make such a file.
    ASSERT_TRUE (file.replaceWithText ("{\"name\": \"Many\", \"automation\": {\"lanes\": {" + lanes.joinIntoString (", ") + "}}}"));

    Workspace w;
    // Loading still succeeds: lanes left out are reported, but they do not make the file invalid.
    ASSERT_TRUE (w->loadProjectFromFile (file));
    const auto& manager = *w->getAutomationManager();
    // The two bad lanes come first in the file, yet the project still fills up with good ones, so
    // a refused lane takes no place.
    EXPECT_EQ (manager.getAllLaneIds().size(), ProjectBounds::maxAutomationLanes);
    EXPECT_EQ (manager.getLane ("out-of-range"), nullptr);
    EXPECT_EQ (manager.getLane ("crowded"), nullptr);
    ASSERT_NE (manager.getLane ("lane-0"), nullptr);
    EXPECT_EQ (manager.getLane ("lane-0")->points.size(), 1u);
    EXPECT_EQ (manager.getLane ("lane-" + juce::String (ProjectBounds::maxAutomationLanes)), nullptr);

    // Each lane left out is named (see WorkspaceNotices), and the project differs from its file.
    const auto notice = w.dialogs->messages.empty() ? juce::String() : w.dialogs->messages.back().message;
    EXPECT_TRUE (notice.contains ("lane out-of-range: ") && notice.contains ("lane crowded: ") && notice.contains ("lane lane-512: ")) << notice;
    EXPECT_TRUE (w->hasUnsavedChanges());
}

// Fault: a file's tempo map was taken without the setters' bounds (a default tempo of 1e308 and a
// sample rate of 0 made every time conversion 0, and the top bar showed 30). Its clips' tracks are
// bounded too (2147483647 would overflow a clip's place on the grid, -1 sit above it). A file
// gets what an edit could make.
TEST (MainComponentProject, AFilesTempoMapAndClipTracksAreTakenWithinTheirBounds)
{
    const auto file = projectFolder ("bounds").getChildFile ("Hostile.lumivard");
    file.replaceWithText (R"({"name": "Hostile", "tempoMap": {"defaultTempo": 1e308, "sampleRate": 0, "defaultTimeSignatureNum": 4,)"
                          R"( "defaultTimeSignatureDenom": 4, "tempoEvents": [{"timeTicks": -960, "bpm": 0}], "timeSigEvents": []},)"
                          R"( "playlist": {"notes": [{"track": 2147483647, "startBar": 1.0, "lengthBars": 1.0, "patternName": "Far"},)"
                          R"( {"track": -1, "startBar": 2.0, "lengthBars": 1.0, "patternName": "Above"}]}})");

    Workspace w;
    // Read before loading, because the file's sample rate of 0 must leave the one already set in
    // place.
    const auto sampleRate = w->getTempoMap()->getSampleRate();
    ASSERT_TRUE (w->loadProjectFromFile (file));

    const auto& tempo = *w->getTempoMap();
    // Values out of range are moved to the nearest bound, not dropped: 1e308 becomes the highest
    // tempo, and the event at tick -960 with 0 BPM becomes one at tick 0 with the lowest.
    EXPECT_DOUBLE_EQ (tempo.getDefaultTempo(), lumivard::automation::TempoMap::maxTempo);
    EXPECT_DOUBLE_EQ (tempo.getSampleRate(), sampleRate);
    ASSERT_EQ (tempo.getTempoEvents().size(), 1u);
    EXPECT_EQ (tempo.getTempoEvents()[0].timeTicks, 0);
    EXPECT_DOUBLE_EQ (tempo.getTempoEvents()[0].bpm, lumivard::automation::TempoMap::minTempo);
    // A time conversion that works gives more than 0 samples for 960 ticks; with the file's own
    // values it gave 0.
    EXPECT_GT (tempo.ticksToSamples (960), 0);
    EXPECT_EQ (w->getTopBar()->getTempo(), TopBar::maximumBpm); // the top bar shows its own bound, not 30

    const auto& clips = w->getPlaylistComponent()->playlistPianoRoll.grid.clips;
    // Both clips stay in the project although their tracks, 2147483647 and -1, do not exist; they
    // are moved onto tracks that do.
    ASSERT_EQ (clips.size(), 2);

    for (const auto* clip : clips)
    {
        EXPECT_GE (clip->track, 0) << clip->patternName;
        EXPECT_LT (clip->track, PlaylistPianoRollComponent::numTracksTotal) << clip->patternName;
        EXPECT_GE (clip->getY(), 0) << clip->patternName;
    }
}

TEST (MainComponentProject, LoadingReportsMissingAndBrokenFiles)
{
    const auto folder = projectFolder ("broken");
    Workspace w;

    struct Case
    {
        juce::String content; // empty: no file at all
        juce::String message;
    };

    // The path is needed twice, for the file to load and for the message, which names it in full.
    const auto missing = folder.getChildFile ("missing.lumivard");
    const Case cases[] = {
        { {}, "Project file does not exist: " + missing.getFullPathName() },
        { "[1, 2]", "Invalid project file format." },
        { "{\"name\": ", "Invalid project file format." },
        // a 19-digit integer sends the fast reader's text on to JUCE's recursive parser
        { "{\"version\": 1234567890123456789, \"x\": " + juce::String::repeatedString ("[", 200000) + "]}", "Invalid project file format." },
    };

    for (const auto& c : cases)
    {
        // Stays the missing file when the case has no content; otherwise it is replaced by
        // bad.lumivard, which each case writes anew.
        auto file = missing;

        if (c.content.isNotEmpty())
        {
            file = folder.getChildFile ("bad.lumivard");
            file.replaceWithText (c.content);
        }

        // One workspace serves all the cases, so the messages of the case before have to go before
        // exactly one is counted.
        w.dialogs->messages.clear();
        EXPECT_FALSE (w->loadProjectFromFile (file));
        ASSERT_EQ (w.dialogs->messages.size(), 1u);
        EXPECT_EQ (w.dialogs->messages[0].title, "Load Failed");
        EXPECT_EQ (w.dialogs->messages[0].message, c.message);
        // A refused file must leave the open project as it was, its name included.
        EXPECT_EQ (w->getCurrentProjectName(), "Untitled Project");
    }

    // A document without a name takes the file's name.
    const auto nameless = folder.getChildFile ("Nameless.lumivard");
    nameless.replaceWithText ("{\"version\": \"1.0\"}");
    EXPECT_TRUE (w->loadProjectFromFile (nameless));
    EXPECT_EQ (w->getCurrentProjectName(), "Nameless");
}

TEST (MainComponentProject, UnsavedChangesFlows)
{
    const auto folder = projectFolder ("unsaved");

    struct Case
    {
        juce::String name;
        bool hasFile;
        int answer;        // 1 Save, 2 Don't Save, 0 Cancel
        int chooserAnswer; // 0 none, 1 a file, 2 dismissed, 3 an unwritable place
        bool followUpRuns, stillModified, failedAlert;
    };

    // The follow-up runs after a finished save or an explicit "Don't Save". A dismissed chooser, a
    // failed save and Cancel hold it back, so the action that would discard the work does not go
    // on. "Don't Save" leaves the project modified, as nothing was written.
    const Case cases[] = {
        { "save with a file", true, 1, 0, true, false, false },
        { "save without a file", false, 1, 1, true, false, false },
        { "save, chooser dismissed", false, 1, 2, false, true, false },
        { "save fails", false, 1, 3, false, true, true },
        { "don't save", false, 2, 0, true, true, false },
        { "cancel", false, 0, 0, false, true, false },
    };

    for (const auto& c : cases)
    {
        Workspace w;
        const auto existing = folder.getChildFile (c.name + ".lumivard");

        // Saving once ties the project to a file, so the later "Save" writes there and no chooser
        // is needed.
        if (c.hasFile)
        {
            ASSERT_TRUE (w->saveProjectToFile (existing)) << c.name;
        }

        // Comes after the first save, which clears the flag; the other way round there would be
        // nothing to ask about.
        w->markProjectAsModified();
        int followUps = 0;
        w->runAfterUnsavedChangesPrompt ([&] { ++followUps; });

        ASSERT_EQ (w.dialogs->questions.size(), 1u) << c.name;
        EXPECT_EQ (w.dialogs->questions.front().title, "Unsaved Changes");
        EXPECT_EQ (w.dialogs->questions.front().message, "You have unsaved changes. What would you like to do?");
        EXPECT_EQ (w.dialogs->questions.front().buttons, juce::StringArray ("Save", "Don't Save", "Cancel"));
        // The answer is not the button's place in the list: Save is 1 and Don't Save is 2, but
        // Cancel, the third, is 0.
        w.dialogs->answerQuestion (c.answer);

        if (c.chooserAnswer != 0)
        {
            ASSERT_EQ (w.dialogs->choosers.size(), 1u) << c.name;
            const auto& request = w.dialogs->choosers.front().request;
            EXPECT_EQ (request.title, "Save Lumivard Project");
            EXPECT_EQ (request.filePatterns, "*.lumivard");
            EXPECT_EQ (request.initialFileOrDirectory.getFileName(), "Untitled");
            EXPECT_NE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0) << c.name;

            // The chosen name has no extension, and the check below expects the file with
            // .lumivard added. An empty File stands for a dismissed chooser.
            const auto target = c.chooserAnswer == 1   ? folder.getChildFile (c.name)
                                : c.chooserAnswer == 3 ? existing.getChildFile ("inside-a-file") // a parent that is a file
                                                       : juce::File();

            // The target lies beneath this path, so once it is an ordinary file the save cannot
            // create its folder and fails, whatever rights the user has.
            if (c.chooserAnswer == 3)
                existing.replaceWithText ("not a folder");

            w.dialogs->answerChooser (target);

            if (c.chooserAnswer == 1)
            {
                EXPECT_TRUE (folder.getChildFile (c.name + ".lumivard").existsAsFile()) << c.name;
            }
        }

        EXPECT_EQ (followUps, c.followUpRuns ? 1 : 0) << c.name;
        EXPECT_EQ (w->hasUnsavedChanges(), c.stillModified) << c.name;
        // An alert belongs to a save that failed. Dismissing the chooser is the user's own choice
        // and stays silent, although the project is still modified.
        EXPECT_EQ (w.dialogs->messageTitles().contains ("Save Failed"), c.failedAlert) << c.name;
    }

    // Without changes the follow-up runs at once.
    Workspace clean;
    int runs = 0;
    clean->runAfterUnsavedChangesPrompt ([&] { ++runs; });
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (clean.dialogs->questions.empty());
}

TEST (MainComponentProject, SaveAsAsksBeforeReplacingTheFileItsExtensionNames)
{
    const auto folder = projectFolder ("replace");
    // The user will choose "Song", which does not exist, so a chooser's own warning would not
    // notice this file. The question has to come once the extension is added.
    folder.getChildFile ("Song.lumivard").replaceWithText ("{\"name\": \"old\"}");

    Workspace w;
    // Starts as true so that the false expected after the refusal can only come from the callback.
    bool saved = true;
    w->saveProjectAs ([&] (bool ok) { saved = ok; });
    w.dialogs->answerChooser (folder.getChildFile ("Song"));
    ASSERT_EQ (w.dialogs->questions.size(), 1u);
    EXPECT_EQ (w.dialogs->questions.front().title, "File Exists");
    w.dialogs->answerQuestion (0);
    EXPECT_FALSE (saved);
    // Refusing must leave the old file's text untouched, not just report that nothing was saved.
    EXPECT_EQ (folder.getChildFile ("Song.lumivard").loadFileAsString(), "{\"name\": \"old\"}");

    w->saveProjectAs ([&] (bool ok) { saved = ok; });
    w.dialogs->answerChooser (folder.getChildFile ("Song"));
    w.dialogs->answerQuestion (1);
    EXPECT_TRUE (saved);
    // The old text has no version member, so finding one shows that the file was really replaced.
    EXPECT_TRUE (folder.getChildFile ("Song.lumivard").loadFileAsString().contains ("\"version\": \"1.0\""));
}

TEST (MainComponentProject, MarkerEditsAndDeletionsMarkTheProjectModified)
{
    Workspace w;
    auto& markers = *w->getTrackMarkerManager();
    markers.addMarker ("Verse", 4.0, juce::Colours::green);
    // Adding through the manager does not set the flag, so the changes seen below come from the
    // dialog and the deletion.
    EXPECT_FALSE (w->hasUnsavedChanges());

    // An edit through the dialog marks the project modified (it could be lost at quit before).
    w->showMarkerEditDialog (0);
    // The dialog is not returned to the caller; it is found as the component that is modal now.
    // Both casts are asserted before their pointers are used.
    auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Edit Marker");
    auto* dialog = dynamic_cast<MarkerEditDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->nameEditor.setText ("Chorus");
    dialog->positionEditor.setText ("6.5");
    dialog->onOk();
    // The window leaves its modal state through the message loop, so messages have to run before
    // the check that nothing is modal.
    pumpMessages (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (markers.getMarker (0)->name, "Chorus");
    EXPECT_EQ (markers.getMarker (0)->position, 6.5);
    EXPECT_TRUE (w->hasUnsavedChanges());

    // Clears the flag set by the edit, so that the deletion has to set it again by itself.
    w->markProjectAsSaved();
    w->deleteMarker (0);
    ASSERT_EQ (w.dialogs->questions.size(), 1u);
    EXPECT_EQ (w.dialogs->questions.front().title, "Delete Marker");
    EXPECT_EQ (w.dialogs->questions.front().message, "Are you sure you want to delete the marker \"Chorus\"?");
    w.dialogs->answerQuestion (1);
    EXPECT_EQ (markers.getNumMarkers(), 0);
    EXPECT_TRUE (w->hasUnsavedChanges());
}

// A marker past the project's bound was neither added nor reported: the dialog closed as if it had been.
TEST (MainComponentProject, AMarkerPastTheProjectsBoundIsNotAddedAndTheUserIsTold)
{
    Workspace w;
    auto& markers = *w->getTrackMarkerManager();

    // Fills the project exactly to its bound. The positions start again at 0 after 999, and an
    // index below 0 would mean that a marker was not added.
    for (int i = 0; i < ProjectBounds::maxMarkers; ++i)
        ASSERT_GE (markers.addMarker ("M" + juce::String (i), i % 1000, juce::Colours::green), 0) << i;

    w->markProjectAsSaved();
    // An index of -1 names no marker and opens the dialog for a new one.
    w->showMarkerEditDialog (-1);
    auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<MarkerEditDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->nameEditor.setText ("One Too Many");
    dialog->positionEditor.setText ("3");
    dialog->onOk();
    pumpMessages (50);

    ASSERT_EQ (w.dialogs->messages.size(), 1u);
    EXPECT_EQ (w.dialogs->messages.front().title, "Marker Not Added");
    EXPECT_EQ (markers.getNumMarkers(), ProjectBounds::maxMarkers);
    // A refused marker changes nothing, so closing the project afterwards must not ask for a save.
    EXPECT_FALSE (w->hasUnsavedChanges());
}

TEST (MainComponentProject, EffectChainsAndPlugInSectionsAreRebuiltOrKept)
{
    Workspace w;
    // Wraps a pluginChains section in the smallest project around it, so each step below shows
    // just the section it tests.
    const auto chains = [] (const char* json) { return juce::JSON::parse (juce::String ("{\"name\": \"x\", \"pluginChains\": ") + json + "}"); };

    w->deserializeProjectFromJson (chains ("{\"3\": {\"plugins\": [{\"name\": \"Gain\", \"state\": {}}]}}"), false);
    ASSERT_NE (w->getTrackPluginChain (3), nullptr);
    EXPECT_EQ (w->getTrackPluginChain (3)->getNumPlugins(), 1);

    // An empty section keeps the chains; a non-empty one replaces them all.
    w->deserializeProjectFromJson (chains ("{}"), false);
    EXPECT_NE (w->getTrackPluginChain (3), nullptr);
    w->deserializeProjectFromJson (chains ("{\"5\": {\"plugins\": [{\"name\": \"Delay\", \"state\": {}}, {\"name\": \"Unknown FX\", \"state\": {}}]}, \"-1\": {}}"), false);
    // Track 3 is not named in the new section, so its chain goes, although the empty section
    // before had kept it.
    EXPECT_EQ (w->getTrackPluginChain (3), nullptr);
    ASSERT_NE (w->getTrackPluginChain (5), nullptr);
    // Of the two plug-ins listed, "Unknown FX" cannot be made and is left out without costing the
    // chain its Delay.
    EXPECT_EQ (w->getTrackPluginChain (5)->getNumPlugins(), 1);

    const auto written = w->serializeProjectToJson();
    // Cutting at the first colon leaves the brace and the first track's key, so the check does not
    // depend on how the plug-in's state is written.
    EXPECT_EQ (juce::JSON::toString (written["pluginChains"], true).upToFirstOccurrenceOf (":", false, false), "{\"5\"");

    // Plug-ins this machine cannot host are written back as they were read.
    const juce::String plugins = "{\"2\": [{\"slotIndex\": 1, \"pluginTypeId\": \"VST3-Synth-1234\", \"bypassed\": true, \"stateBase64\": \"3.gI1X\"}]}";
    // The result is compared as text, so the section above is spelled with the spacing and member
    // order that JSON::toString gives.
    w->deserializeProjectFromJson (juce::JSON::parse ("{\"name\": \"x\", \"vstPlugins\": " + plugins + "}"), false);
    EXPECT_EQ (juce::JSON::toString (w->serializeProjectToJson()["vstPlugins"], true), plugins);

    // New Project starts without them.
    w->showNewProjectDialog();
    w.dialogs->answerPrompt (1, "Fresh");
    EXPECT_EQ (juce::JSON::toString (w->serializeProjectToJson()["vstPlugins"], true), "{}");
    // A new project also drops the effect chains, unlike loading a document whose pluginChains
    // section is empty.
    EXPECT_EQ (w->getTrackPluginChain (5), nullptr);
}
