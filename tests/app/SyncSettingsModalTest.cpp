/*
 * Exercises the sync settings window through its own controls and compares the result with the
 * settings file behind it. The settings file outlives each test, so the fixture empties it before
 * and after every one, and a missing key then means that the window has to show its defaults. The
 * window reads the stored values when it is constructed, which is why the tests write settings
 * first and create the window afterwards. Button clicks are posted as messages, so each click is
 * followed by pumping the message loop before anything is checked.
 */
#include "app/SettingsFile.h"
#include "app/SyncSettingsModal.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class SyncSettingsModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsFile::write ([] (juce::PropertiesFile& s) { s.clear(); });
    }
    void TearDown() override { SetUp(); }

    // Returns the stored text, or "<missing>" when the key is absent, so a key that was not
    // written can be told from one with an empty value.
    static juce::String stored (const char* key)
    {
        juce::String value;
        SettingsFile::read ([&] (juce::PropertiesFile& s) { value = s.containsKey (key) ? s.getValue (key) : "<missing>"; });
        return value;
    }
};
} // namespace

TEST_F (SyncSettingsModalTest, DefaultsWithoutStoredKeys)
{
    SyncSettingsModal modal;
    EXPECT_TRUE (modal.getAutoSyncToggle().getToggleState());
    EXPECT_EQ (modal.getIntervalSlider().getValue(), 100.0);
    EXPECT_EQ (modal.getIntervalValueLabel().getText(), "100 ms");
    EXPECT_EQ (modal.getConflictCombo().getText(), "Last Write Wins");
    EXPECT_TRUE (modal.getRealTimeToggle().getToggleState());
    EXPECT_TRUE (modal.getCursorToggle().getToggleState());
    EXPECT_FALSE (modal.getPlaybackToggle().getToggleState());
    // Showing the defaults must not write them to the file.
    EXPECT_EQ (stored (SyncSettingsModal::syncIntervalKey), "<missing>");
}

TEST_F (SyncSettingsModalTest, SaveWritesTheControlsAndHidesTheWindow)
{
    juce::Component parent;
    parent.setVisible (true);
    SyncSettingsModal modal;
    parent.addAndMakeVisible (modal);
    int saved = 0;
    modal.onSettingsSaved = [&] { ++saved; };

    modal.getCursorToggle().setToggleState (false, juce::dontSendNotification);
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // label can be checked without pumping messages.
    modal.getIntervalSlider().setValue (250.0, juce::sendNotificationSync);
    EXPECT_EQ (modal.getIntervalValueLabel().getText(), "250 ms");
    EXPECT_EQ (stored (SyncSettingsModal::syncIntervalKey), "<missing>"); // nothing stored before Save
    // Combo ids start at 1 because JUCE keeps 0 for "nothing selected", and the file holds the id
    // minus one: id 3 is stored as "2".
    modal.getConflictCombo().setSelectedId (3, juce::dontSendNotification);
    modal.getSaveButton().triggerClick();
    lumivard::test::pumpMessages (20);

    EXPECT_EQ (saved, 1);
    EXPECT_FALSE (parent.isVisible());
    EXPECT_FALSE (modal.isCursorSyncEnabled());
    EXPECT_EQ (stored (SyncSettingsModal::syncCursorKey), "0");
    EXPECT_EQ (stored (SyncSettingsModal::syncIntervalKey), "250");
    EXPECT_EQ (stored (SyncSettingsModal::conflictResolutionKey), "2");
    // The test left this toggle alone, yet it is stored: Save writes unchanged controls as well.
    EXPECT_EQ (stored (SyncSettingsModal::syncPlaybackKey), "0");

    // A fresh instance reads what was saved.
    SyncSettingsModal later;
    EXPECT_FALSE (later.getCursorToggle().getToggleState());
    EXPECT_EQ (later.getConflictCombo().getText(), "Auto-Merge");
}

TEST_F (SyncSettingsModalTest, ResetThenCancelLeavesTheStoredValues)
{
    SettingsFile::write ([] (juce::PropertiesFile& s) {
        s.setValue (SyncSettingsModal::syncIntervalKey, 500);
        s.setValue (SyncSettingsModal::syncPlaybackKey, true);
    });

    SyncSettingsModal modal;
    EXPECT_EQ (modal.getIntervalSlider().getValue(), 500.0);
    modal.getResetButton().triggerClick();
    lumivard::test::pumpMessages (20);
    EXPECT_EQ (modal.getIntervalSlider().getValue(), 100.0);
    EXPECT_FALSE (modal.getPlaybackToggle().getToggleState());

    modal.getCancelButton().triggerClick();
    lumivard::test::pumpMessages (20);
    // Cancel loads the stored values back into the controls. Had Reset written its 100 to the
    // file, 500 could not return here.
    EXPECT_EQ (modal.getIntervalSlider().getValue(), 500.0);
    EXPECT_TRUE (modal.getPlaybackToggle().getToggleState());
    EXPECT_EQ (stored (SyncSettingsModal::syncIntervalKey), "500");
}

TEST_F (SyncSettingsModalTest, AnOutOfRangeConflictValueSelectsNothingAndSavesMinusOne)
{
    SettingsFile::write ([] (juce::PropertiesFile& s) { s.setValue (SyncSettingsModal::conflictResolutionKey, 7); });

    SyncSettingsModal modal;
    EXPECT_EQ (modal.getConflictResolution(), 7);
    // A stored 7 would need id 8, which no item has, so the combo reports 0. Save then stores 0 -
    // 1 = -1 in place of the 7.
    EXPECT_EQ (modal.getConflictCombo().getSelectedId(), 0);
    modal.getSaveButton().triggerClick();
    lumivard::test::pumpMessages (20);
    EXPECT_EQ (stored (SyncSettingsModal::conflictResolutionKey), "-1");
}

TEST_F (SyncSettingsModalTest, LayoutAt500By450)
{
    SyncSettingsModal modal;
    modal.setSize (500, 450);
    // The controls' column starts 150 px in, or further when the longest label needs it (its
    // text is measured in the window test); every row's control starts there.
    const auto column = modal.getAutoSyncToggle().getX();
    EXPECT_GE (column, 170);
    EXPECT_EQ (modal.getAutoSyncToggle().getBounds(), juce::Rectangle<int> (column, 70, 30, 30));
    EXPECT_EQ (modal.getIntervalSlider().getBounds(), juce::Rectangle<int> (column, 110, 200, 30));
    // The label is 100 px wide unless that passes the right margin at 480: a column at 170 leaves
    // 110 and gives 100, a column at 190 gives 90.
    EXPECT_EQ (modal.getIntervalValueLabel().getBounds(), juce::Rectangle<int> (column + 200, 110, juce::jmin (100, 480 - column - 200), 30));
    EXPECT_EQ (modal.getConflictCombo().getBounds(), juce::Rectangle<int> (column, 150, 200, 30));
    // Rows are 40 px apart, so the sixth starts at 70 + 5 * 40 = 270.
    EXPECT_EQ (modal.getPlaybackToggle().getBounds().getY(), 270);
    EXPECT_EQ (modal.getResetButton().getBounds(), juce::Rectangle<int> (20, 390, 150, 40));
    EXPECT_EQ (modal.getCancelButton().getBounds(), juce::Rectangle<int> (380, 390, 100, 40));
    EXPECT_EQ (modal.getSaveButton().getBounds(), juce::Rectangle<int> (260, 390, 100, 40));
}
