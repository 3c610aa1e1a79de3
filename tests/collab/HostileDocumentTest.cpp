// Hostile documents, automation lanes, patterns and markers from a peer: each is read by the
// project's rule, and what is saved afterwards is JSON.
#include "HostileRoom.h"
#include "model/PRESequence.h"
#include "model/Pattern.h"
#include "model/PatternListJson.h"
#include "model/ProjectBounds.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/StrictJson.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class HostileDocumentTest : public HostilePeerFixture
{
};
} // namespace

namespace
{
/** An automation lane object of that many points, in reverse time order, each made by point (i). */
juce::String laneJson (const juce::String& id, int points, const std::function<juce::String (int)>& point)
{
    juce::String text;
    text.preallocateBytes ((size_t) points * 96 + 256);
    text << "{\"id\":" << quoted (id) << ",\"targetType\":0,\"ownerTrackId\":\"1\",\"displayName\":\"Hostile\",\"points\":[";

    for (int i = 0; i < points; ++i)
        text << (i > 0 ? "," : "") << point (i);

    return text + "]}";
}

juce::String pointJson (int i, juce::int64 ticks, const juce::String& value = "0.5", int shape = 0)
{
    return "{\"id\":\"p" + juce::String (i) + "\",\"timeTicks\":" + juce::String (ticks) + ",\"value\":" + value + ",\"shape\":" + juce::String (shape) + ",\"tension\":0}";
}

/** A point with its place only (the rest takes its defaults): large lanes that a loaded backend
    relays at once. */
juce::String shortPointJson (juce::int64 ticks)
{
    return "{\"timeTicks\":" + juce::String (ticks) + "}";
}

juce::String noteJson (int i, const juce::String& pitch = "60", const juce::String& start = "0", const juce::String& velocity = "100", const juce::String& extra = {})
{
    return "{\"uuid\":\"n" + juce::String (i) + "\",\"note\":" + pitch + ",\"velocity\":" + velocity + ",\"startTime\":" + start + ",\"noteLength\":480" + extra + "}";
}

juce::String patternAdd (const juce::String& id, const juce::String& outerName, const juce::String& innerName, const juce::String& notes)
{
    return "\"action\":\"add\",\"patternId\":" + quoted (id) + ",\"name\":" + quoted (outerName) + ",\"pattern\":{\"name\":" + quoted (innerName) + ",\"id\":" + quoted (id)
           + ",\"notes\":[" + notes + "]}";
}

juce::String markerJson (const juce::String& name, const juce::String& position, const juce::String& region = {})
{
    return "\"marker\":{\"name\":" + quoted (name) + ",\"position\":" + position + region + ",\"colorR\":1,\"colorG\":2,\"colorB\":3,\"colorA\":255}";
}

/** Every name the member keeps is one the project rule allows, and every place lies in the arrangement. */
juce::String brokenRules (MainComponent& member)
{
    juce::StringArray problems;
    auto& patterns = member.getPlaylistComponent()->patternPanel;

    for (int i = 0; i < patterns.getNumPatterns(); ++i)
        if (const auto p = ProjectBounds::nameProblem (patterns.getPattern (i)->name); p.isNotEmpty())
            problems.add ("pattern " + juce::String (i) + ": " + p);

    for (auto* clip : member.getPlaylistComponent()->playlistPianoRoll.grid.clips)
        if (const auto p = ProjectBounds::nameProblem (clip->patternName); p.isNotEmpty())
            problems.add ("clip at " + juce::String (clip->track) + ": " + p);

    const auto* markers = member.getTrackMarkerManager();

    for (int i = 0; i < markers->getNumMarkers(); ++i)
    {
        const auto& m = *markers->getMarker (i);

        if (const auto p = ProjectBounds::nameProblem (m.name); p.isNotEmpty())
            problems.add ("marker " + juce::String (i) + ": " + p);

        if (! ProjectBounds::isPlace (m.position) || (m.isRegion && (! ProjectBounds::isPlace (m.endPosition) || m.endPosition < m.position)))
            problems.add ("marker " + juce::String (i) + " at " + juce::String (m.position) + " to " + juce::String (m.endPosition));
    }

    auto* automation = member.getAutomationManager();

    for (const auto& id : automation->getAllLaneIds())
        for (const auto& point : automation->getLane (id)->points)
            if (point.value < 0.0f || point.value > 1.0f || (int) point.shape > 5 || point.timeTicks < 0 || point.timeTicks > ProjectBounds::maxAutomationTicks)
                problems.add ("lane " + id + " point " + point.id);

    return problems.joinIntoString ("\n");
}

/** The member's project and pattern library as saved, read by a strict JSON reader. */
juce::String savedFilesProblems (MainComponent& member)
{
    const auto file = temporaryHome().getChildFile ("saved-" + juce::Uuid().toString() + ".lmv");

    if (! member.saveProjectToFile (file))
        return "the project was not saved";

    member.getPlaylistComponent()->patternPanel.flushPatternLibrary();
    return strictJsonProblems (juce::Array<juce::File> { file, PlaylistDragDropComponent::getDefaultLibraryFile() });
}
} // namespace

// Faults: a peer's automation lane of 40 000 points froze the window for 69 s (each point sorted the
// whole lane again) and lanes with values of -5 and 1e30 and curve shape 99 were kept; patterns came
// in unchecked, with names of 65 536 characters or control characters and notes at pitch 300;
// markers at 1e300 and regions ending before they start were kept; the project and the pattern
// library were then saved with "\a" in them, which is not JSON. Each hostile event is refused (or
// taken within the project's bounds), the window keeps answering, and what is saved is JSON.
TEST_F (HostileDocumentTest, HostileAutomationPatternsAndMarkersAreRefusedAndWhatIsSavedIsJson)
{
    HostileRoom room;
    auto& member = *room.member.workspace.main;
    auto* automation = member.getAutomationManager();
    auto* markers = member.getTrackMarkerManager();
    auto& patterns = room.member.patternList();
    ASSERT_TRUE (room.ready());

    const auto laneOf = [&] (const char* id) { return automation->getLane (id); };
    const auto patternNamed = [&] (const juce::String& id) { return patterns.getPatternById (id); };

    struct Case
    {
        const char* name;
        const char* event;
        juce::String members;
        std::function<bool()> taken; // what the member holds after it, when the event is taken as it should be
    };

    const auto longName = juce::String::repeatedString ("n", 65536);
    const Case cases[] = {
        { "a lane of 40 000 points", "automationLaneCreate",
          "\"laneId\":\"huge\",\"laneData\":" + laneJson ("huge", 40000, [] (int i) { return shortPointJson ((40000 - i) * 10); }), [&] { return laneOf ("huge") == nullptr; } },
        { "a lane of 20 000 points, the most a lane holds, in reverse order", "automationLaneCreate",
          "\"laneId\":\"full\",\"laneData\":" + laneJson ("full", ProjectBounds::maxAutomationPoints, [] (int i) { return shortPointJson ((20000 - i) * 10); }),
          [&] {
              const auto* lane = laneOf ("full");
              return lane != nullptr && lane->points.size() == (size_t) ProjectBounds::maxAutomationPoints && lane->points.front().timeTicks == 10
                     && std::is_sorted (lane->points.begin(), lane->points.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; });
          } },
        { "a point added to a full lane", "automationPointAdd", "\"laneId\":\"full\",\"pointId\":\"more\",\"pointData\":" + pointJson (1, 5),
          [&] { return laneOf ("full")->points.size() == (size_t) ProjectBounds::maxAutomationPoints; } },
        { "a lane with values -5 and 1e30", "automationLaneCreate",
          "\"laneId\":\"values\",\"laneData\":" + laneJson ("values", 2, [] (int i) { return pointJson (i, i * 10, i == 0 ? "-5" : "1e30"); }), [&] { return laneOf ("values") == nullptr; } },
        { "a lane with curve shape 99", "automationLaneCreate", "\"laneId\":\"shape\",\"laneData\":" + laneJson ("shape", 1, [] (int i) { return pointJson (i, 0, "0.5", 99); }),
          [&] { return laneOf ("shape") == nullptr; } },
        { "a point at tick 1e30", "automationPointAdd", "\"laneId\":\"full\",\"pointId\":\"far\",\"pointData\":{\"id\":\"far\",\"timeTicks\":1e30,\"value\":0.5}",
          [&] { return laneOf ("full")->getPointById ("far") == nullptr; } },
        { "a pattern named with 65 536 characters", "patternSync", patternAdd ("longname", longName, longName, noteJson (0)), [&] { return patternNamed ("longname") == nullptr; } },
        { "a pattern whose own name holds control characters", "patternSync", patternAdd ("bell", "Bell", "Bell\a\x01", noteJson (0)),
          [&] { return patternNamed ("bell") == nullptr; } },
        { "a pattern with a note at pitch 300", "patternSync", patternAdd ("pitch", "Pitch", "Pitch", noteJson (0, "300")), [&] { return patternNamed ("pitch") == nullptr; } },
        { "a pattern with a note at 1e300 ticks", "patternSync", patternAdd ("late", "Late", "Late", noteJson (0, "60", "1e300")), [&] { return patternNamed ("late") == nullptr; } },
        { "a pattern of 20 001 notes", "patternSync",
          patternAdd ("dense", "Dense", "Dense", [] { juce::StringArray n; for (int i = 0; i <= ProjectBounds::maxPatternNotes; ++i) n.add ("{\"uuid\":\"n" + juce::String (i) + "\"}"); return n.joinIntoString (","); }()),
          [&] { return patternNamed ("dense") == nullptr; } },
        { "a well-formed pattern", "patternSync", patternAdd ("fine", "Fine", "Fine", noteJson (0) + "," + noteJson (1, "62", "480")),
          [&] { return patternNamed ("fine") != nullptr && patternNamed ("fine")->notes.size() == 2; } },
        { "a note edit at velocity 1000", "patternSync", "\"action\":\"notes\",\"patternId\":\"fine\",\"name\":\"Fine\",\"notes\":[" + noteJson (0, "60", "0", "1000", ",\"action\":\"update\"") + "]",
          [&] { return patternNamed ("fine")->notes[0].velocity == 100; } },
        { "a note edit at velocity 90", "patternSync", "\"action\":\"notes\",\"patternId\":\"fine\",\"name\":\"Fine\",\"notes\":[" + noteJson (0, "60", "0", "90", ",\"action\":\"update\"") + "]",
          [&] { return patternNamed ("fine")->notes[0].velocity == 90; } },
        { "a marker at 1e300", "markerAdded", markerJson ("Far", "1e300"), [&] { return markers->getNumMarkers() == 0; } },
        { "a marker at -1e300", "markerAdded", markerJson ("Before", "-1e300"), [&] { return markers->getNumMarkers() == 0; } },
        { "a region that ends before it starts", "markerAdded", markerJson ("Backwards", "8", ",\"isRegion\":true,\"endPosition\":4"), [&] { return markers->getNumMarkers() == 0; } },
        { "a marker named with 64 KiB", "markerAdded", markerJson (juce::String::repeatedString ("m", 65536), "4"), [&] { return markers->getNumMarkers() == 0; } },
    };

    int sentinelTrack = 10;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (room.send (c.event, c.members)) << c.name;

        // The member has handled it once a later clip arrived: the window kept answering.
        ASSERT_TRUE (room.sentinel (sentinelTrack++)) << c.name;
        EXPECT_TRUE (c.taken()) << c.name;
    }

    // A flood of markers leaves the most a project holds.
    for (int i = 0; i < ProjectBounds::maxMarkers + 10; ++i)
        ASSERT_TRUE (room.send ("markerAdded", markerJson ("Flood " + juce::String (i), juce::String (i % 10000)))) << i;

    ASSERT_TRUE (room.sentinel (sentinelTrack++));
    EXPECT_EQ (markers->getNumMarkers(), ProjectBounds::maxMarkers);

    // The collaborator's note edit reaches the pattern library too, once the library is written.
    member.getPlaylistComponent()->patternPanel.flushPatternLibrary();
    const auto library = PatternListJson::read (PlaylistDragDropComponent::getDefaultLibraryFile().loadFileAsString(), false);
    ASSERT_TRUE (library.has_value());
    const auto fine = std::find_if (library->patterns.begin(), library->patterns.end(), [] (const auto& p) { return p->patternId == "fine"; });
    ASSERT_NE (fine, library->patterns.end());
    ASSERT_FALSE ((*fine)->notes.empty());
    EXPECT_EQ ((int) (*fine)->notes[0].velocity, 90);

    EXPECT_EQ (brokenRules (member), "");
    EXPECT_EQ (savedFilesProblems (member), "");
}

namespace
{
/** A project document a hostile peer hands over: clips and patterns named with control characters
    and 64 KiB, markers at +-1e300, a region ending before it starts, more markers than a project
    holds, and (where a project state carries them) more automation lanes than a project holds and
    one of junk values. The server refuses a push past the project's counts, so what its owner
    pushes whole holds exactly as many markers and lanes as a project may. */
juce::String hostileDocument (bool withAutomation, bool pastTheCounts = true)
{
    const auto longName = juce::String::repeatedString ("n", 65536);
    const juce::String bell ("Bell\\u0007\\u0001");

    juce::StringArray markers { R"({"name":"Far","position":1e300,"colorA":255})", R"({"name":"Before","position":-1e300,"colorA":255})",
                                R"({"name":"Backwards","position":8,"isRegion":true,"endPosition":4,"colorA":255})", R"({"name":"Ctl\u0007","position":2,"colorA":255})",
                                "{\"name\":" + quoted (longName) + ",\"position\":3,\"colorA\":255}" };

    const auto floodMarkers = pastTheCounts ? ProjectBounds::maxMarkers + 500 : ProjectBounds::maxMarkers - markers.size();

    for (int i = 0; i < floodMarkers; ++i)
        markers.add ("{\"name\":\"Flood " + juce::String (i) + "\",\"position\":" + juce::String (i % 9000) + ",\"colorA\":255}");

    juce::String automation;

    if (withAutomation)
    {
        juce::StringArray lanes { "\"junk\":" + laneJson ("junk", 2, [] (int i) { return pointJson (i, i, i == 0 ? "-5" : "1e30", 99); }) };

        const auto floodLanes = pastTheCounts ? ProjectBounds::maxAutomationLanes + 50 : ProjectBounds::maxAutomationLanes - 1;

        for (int i = 0; i < floodLanes; ++i)
            lanes.add ("\"lane" + juce::String (i) + "\":" + laneJson ("lane" + juce::String (i), 1, [] (int p) { return pointJson (p, 960); }));

        automation = ",\"automation\":{\"lanes\":{" + lanes.joinIntoString (",") + "}}";
    }

    return "{\"name\":\"Hostile Song\",\"playlist\":{\"notes\":["
           "{\"track\":1,\"startBar\":1,\"lengthBars\":1,\"patternName\":\""
           + bell + "\",\"clipId\":\"c1\"},"
                    "{\"track\":2,\"startBar\":1,\"lengthBars\":1,\"patternName\":"
           + quoted (longName) + ",\"clipId\":\"c2\"}]},"
                                 "\"patterns\":{\"patterns\":[{\"name\":\""
           + bell + "\",\"id\":\"bell\",\"notes\":[" + noteJson (0) + "]},"
                                                                      "{\"name\":"
           + quoted (longName) + ",\"id\":\"long\",\"notes\":[]}]},"
                                 "\"markers\":{\"markers\":["
           + markers.joinIntoString (",") + "]}" + automation + "}";
}

/** The member took the hostile document, read by the project's rule: its names repaired (the clips
    still play their patterns), its places in the arrangement, its counts within the bounds. */
juce::String readByTheRule (MainComponent& member)
{
    juce::StringArray problems;
    auto& grid = member.getPlaylistComponent()->playlistPianoRoll.grid;

    if (grid.clips.size() != 2)
        problems.add ("clips: " + juce::String (grid.clips.size()));

    for (auto* clip : grid.clips)
        if (clip->getPianoPattern() == nullptr || clip->getPianoPattern()->name != clip->patternName)
            problems.add ("the clip at " + juce::String (clip->track) + " lost its pattern");

    const auto* markers = member.getTrackMarkerManager();

    if (markers->getNumMarkers() != ProjectBounds::maxMarkers)
        problems.add ("markers: " + juce::String (markers->getNumMarkers()));

    if (member.getAutomationManager()->getAllLaneIds().size() > ProjectBounds::maxAutomationLanes)
        problems.add ("lanes: " + juce::String (member.getAutomationManager()->getAllLaneIds().size()));

    if (member.getAutomationManager()->getLane ("junk") != nullptr)
        problems.add ("the lane of junk values was kept");

    problems.add (brokenRules (member));
    problems.removeEmptyStrings();
    return problems.joinIntoString ("\n");
}
} // namespace

// Faults: what came in whole documents was kept as it came: clips and patterns named with control
// characters or 64 KiB, markers at +-1e300, a region ending before it starts, any number of
// markers; the project and library saved after that were not JSON. A live share, the server's
// project state and a project file are each read by the one rule of names, places and counts.
TEST_F (HostileDocumentTest, HostileDocumentsAreReadByTheProjectsRuleAndWhatIsSavedIsJson)
{
    struct EntryPoint
    {
        const char* name;
        std::function<void (Collaborator& member, RawSyncPeer& hostile)> handOver;
    };

    const EntryPoint entryPoints[] = {
        { "a live share from a friend",
          [] (Collaborator& member, RawSyncPeer& hostile) {
              befriend (hostile.user, member.user);
              member->setToken (member.user.token, member.user.userId);
              member.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
              ASSERT_TRUE (runMessageLoopUntil ([&] { return member.socket().isShareSocketConnected(); }, collabWaitMs));
              ASSERT_TRUE (hostile.waitUntilJoined());
              ASSERT_TRUE (hostile.emit ("shareProject", "{\"recipientId\":" + quoted (member.user.userId) + ",\"recipientUsername\":\"bob\",\"projectName\":\"Hostile Song\","
                                                                                                             "\"recipientRole\":\"editor\",\"projectData\":"
                                                             + hostileDocument (false) + "}"));
          } },
        { "the server's state of a project, pushed whole by its owner",
          [] (Collaborator& member, RawSyncPeer& hostile) {
              const auto projectId = createProject (hostile.user, uniqueName ("hostile state"));
              addMember (hostile.user, projectId, member.user, "editor");
              member.open (projectId);
              ASSERT_TRUE (hostile.waitUntilJoined());
              ASSERT_TRUE (hostile.joinProject (projectId));
              ASSERT_TRUE (runMessageLoopUntil ([&] { return member.socket().isShareSocketConnected(); }, collabWaitMs));
              const auto document = hostileDocument (true, false);
              ASSERT_TRUE (hostile.emit ("playlistSync", "{\"projectId\":" + quoted (projectId) + ",\"userId\":\"anyone\",\"action\":\"fullSync\",\"baseRevision\":0,"
                                                                                                  "\"items\":"
                                                             + lumivard::json::toCompactText (lumivard::json::parse (document, "t")["playlist"]) + ",\"project\":" + document + "}"));
          } },
        { "a project file",
          [] (Collaborator& member, RawSyncPeer&) {
              const auto file = temporaryHome().getChildFile ("hostile.lmv");
              ASSERT_TRUE (file.replaceWithText (hostileDocument (false)));
              ASSERT_TRUE (member->loadProjectFromFile (file));
          } },
    };

    for (const auto& entry : entryPoints)
    {
        Collaborator member ("bob");
        RawSyncPeer hostile { registerAndSignIn ("carol") };
        entry.handOver (member, hostile);

        if (::testing::Test::HasFatalFailure())
            return;

        ASSERT_TRUE (runMessageLoopUntil ([&] { return member.grid().clips.size() == 2; }, collabWaitMs)) << entry.name;

        // The window answers, and the document was taken whole (automation follows the clips).
        ASSERT_TRUE (runMessageLoopUntil ([&] { return readByTheRule (*member.workspace.main).isEmpty(); }, collabWaitMs))
            << entry.name << "\n"
            << readByTheRule (*member.workspace.main);
        EXPECT_EQ (savedFilesProblems (*member.workspace.main), "") << entry.name;
    }
}

// Fault: the server kept whatever an editor sent, so patterns of tens of thousands of notes made a
// project whose state no member's socket could take from the server: a member opening it later got
// nothing. The server refuses what would pass its bound; every member, one who opens the project
// afterwards too, loads the same project.
TEST_F (HostileDocumentTest, AProjectAnEditorFilledToTheBoundStillLoadsOnEveryMember)
{
    HostileRoom room;
    Collaborator late ("alice");
    addMember (room.member.user, room.projectId, late.user, "editor");
    ASSERT_TRUE (room.ready());

    // Patterns of as many notes as the server takes in one, with ids as long as it takes (about
    // 2.6 MB each): more of them than the project holds.
    constexpr int patternCount = 5;
    constexpr int notesPerPattern = 20000;
    const auto noteId = [] (int p, int n) { return juce::String::repeatedString ("u", 48) + juce::String (p).paddedLeft ('0', 4) + juce::String (n).paddedLeft ('0', 12); };

    for (int p = 0; p < patternCount; ++p)
    {
        juce::StringArray notes;

        for (int n = 0; n < notesPerPattern; ++n)
            notes.add ("{\"uuid\":\"" + noteId (p, n) + "\",\"note\":" + juce::String (36 + n % 60) + ",\"velocity\":100,\"startTime\":" + juce::String (n * 120)
                       + ",\"noteLength\":120}");

        const auto name = "Full " + juce::String (p);
        ASSERT_TRUE (room.send ("patternSync", "\"patternId\":" + quoted (juce::Uuid().toString()) + ",\"action\":\"add\",\"name\":" + quoted (name) + ",\"pattern\":{\"name\":"
                                                   + quoted (name) + ",\"notes\":[" + notes.joinIntoString (",") + "]}"))
            << name;
    }

    ASSERT_TRUE (room.sentinel (9));
    auto& patterns = room.member.patternList();
    const auto fullPatterns = [] (PlaylistDragDropComponent& list) {
        int count = 0;

        for (int i = 0; i < list.getNumPatterns(); ++i)
            if (list.getPattern (i)->name.startsWith ("Full ") && list.getPattern (i)->notes.size() == (size_t) notesPerPattern)
                ++count;

        return count;
    };
    const auto taken = fullPatterns (patterns);
    EXPECT_GE (taken, 3) << "the project was filled";
    EXPECT_LT (taken, patternCount) << "the server refused what would pass its bound";

    // A member who opens the project now loads the whole of it, as the one who was there holds it.
    late.open (room.projectId);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto& stream = late.socket().getEditStream();
            return stream.isOrdered() && ! stream.isCatchingUp() && fullPatterns (late.patternList()) == taken && late.findClip (9, 1.0f, "Sentinel") != nullptr;
        },
        collabWaitMs))
        << fullPatterns (late.patternList()) << " of " << taken << " patterns loaded";
    EXPECT_EQ (late.patterns(), room.member.patterns());
    // The sentinel came without an id: each member gave it one of its own.
    EXPECT_EQ (late.playlist(), room.member.playlist());

    // A member's own edit that would pass the bound is taken back, and the member is told why.
    patterns.addPattern ("Big");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return late.patternList().getPatternByName ("Big") != nullptr; }, collabWaitMs));
    PRESequence many;

    for (int n = 0; n < notesPerPattern; ++n)
        many.notes.emplace_back (noteId (patternCount, n), (juce::uint8) (36 + n % 60), (juce::uint8) 100, (juce::uint32) (n * 120), (juce::uint32) 120, NoteModel::Flags());

    room.member.workspace.playlist().savePianoNotesToPattern (*patterns.getPatternByName ("Big"), many, 1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.member->getStatusBar()->getNoticeText().startsWith ("Edit refused: "); }, collabWaitMs));
    EXPECT_EQ (room.member->getStatusBar()->getNoticeText(), "Edit refused: The project would be larger than 12 MiB, the most a project may hold");
    EXPECT_TRUE (late.patternList().getPatternByName ("Big")->notes.empty());
    // Its own copy takes the project's state again: both members hold the same project.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto* big = patterns.getPatternByName ("Big");
            return big != nullptr && big->notes.empty() && fullPatterns (patterns) == taken;
        },
        collabWaitMs));
    EXPECT_EQ (room.member.patterns(), late.patterns());
}
