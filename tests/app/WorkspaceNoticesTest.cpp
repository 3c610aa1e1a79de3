#include "app/MainComponent.h"
#include "app/MissingAudio.h"
#include "app/OutputNotice.h"
#include "app/SettingsFile.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "model/ProjectBounds.h"
#include "model/automation/AutomationManager.h"
#include "support/RecordingDialogs.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "support/TextCheck.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** A key as the window system delivers it: to the window that has the keyboard focus. */
void typeKey (juce::Component& workspace, const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* peer = focused != nullptr ? focused->getPeer() : workspace.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
}

juce::AlertWindow* openBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}
} // namespace

// Fault: the New Project box did not take the keyboard when it opened, so typed keys went to the
// workspace (Space started playback), and Return closed it with an empty name, creating nothing
// without a word. Now the name field has the keyboard, and OK (Return) waits for a name.
TEST (WorkspaceNotices, TheNewProjectBoxTakesTheKeyboardAndWaitsForAName)
{
    TestWorkspace w;
    w->setUserDialogs (std::make_unique<UserDialogs>()); // the real boxes
    w->setSize (1000, 600);
    w->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    w->setVisible (true);
    w->toFront (true);
    w->grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->hasKeyboardFocus (true); }));

    const auto nameBefore = w->getCurrentProjectName();
    w->showNewProjectDialog();
    auto* box = openBox();
    ASSERT_NE (box, nullptr);
    auto* name = box->getTextEditor ("text");
    ASSERT_NE (name, nullptr);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return name->hasKeyboardFocus (false); }, 10000)) << "the name field has the keyboard";

    typeKey (*w.main, juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
    pumpMessages (50);
    EXPECT_FALSE (w->getTopBar()->isTransportPlaying()) << "Space went to the workspace";

    // Return with no name keeps the box open and creates nothing.
    name->clear();
    typeKey (*w.main, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (50);
    EXPECT_EQ (openBox(), box);
    EXPECT_EQ (w->getCurrentProjectName(), nameBefore);

    name->setText ("Fresh Song", juce::sendNotification);
    typeKey (*w.main, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return openBox() == nullptr; }));
    EXPECT_EQ (w->getCurrentProjectName(), "Fresh Song");
    w->removeFromDesktop();
}

// Fault: with no MIDI output every piano clip played silently and only the log said why. The
// status bar says so when the workspace starts and again at each Play, in a place of its own that
// the other notices (an edit lock) neither hide nor are hidden by.
TEST (WorkspaceNotices, WithoutAnOutputTheStatusBarSaysWhatStaysSilentAtStartAndAtEachPlay)
{
    TestWorkspace w;
    w->setSize (1470, 860);
    auto& bar = *w->getStatusBar();

    if (w->getAudioPlaybackManager()->hasMidiOutput())
        GTEST_SKIP() << "this machine has a MIDI output";

    const auto expected = OutputNotice::textFor (w->isAudioDeviceOpen(), false);
    EXPECT_TRUE (expected.contains ("MIDI output")) << expected;
    EXPECT_EQ (bar.getOutputNoticeText(), expected);
    EXPECT_TRUE (bar.getNoticeText().isEmpty());

    for (int play = 0; play < 2; ++play)
    {
        bar.setOutputNotice ({});
        bar.setNotice ("Pattern \"Lead\" is being edited by sam");
        w->getTopBar()->togglePlayPause();
        ASSERT_TRUE (w->getTopBar()->isTransportPlaying());
        EXPECT_EQ (bar.getOutputNoticeText(), expected) << "play " << play;
        EXPECT_EQ (bar.getNoticeText(), "Pattern \"Lead\" is being edited by sam") << "play " << play;
        w->getTopBar()->togglePlayPause();
    }

    // Both are shown whole, side by side.
    EXPECT_FALSE (bar.getOutputLabel().getBounds().intersects (bar.getNoticeLabel().getBounds()));
    EXPECT_GE (bar.getOutputLabel().getWidth(), (int) bar.getOutputLabel().getFont().getStringWidthFloat (expected));

    // The texts for each pair of outputs; none once both exist, which clears it.
    EXPECT_EQ (OutputNotice::textFor (true, false), "No MIDI output: piano clips play silently (the audio export renders them)");
    EXPECT_EQ (OutputNotice::textFor (false, true), "No audio device: playback is silent");
    EXPECT_TRUE (OutputNotice::textFor (true, true).isEmpty());
    OutputNotice::show (bar, true, true);
    EXPECT_TRUE (bar.getOutputNoticeText().isEmpty());
    EXPECT_EQ (bar.getOutputLabel().getWidth(), 0);
}

// Fault: a clip whose audio file and cached copy were both gone played silence without a word.
// Opening the project names each missing file once (one clip or many, list or arrangement).
TEST (WorkspaceNotices, OpeningAProjectNamesItsMissingAudioFilesOnce)
{
    const auto folder = temporaryHome().getChildFile ("missing-audio");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto present = folder.getChildFile ("present.wav");
    ASSERT_TRUE (writeWavFile (present, makeTestAudio (1, 4410), 44100.0));
    const auto gone = folder.getChildFile ("gone.wav");
    const auto alsoGone = folder.getChildFile ("also gone.wav");
    const auto unknownHash = juce::String::repeatedString ("ab", 32); // in no cache

    const auto clip = [] (const juce::File& file, const juce::String& hash, double bar) {
        return "{\"track\": 0, \"startBar\": " + juce::String (bar) + ", \"lengthBars\": 1.0, \"noteNumber\": 60, \"velocity\": 100, \"patternName\": "
               + juce::JSON::toString (file.getFileNameWithoutExtension()) + ", \"isAudioPattern\": true, \"audioPatternData\": {\"isAudioPattern\": true, \"audioFilePath\": "
               + juce::JSON::toString (file.getFullPathName()) + ", \"audioFileId\": \"" + hash + "\"}}";
    };

    const auto project = folder.getChildFile ("Gaps.lumivard");
    project.replaceWithText ("{\"version\": \"1.0\", \"name\": \"Gaps\", \"patterns\": {\"patterns\": [{\"name\": \"also gone\", \"isAudioPattern\": true, \"audioFilePath\": "
                             + juce::JSON::toString (alsoGone.getFullPathName()) + ", \"audioLength\": 1.0, \"sampleRate\": 44100.0, \"notes\": []}]}, "
                             + "\"playlist\": {\"notes\": [" + clip (gone, unknownHash, 0.0) + ", " + clip (gone, unknownHash, 2.0) + ", " + clip (present, {}, 4.0) + "]}}");

    TestWorkspace w;
    w.dialogs->messages.clear();
    ASSERT_TRUE (w->loadProjectFromFile (project));

    ASSERT_EQ (w.dialogs->messageTitles().joinIntoString ("|"), "Missing Audio");
    const auto text = w.dialogs->messages[0].message;
    EXPECT_EQ (w.dialogs->messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (text.contains (alsoGone.getFullPathName())) << text;
    EXPECT_TRUE (text.contains (gone.getFullPathName())) << text;
    EXPECT_FALSE (text.contains (present.getFullPathName())) << text;
    EXPECT_EQ (text.indexOf (gone.getFullPathName()), text.lastIndexOf (gone.getFullPathName())) << "named once for its two clips";

    // A project whose audio is all there says nothing.
    gone.getParentDirectory().getChildFile ("whole.lumivard").replaceWithText ("{\"version\": \"1.0\", \"name\": \"Whole\", \"patterns\": {\"patterns\": []}, \"playlist\": {\"notes\": [" + clip (present, {}, 0.0) + "]}}");
    w.dialogs->messages.clear();
    ASSERT_TRUE (w->loadProjectFromFile (folder.getChildFile ("whole.lumivard")));
    EXPECT_TRUE (w.dialogs->messages.empty()) << w.dialogs->messageTitles().joinIntoString ("|");

    // Many missing files are named up to a limit, and counted beyond it.
    juce::StringArray clips;

    for (int i = 0; i < MissingAudio::maxNamed + 3; ++i)
        clips.add (clip (folder.getChildFile ("lost" + juce::String (i) + ".wav"), {}, (double) i));

    project.replaceWithText ("{\"version\": \"1.0\", \"name\": \"Lost\", \"patterns\": {\"patterns\": []}, \"playlist\": {\"notes\": [" + clips.joinIntoString (", ") + "]}}");
    w.dialogs->messages.clear();
    ASSERT_TRUE (w->loadProjectFromFile (project));
    ASSERT_EQ (w.dialogs->messages.size(), 1u);
    EXPECT_TRUE (w.dialogs->messages[0].message.endsWith ("and 3 more")) << w.dialogs->messages[0].message;
}

// Fault: a lane that a file holds but the project could not take (one point out of range drops the
// lane, as do more points than a lane holds) was told only in the log, with an empty sender name;
// the project opened as unmodified and the next save wrote the file without it. Opening names
// each lane left out and why, in a box readable in the smallest window, and marks the project
// modified: the file loses the lanes only by a save after that notice.
TEST (WorkspaceNotices, LanesAFileHoldsButTheProjectCannotTakeAreNamedAtOpen)
{
    const auto folder = temporaryHome().getChildFile ("lanes-left-out");
    folder.deleteRecursively();
    folder.createDirectory();

    const auto lane = [] (const juce::String& id, const juce::String& name, const juce::String& points) {
        return "\"" + id + "\": {\"id\": \"" + id + "\", \"displayName\": \"" + name + "\", \"ownerTrackId\": \"0\", \"points\": [" + points + "]}";
    };

    juce::StringArray crowded;

    for (int i = 0; i <= ProjectBounds::maxAutomationPoints; ++i)
        crowded.add ("{\"timeTicks\": " + juce::String (i) + "}");

    const auto project = folder.getChildFile ("Lanes.lumivard");
    project.replaceWithText ("{\"version\": \"1.0\", \"name\": \"Lanes\", \"automation\": {\"lanes\": {"
                             + lane ("vol", "Volume", "{\"id\": \"a\", \"timeTicks\": 0, \"value\": 0.5}") + ", "
                             + lane ("cut", "Cutoff", "{\"id\": \"b\", \"timeTicks\": 960, \"value\": 4}") + ", "
                             + lane ("dense", "Dense", crowded.joinIntoString (", ")) + "}}}");

    TestWorkspace w;
    w.dialogs->messages.clear();
    ASSERT_TRUE (w->loadProjectFromFile (project));

    ASSERT_EQ (w.dialogs->messageTitles().joinIntoString ("|"), "Automation Not Loaded");
    const auto text = w.dialogs->messages[0].message;
    EXPECT_EQ (w.dialogs->messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (text.contains ("Cutoff: a point \"value\" is not a value from 0 to 1")) << text;
    EXPECT_TRUE (text.contains ("Dense: \"points\" holds more than 20000 points")) << text;
    EXPECT_TRUE (text.contains ("Saving the project writes it without them")) << text;
    EXPECT_FALSE (text.contains ("Volume")) << text;
    ASSERT_NE (w->getAutomationManager()->getLane ("vol"), nullptr);
    EXPECT_EQ (w->getAutomationManager()->getAllLaneIds().size(), 1);
    EXPECT_TRUE (w->hasUnsavedChanges()) << "the project differs from its file";
    EXPECT_TRUE (w.titles[w.titles.size() - 1].endsWith (" *")) << w.titles[w.titles.size() - 1];

    // The save after the notice writes what the project holds; the file then opens without one.
    ASSERT_TRUE (w->saveProjectToFile (project));
    EXPECT_FALSE (project.loadFileAsString().contains ("Cutoff"));
    w.dialogs->messages.clear();
    ASSERT_TRUE (w->loadProjectFromFile (project));
    EXPECT_TRUE (w.dialogs->messages.empty()) << w.dialogs->messageLog();
    EXPECT_FALSE (w->hasUnsavedChanges());

    // Many lanes are named up to a limit and counted beyond it, in a box the smallest window shows
    // whole and legible.
    juce::StringArray lanes;

    for (int i = 0; i < 13; ++i)
        lanes.add (lane ("l" + juce::String (i), "Filter Cutoff of Synth " + juce::String (i), "{\"timeTicks\": -" + juce::String (i + 1) + "}"));

    project.replaceWithText ("{\"version\": \"1.0\", \"name\": \"Many\", \"automation\": {\"lanes\": {" + lanes.joinIntoString (", ") + "}}}");
    w.dialogs->messages.clear();
    ASSERT_TRUE (w->loadProjectFromFile (project));
    ASSERT_EQ (w.dialogs->messages.size(), 1u);
    EXPECT_TRUE (w.dialogs->messages[0].message.endsWith ("and 3 more")) << w.dialogs->messages[0].message;

    w->setUserDialogs (std::make_unique<UserDialogs>()); // the real box
    w->setSize (1280, 800);
    w->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    w->setVisible (true);
    ASSERT_TRUE (w->loadProjectFromFile (project));
    ASSERT_TRUE (runMessageLoopUntil ([] { return openBox() != nullptr; }));
    auto* box = openBox();
    EXPECT_LE (box->getWidth(), 1280);
    EXPECT_LE (box->getHeight(), 800);
    const auto check = checkTexts (*box);
    EXPECT_TRUE (check.passed()) << check.describe();
    box->exitModalState (0);
    ASSERT_TRUE (runMessageLoopUntil ([] { return openBox() == nullptr; }));
    w->removeFromDesktop();
}

// Fault: a settings file that could not be read was replaced by the next change without a word,
// losing every setting in it. It is kept aside, as the pattern library is, and the user told once.
TEST (WorkspaceNotices, AnUnreadableSettingsFileIsKeptAsideAndTheUserTold)
{
    const auto file = SettingsFile::getOptions().getDefaultFile();
    const juce::String unreadable ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"login.rememberedUsername\" val=\"ada\"/");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (unreadable));

    for (const auto& aside : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".unreadable-*"))
        aside.deleteFile();

    {
        TestWorkspace w;
        SettingsFile::write ([] (juce::PropertiesFile& s) { s.setValue ("some.setting", 1); });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w.dialogs->messageTitles().contains ("Settings Not Read"); }));
        pumpMessages (100);

        EXPECT_EQ (w.dialogs->messageTitles().joinIntoString ("|").indexOf ("Settings Not Read"), w.dialogs->messageTitles().joinIntoString ("|").lastIndexOf ("Settings Not Read"))
            << "told once";

        const auto asides = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".unreadable-*");
        ASSERT_EQ (asides.size(), 1);
        EXPECT_EQ (asides[0].loadFileAsString(), unreadable) << "kept as it was";

        for (const auto& m : w.dialogs->messages)
        {
            if (m.title == "Settings Not Read")
            {
                EXPECT_TRUE (m.message.contains (asides[0].getFileName())) << m.message;
            }
        }

        SettingsFile::read ([] (juce::PropertiesFile& s) { EXPECT_EQ (s.getIntValue ("some.setting"), 1); });
        asides[0].deleteFile();
    }

    file.deleteFile();
}
