#include "app/MainComponent.h"
#include "app/ProjectFile.h"
#include "app/TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/effects/PluginChain.h"
#include "cloud/PatternCommentManager.h"
#include "core/Json.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumivard::test;

namespace
{
using Workspace = TestWorkspace;

juce::File projectFolder (const juce::String& name)
{
    auto folder = temporaryHome().getChildFile ("document-projects").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** The number of notes of each pattern in a saved project file. */
std::map<juce::String, int> notesByPattern (const juce::File& file)
{
    std::map<juce::String, int> counts;
    // The file's own JSON: the project reader hands the pattern list over in a prepared form.
    const auto document = lumivard::json::parse (file.loadFileAsString(), "the saved project");

    if (const auto* patterns = document["patterns"]["patterns"].getArray())
        for (const auto& pattern : *patterns)
            counts[pattern["name"].toString()] = pattern["notes"].size();

    return counts;
}

/** A left press on the note grid, which adds a note there. */
void addNoteAt (NoteGridComponent& grid, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    grid.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(),
                                      juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                      juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                      &grid, &grid, now, position.toFloat(), now, 1, false));
}

int patternIndex (PlaylistDragDropComponent& panel, const juce::String& name)
{
    for (int i = 0; i < panel.getNumPatterns(); ++i)
        if (panel.getPattern (i)->name == name)
            return i;

    return -1;
}

void triggerMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().text == text)
        {
            ASSERT_TRUE (it.getItem().action != nullptr) << text;
            it.getItem().action();
            return;
        }
    }

    FAIL() << "no menu item " << text;
}

void closeModal()
{
    if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
        window->exitModalState (0);

    pumpMessages (50);
}

/** The sections of a project besides its patterns and plug-ins, each as its saved file holds it. */
const char* const projectSections[] = { "tempoMap", "markers", "trackGroups", "comments", "automation" };

/** Something in every one of those sections: a tempo of 90 with a ramp, a marker and a region, a
    group of two tracks, a comment on a pattern and a volume lane with a point. */
void fillProjectSections (MainComponent& main)
{
    using namespace lumivard::automation;
    main.getTempoMap()->setDefaultTempo (90.0);
    main.getTempoMap()->addTempoEvent ({ 7680, 140.0, true });
    main.getTopBar()->setTempo (90, false);
    main.getTrackMarkerManager()->addMarker ("Verse", 4.0, juce::Colours::red);
    main.getTrackMarkerManager()->addRegion ("Chorus", 8.0, 12.0, juce::Colours::blue);
    const auto group = main.getTrackGroupManager()->createGroup ("Drums");
    main.getTrackGroupManager()->addTrackToGroup (0, group);
    main.getTrackGroupManager()->addTrackToGroup (1, group);
    main.getTrackGroupManager()->setGroupMute (group, true);
    main.getPatternCommentManager()->deserializeCommentsFromJson (
        lumivard::json::parse (R"([{"id": "c1", "patternName": "Pattern1", "commentText": "Too loud", "track": 0, "startBar": 1.0}])", "a comment"));
    const auto lane = main.getAutomationManager()->createLaneForTrack ("0", AutomationTargetType::TrackVolume, {});
    main.getAutomationManager()->addPointToLane (lane, 960, 0.5f, CurveShape::Linear);
}

/** The section of a saved project file as text; "absent" when the file holds none. */
juce::String savedSection (const juce::File& file, const juce::String& key)
{
    const auto document = lumivard::json::parse (file.loadFileAsString(), "the saved project");
    const juce::Identifier name (key);
    return document.hasProperty (name) ? juce::JSON::toString (document[name], true) : juce::String ("absent");
}

/** Each of those sections as a workspace that was never edited saves it. */
std::map<juce::String, juce::String> emptySections (const juce::File& folder)
{
    Workspace fresh;
    const auto file = folder.getChildFile ("Empty.lumivard");
    EXPECT_TRUE (fresh->saveProjectToFile (file));
    std::map<juce::String, juce::String> sections;

    for (const auto* key : projectSections)
        sections[key] = savedSection (file, key);

    return sections;
}
} // namespace

// Regression: piano-roll note edits reached their pattern only when the window closed and did not
// mark the project modified: quit asked nothing, "Save Project" stayed disabled, New and Load left
// the window open to write the old notes into the next project's pattern of the same name, and a
// renamed or deleted pattern dropped them ("Pattern not found").
TEST (ProjectDocument, PianoRollEditsAreSavedAndNeverLost)
{
    const auto folder = projectFolder ("piano-roll");
    const auto other = folder.getChildFile ("Other.lumivard");
    {
        Workspace blank; // a project whose "Pattern1" has no notes
        ASSERT_TRUE (blank->saveProjectToFile (other));
    }

    struct Flow
    {
        const char* name;
        std::function<void (Workspace&)> run;
        bool asksAboutChanges;
        const char* patternWithTheNote; // in the document saved afterwards, or null: in none
        int notesInTheDeletion;         // notes in the "DELETE_PATTERN" record
        bool saves = false;             // the flow itself writes the file, with the window still open
    };

    bool asked = false;
    const auto quitFirst = [&asked] (Workspace& w, std::function<void()> then, int answer) {
        // As the main window's close button and the File menu do.
        w->runAfterUnsavedChangesPrompt (std::move (then));
        asked = ! w.dialogs->questions.empty() && w.dialogs->questions.front().title == "Unsaved Changes";

        if (! w.dialogs->questions.empty())
            w.dialogs->answerQuestion (answer);
    };

    const Flow flows[] = {
        { "save", [] (Workspace& w) { w->saveProject(); }, false, "Pattern1", 0, true },
        { "quit, Save", [&] (Workspace& w) { quitFirst (
                                                 w, [] {}, 1); }, true, "Pattern1", 0, true },
        { "New, Don't Save", [&] (Workspace& w) {
             quitFirst (
                 w, [&w] { w->showNewProjectDialog(); }, 2);
             w.dialogs->answerPrompt (1, "Fresh");
         },
          true, nullptr, 0 },
        { "Load, Don't Save", [&] (Workspace& w) {
             quitFirst (
                 w, [&w] { w->loadProjectFromFile(); }, 2);
             w.dialogs->answerChooser (other);
         },
          true, nullptr, 0 },
        { "rename", [] (Workspace& w) {
             auto& panel = w.playlist().patternPanel;
             panel.editPattern (patternIndex (panel, "Pattern1"), "Lead");
         },
          false, "Lead", 0 },
        { "delete, then a new pattern of the same name", [] (Workspace& w) {
             auto& panel = w.playlist().patternPanel;
             panel.removePattern (patternIndex (panel, "Pattern1"));
             panel.addPattern ("Pattern1");
         },
          false, nullptr, 1 },
    };

    for (const auto& flow : flows)
    {
        SCOPED_TRACE (flow.name);
        Workspace w;
        const auto file = folder.getChildFile ("Song.lumivard");
        ASSERT_TRUE (w->saveProjectToFile (file));

        int notesInTheDeletion = 0;
        auto& panel = w.playlist().patternPanel;
        panel.onActionPerformed = [&, forward = panel.onActionPerformed] (const juce::String& type, const juce::var& payload) {
            if (type == "DELETE_PATTERN")
                notesInTheDeletion = payload["patternData"]["notes"].size();

            if (forward)
                forward (type, payload);
        };

        w->showPianoRollWindow ("Pattern1");
        ASSERT_NE (w->getPianoRollWindow(), nullptr);
        auto& editor = w->getPianoRollWindow()->getEditor();
        addNoteAt (editor.getNoteGrid(), { 100, 200 });
        ASSERT_EQ (editor.getSequence().notes.size(), 1u);
        EXPECT_TRUE (w->hasUnsavedChanges()) << "a note edit is a change";

        const auto checkSavedDocument = [&] {
            const auto saved = notesByPattern (file);

            for (const auto& [pattern, count] : saved)
                EXPECT_EQ (count, flow.patternWithTheNote != nullptr && pattern == flow.patternWithTheNote ? 1 : 0) << pattern;

            if (flow.patternWithTheNote != nullptr)
            {
                EXPECT_EQ (saved.count (flow.patternWithTheNote), 1u);
            }
        };

        asked = false;
        flow.run (w);
        EXPECT_EQ (asked, flow.asksAboutChanges);
        EXPECT_EQ (notesInTheDeletion, flow.notesInTheDeletion);

        if (flow.saves)
        {
            EXPECT_FALSE (w->hasUnsavedChanges());
            checkSavedDocument();
        }

        // A window still open is closed now, as the user would close it later.
        if (auto* window = w->getPianoRollWindow())
            window->closeButtonPressed();

        pumpMessages (20);
        ASSERT_TRUE (w->saveProjectToFile (file));
        checkSavedDocument();
    }
}

// Regression: a tempo change in the top bar changed the saved tempo map but not the modified state,
// so it was lost at quit without the question.
TEST (ProjectDocument, ATopBarTempoEditMarksTheProjectModified)
{
    Workspace w;
    auto& topBar = *w->getTopBar();
    topBar.getTempoEditor().setText ("140");
    topBar.commitTempoChange();

    EXPECT_EQ (w->getTempoMap()->getDefaultTempo(), 140.0);
    EXPECT_TRUE (w->hasUnsavedChanges());
    w->runAfterUnsavedChangesPrompt ({});
    ASSERT_EQ (w.dialogs->questions.size(), 1u);
    EXPECT_EQ (w.dialogs->questions.front().title, "Unsaved Changes");
}

// Regression: the workspace wrote "pluginChains" for tracks 0 to 31 only (its regression test tested
// a store the workspace did not use), and the legacy chain prompt opened track 0 for any text.
TEST (ProjectDocument, EffectChainsOfEveryTrackAreSavedThroughTheWorkspace)
{
    const auto file = projectFolder ("chains").getChildFile ("Chains.lumivard");
    const auto state = juce::JSON::parse (R"({"plugins": [{"name": "Gain", "state": {"gain": 0.5}}, {"name": "Delay", "state": {"delayTimeMs": 120.0, "feedback": 0.25, "wetLevel": 0.75}}]})");
    juce::String saved;
    {
        Workspace w;
        w->showPluginChainManager (40);
        closeModal();
        ASSERT_NE (w->getTrackPluginChain (40), nullptr);
        w->getTrackPluginChain (40)->setState (state, w->getPluginManager());
        saved = juce::JSON::toString (w->getTrackPluginChain (40)->getState (w->getPluginManager()), true);
        ASSERT_TRUE (w->saveProjectToFile (file));
    }

    Workspace fresh;
    ASSERT_TRUE (fresh->loadProjectFromFile (file));
    auto* chain = fresh->getTrackPluginChain (40);
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (fresh->getAudioPlaybackManager()->getPluginChainForTrack (40), chain) << "heard";
    EXPECT_EQ (juce::JSON::toString (chain->getState (fresh->getPluginManager()), true), saved);
    EXPECT_EQ (chain->getNumPlugins(), 2);

    // "Manage Legacy Plugins..." takes the tracks 0 to 499 only.
    struct Case
    {
        const char* text;
        int track; // opened, or -1: refused with a message
    };

    const Case cases[] = { { "499", 499 }, { " 7 ", 7 }, { "500", -1 }, { "-1", -1 }, { "abc", -1 }, { "7x", -1 }, { "", -1 }, { "99999999999", -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Workspace w;
        triggerMenuItem (w->getMenuForIndex (1, "Edit"), "Manage Legacy Plugins...");
        ASSERT_EQ (w.dialogs->prompts.size(), 1u);
        w.dialogs->answerPrompt (1, c.text);
        const auto opened = juce::Component::getCurrentlyModalComponent() != nullptr;
        closeModal();

        EXPECT_EQ (opened, c.track >= 0);
        EXPECT_EQ (w.dialogs->messageTitles().contains ("Invalid Track"), c.track < 0);

        if (c.track >= 0)
            EXPECT_NE (w->getTrackPluginChain (c.track), nullptr);
        else
            EXPECT_EQ (w->getTrackPluginChain (0), nullptr);
    }
}

// Regression: an interrupted save left "name_tempXXXX.lumivard" files that the load chooser listed.
TEST (ProjectDocument, AStaleInterruptedSaveIsRemovedAndNeverListed)
{
    const auto folder = projectFolder ("interrupted");
    const auto file = folder.getChildFile ("Song.lumivard");
    Workspace w;
    ASSERT_TRUE (w->saveProjectToFile (file));

    const auto stale = folder.getChildFile (".Song.lumivard-saving-0badc0de");
    stale.replaceWithText ("{\"name\": \"Song\", \"pat"); // cut off by the kill
    EXPECT_FALSE (stale.getFileName().matchesWildcard (ProjectFile::wildcard, true));

    w->markProjectAsModified();
    w->saveProject();
    EXPECT_FALSE (w->hasUnsavedChanges());
    EXPECT_FALSE (stale.exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*"), juce::Array<juce::File> { file });
}

// Fault: New Project kept the last project's tempo map, markers and regions, track groups,
// comments and automation lanes: they played in the new project, its file was written with them,
// and its first copy on the server carried them to its members. A new project starts with none.
TEST (ProjectDocument, NewProjectStartsWithNoneOfTheLastProjectsSections)
{
    const auto folder = projectFolder ("new-project-sections");
    const auto empty = emptySections (folder);
    ASSERT_EQ (empty.at ("automation"), "absent");

    Workspace w;
    fillProjectSections (*w.main);
    const auto before = folder.getChildFile ("Before.lumivard");
    ASSERT_TRUE (w->saveProjectToFile (before));

    for (const auto* key : projectSections)
        ASSERT_NE (savedSection (before, key), empty.at (key)) << key << ": the filled project holds nothing to keep";

    w->showNewProjectDialog();
    w.dialogs->answerPrompt (1, "Fresh");

    EXPECT_EQ (w->getTopBar()->getTempo(), 120);
    EXPECT_TRUE (w->getTempoMap()->getTempoEvents().empty());
    EXPECT_EQ (w->getTrackMarkerManager()->getNumMarkers(), 0);
    EXPECT_EQ (w->getTrackGroupManager()->getGroupForTrack (0), -1);
    EXPECT_EQ (w->getPatternCommentManager()->getNumComments(), 0);
    EXPECT_TRUE (w->getAutomationManager()->getAllLaneIds().isEmpty());
    EXPECT_FALSE (w->hasUnsavedChanges());

    const auto file = folder.getChildFile ("Fresh.lumivard");
    ASSERT_TRUE (w->saveProjectToFile (file));

    for (const auto* key : projectSections)
        EXPECT_EQ (savedSection (file, key), empty.at (key)) << key;

    // A group made now is the new project's first, with none of the old group's settings.
    const auto group = w->getTrackGroupManager()->createGroup ("Keys");
    EXPECT_EQ (group, 1);
    EXPECT_FALSE (w->getTrackGroupManager()->isGroupMuted (group));
}

// Fault (found by fuzzing the file load): a file without a "tempoMap", or with one that is no
// object, kept the tempo map of the project open before, and its next save wrote that map into it;
// the markers, groups, comments and lanes of a file were taken only where it held them. A file
// opens with each section it lacks, or holds in another type, empty.
TEST (ProjectDocument, AFileWithoutASectionOpensWithThatSectionEmpty)
{
    const auto folder = projectFolder ("missing-sections");
    const auto empty = emptySections (folder);

    struct Case
    {
        const char* key;
        const char* value; // nullptr: the file holds no such section
    };

    const Case cases[] = {
        { "tempoMap", nullptr },
        { "tempoMap", "[120]" },
        { "markers", nullptr },
        { "markers", "\"Verse\"" },
        { "trackGroups", nullptr },
        { "trackGroups", "5" },
        { "comments", nullptr },
        { "comments", "{}" },
        { "automation", nullptr },
        { "automation", "\"x\"" },
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.key) + " " + (c.value != nullptr ? c.value : "absent");

        // The project open before holds every section; the file holds them too, but for this one.
        Workspace w;
        fillProjectSections (*w.main);
        const auto full = folder.getChildFile ("Full.lumivard");
        ASSERT_TRUE (w->saveProjectToFile (full)) << label;
        auto document = lumivard::json::parse (full.loadFileAsString(), "the saved project");
        document.getDynamicObject()->setProperty ("name", "Other");

        if (c.value != nullptr)
            document.getDynamicObject()->setProperty (c.key, juce::JSON::parse (c.value));
        else
            document.getDynamicObject()->removeProperty (c.key);

        const auto file = folder.getChildFile ("Other.lumivard");
        ASSERT_TRUE (ProjectFile::write (file, document)) << label;
        ASSERT_TRUE (w->loadProjectFromFile (file)) << label;
        EXPECT_FALSE (w->hasUnsavedChanges()) << label;

        if (juce::String (c.key) == "tempoMap")
        {
            EXPECT_EQ (w->getTopBar()->getTempo(), 120) << label;
        }

        // Saved again, the file holds that section empty and the others as they were.
        ASSERT_TRUE (w->saveProjectToFile (file)) << label;

        for (const auto* key : projectSections)
            EXPECT_EQ (savedSection (file, key), juce::String (key) == c.key ? empty.at (key) : savedSection (full, key)) << label << ": " << key;
    }
}

// Fault: New Project left the tracks' mix (volume and pan) of the last project, and a file without
// patterns, a playlist or plug-in chains opened with the last project's (a document sets only what
// it names): the next save wrote them into that file, and a server project's first copy carried
// them. A new project and a file start with none of them.
TEST (ProjectDocument, ANewProjectOrAFileStartsWithoutTheLastProjectsPatternsClipsPlugInsOrMix)
{
    const auto folder = projectFolder ("last-playlist");
    const auto bare = folder.getChildFile ("Bare.lumivard");
    ASSERT_TRUE (ProjectFile::write (bare, lumivard::json::makeObject ({ { "name", "Bare" } })));

    // What a workspace that was never edited saves.
    const auto savedBy = [&folder] (Workspace& w) {
        const auto file = folder.getChildFile ("Saved.lumivard");
        EXPECT_TRUE (w->saveProjectToFile (file));
        const auto document = lumivard::json::parse (file.loadFileAsString(), "the saved project");
        juce::StringArray patterns;

        if (const auto* list = document["patterns"]["patterns"].getArray())
            for (const auto& pattern : *list)
                patterns.add (pattern["name"].toString());

        return patterns.joinIntoString (",") + "|" + juce::JSON::toString (document["playlist"], true) + "|" + juce::JSON::toString (document["pluginChains"], true)
               + "|" + juce::JSON::toString (document["vstPlugins"], true);
    };
    Workspace fresh;
    const auto nothing = savedBy (fresh);

    struct Way
    {
        const char* name;
        std::function<void (Workspace&)> open;
    };

    const Way ways[] = {
        { "New Project", [] (Workspace& w) {
             w->showNewProjectDialog();
             w.dialogs->answerPrompt (1, "Fresh");
         } },
        { "a file with a name alone", [&bare] (Workspace& w) { ASSERT_TRUE (w->loadProjectFromFile (bare)); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        Workspace w;
        w->deserializeProjectFromJson (lumivard::json::parse (R"({"name": "Left Song",
            "pluginChains": {"2": {"plugins": [{"name": "Gain", "state": {}}]}},
            "vstPlugins": {"3": [{"slotIndex": 0, "pluginTypeId": "VST3-LeftSynth-1234", "bypassed": false, "stateBase64": "3.gI1X"}]},
            "playlist": {"notes": [], "trackSettings": {"1": {"volume": 0.5, "pan": -0.25}}}})",
                                                              "the left project's file"),
                                       false);
        w.playlist().patternPanel.addPattern ("LeftBeat");
        w.playlist().playlistPianoRoll.grid.handlePatternDrop ("LeftBeat", 1, 2.0f);
        const auto left = savedBy (w);
        ASSERT_TRUE (left.contains ("LeftBeat") && left.contains ("Gain") && left.contains ("LeftSynth") && left.contains ("0.5")) << left;
        ASSERT_FLOAT_EQ (w->getAudioPlaybackManager()->getTrackVolume (1), 0.5f);

        ASSERT_NO_FATAL_FAILURE (way.open (w));

        EXPECT_EQ (savedBy (w), nothing);
        EXPECT_EQ (w->getTrackPluginChain (2), nullptr);
        EXPECT_FLOAT_EQ (w->getAudioPlaybackManager()->getTrackVolume (1), 1.0f) << "heard";
        EXPECT_FLOAT_EQ (w->getAudioPlaybackManager()->getTrackPan (1), 0.0f) << "heard";
    }
}
