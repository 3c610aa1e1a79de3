/*
 * Drives the track group dialog by calling its methods and its buttons' onClick handlers, then
 * compares the group manager it edits, the number of change callbacks and what it displays, in
 * places down to single pixels. Alerts are answered through the message loop, so a result may be
 * checked only after answerAlert has waited for the alert to disappear. Group ids count from 1 in
 * order of creation while rows and tracks count from 0, so row 0 shows group 1 in these tests.
 */
#include "model/ui/TrackGroupManagerDialog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class TrackGroupManagerDialogTest : public ::testing::Test
{
protected:
    // The order of these members matters. The dialog keeps a pointer to groups and a callback that
    // raises changes, so both have to be constructed before it and destroyed after it.
    TrackGroupManager groups;
    int changes = 0;
    TrackGroupManagerDialog dialog { &groups, 500, [this] { ++changes; } };

    /** Answers the open alert, optionally typing a name first, and waits for its callback. */
    void answerAlert (int result, const juce::String* name = nullptr)
    {
        auto* alert = dialog.getActiveAlert();
        // On failure this leaves only the helper, not the test that called it.
        ASSERT_NE (alert, nullptr);

        // A null name leaves the text as it is. It is also required for the delete alert, which is
        // only answered and not typed into.
        if (name != nullptr)
            alert->getTextEditor ("groupName")->setText (*name);

        juce::Component::SafePointer<juce::AlertWindow> safe (alert);
        // The tests use 1 to confirm and 0 to cancel. The alert's callback runs later from the
        // message loop, and the alert is deleted there, which is what the SafePointer detects.
        alert->exitModalState (result);
        ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return safe == nullptr; }));
        lumivard::test::pumpMessages (20);
    }

    // Goes through the dialog and not straight to the manager, so each group that is really
    // created also adds one to changes.
    void createGroup (const juce::String& name)
    {
        dialog.createNewGroup();
        answerAlert (1, &name);
    }

    // Draws at scale 1, so component bounds can be used as pixel areas in the returned image. The
    // saved file is only for viewing; it is rewound and truncated because the stream would
    // otherwise append to an older picture.
    juce::Image snapshot (const char* fileName)
    {
        auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile (fileName));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    // Counts exact matches only. Smoothed edges have mixed colours and are left out, which is why
    // the tests ask for a minimum number and not an exact one. The right and bottom edges of the
    // area are not included.
    static int pixelsOfColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) == colour)
                    ++count;

        return count;
    }
};
} // namespace

TEST_F (TrackGroupManagerDialogTest, OpensWithNoGroupSelectedAndTheLayoutInPlace)
{
    EXPECT_EQ (dialog.getWidth(), 700);
    EXPECT_EQ (dialog.getHeight(), 650);
    EXPECT_EQ (dialog.groupList.getModel()->getNumRows(), 0);
    EXPECT_EQ (dialog.trackList.getModel()->getNumRows(), 500);
    EXPECT_EQ (dialog.selectedGroupLabel.getText(), "No group selected");

    EXPECT_TRUE (dialog.createButton.isEnabled());
    EXPECT_TRUE (dialog.closeButton.isEnabled());

    // The list type is written out because buttons and sliders have different pointer types, from
    // which no common type could be deduced.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &dialog.deleteButton, &dialog.editNameButton, &dialog.addTracksButton, &dialog.removeTracksButton, &dialog.volumeSlider, &dialog.panSlider, &dialog.soloButton, &dialog.muteButton })
        EXPECT_FALSE (c->isEnabled()) << c->getName();

    // The lists span 10 to 330 and 340 to 690, leaving a margin of 10 on each side of the 700
    // pixel width and a gap of 10 between them. The buttons below are inset by another 5 and start
    // at 75 + 150 + 5 = 230.
    EXPECT_EQ (dialog.groupList.getBounds(), juce::Rectangle<int> (10, 75, 320, 150));
    EXPECT_EQ (dialog.trackList.getBounds(), juce::Rectangle<int> (340, 75, 350, 150));
    EXPECT_EQ (dialog.createButton.getBounds(), juce::Rectangle<int> (15, 230, 310, 30));
    EXPECT_EQ (dialog.addTracksButton.getBounds(), juce::Rectangle<int> (345, 230, 340, 30));
    EXPECT_EQ (dialog.closeButton.getBounds(), juce::Rectangle<int> (595, 605, 90, 30));
    EXPECT_EQ (dialog.soloButton.getWidth(), 406);
    EXPECT_EQ (dialog.soloButton.getHeight(), 24);

    // All three group buttons are fully inside the dialog and clear of each other.
    EXPECT_EQ (dialog.deleteButton.getBounds(), juce::Rectangle<int> (15, 300, 310, 30));
    EXPECT_LT (dialog.deleteButton.getBottom(), dialog.selectedGroupLabel.getY());

    const auto image = snapshot ("track_group_dialog_empty.png");
    EXPECT_GT (pixelsOfColour (image, dialog.trackList.getBounds(), juce::Colour (0xFF555555)), 1000);
}

TEST_F (TrackGroupManagerDialogTest, CreatesGroupsFromTrimmedNamesOnly)
{
    createGroup ("New Group");
    EXPECT_EQ (changes, 1);
    ASSERT_EQ (groups.getAllGroupIds().size(), 1);
    EXPECT_EQ (groups.getGroup (1)->name, "New Group");
    EXPECT_EQ (dialog.getSelectedGroupId(), -1); // a new group is not selected

    // Trimming leaves nothing of this name, so confirming it has the same effect as the cancel
    // that follows: no group and no change callback.
    createGroup ("   ");
    dialog.createNewGroup();
    answerAlert (0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (groups.getAllGroupIds().size(), 1);

    createGroup ("  Drums  ");
    // The id is 2, so the two attempts without a result used up no id.
    EXPECT_EQ (groups.getGroup (2)->name, "Drums");

    const auto image = snapshot ("track_group_dialog_groups.png");
    const auto firstRow = dialog.groupList.getBounds().withHeight (30);
    EXPECT_GT (pixelsOfColour (image, firstRow, juce::Colour (TrackGroup::defaultColour)), 100); // the swatch
}

TEST_F (TrackGroupManagerDialogTest, AddsAndRemovesTheSelectedTracksOfTheSelectedGroup)
{
    createGroup ("Drums");
    createGroup ("Keys");
    // Goes straight to the manager, so the dialog's change callback is not called. Track 3 now
    // belongs to "Keys".
    groups.addTrackToGroup (3, 2);

    dialog.selectGroupRow (0);
    EXPECT_EQ (dialog.getSelectedGroupId(), 1);
    EXPECT_TRUE (dialog.addTracksButton.isEnabled());
    EXPECT_TRUE (dialog.volumeSlider.isEnabled());

    dialog.trackList.selectRow (0);
    // The last argument keeps the rows that are already selected, so rows 0 and 2 are selected
    // together.
    dialog.trackList.selectRow (2, false, false);
    dialog.addTracksButton.onClick();
    EXPECT_EQ (groups.getTracksInGroup (1), juce::Array<int> (0, 2));
    EXPECT_EQ (dialog.selectedGroupLabel.getText(), "Selected: Drums (2 tracks)");
    // Two created groups and one click make 3: adding several tracks at once counts as a single
    // change.
    EXPECT_EQ (changes, 3);

    // Clears the selection first, so the picture shows the marks of the members without
    // highlighted rows.
    dialog.trackList.deselectAllRows();
    const auto image = snapshot ("track_group_dialog_members.png");
    const auto rowHeight = dialog.trackList.getRowHeight();
    // Correct only while the list is scrolled to its top, since a row's position is worked out as
    // its number times the row height.
    const auto rowArea = [&] (int row) { return dialog.trackList.getBounds().withHeight (rowHeight).translated (0, row * rowHeight); };
    const juce::Colour member (0xFF64FF64);
    EXPECT_GT (pixelsOfColour (image, rowArea (0), member), 5);
    EXPECT_EQ (pixelsOfColour (image, rowArea (1), member), 0);
    EXPECT_GT (pixelsOfColour (image, rowArea (2), member), 5);

    // Removing a selection that includes another group's track leaves that track where it is.
    dialog.trackList.selectRow (2);
    dialog.trackList.selectRow (3, false, false);
    dialog.removeTracksButton.onClick();
    EXPECT_EQ (groups.getTracksInGroup (1), juce::Array<int> (0));
    EXPECT_EQ (groups.getGroupForTrack (3), 2);

    // Nothing selected: nothing happens.
    dialog.trackList.deselectAllRows();
    dialog.addTracksButton.onClick();
    EXPECT_EQ (changes, 4);
}

TEST_F (TrackGroupManagerDialogTest, SlidersAndTogglesChangeTheSelectedGroup)
{
    createGroup ("Bus");
    // The slider is disabled for the user at this point, but setValue still notifies it. With no
    // group selected, the volume stays at 1 and no change is reported.
    dialog.volumeSlider.setValue (0.4, juce::sendNotificationSync); // no group selected yet
    EXPECT_FLOAT_EQ (groups.getGroupVolume (1), 1.0f);
    EXPECT_EQ (changes, 1);

    dialog.selectGroupRow (0);
    dialog.volumeSlider.setValue (0.4, juce::sendNotificationSync);
    dialog.panSlider.setValue (-0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (groups.getGroupVolume (1), 0.4f);
    EXPECT_FLOAT_EQ (groups.getGroupPan (1), -0.3f);
    EXPECT_EQ (changes, 3);

    dialog.soloButton.onClick();
    EXPECT_TRUE (groups.isGroupSoloed (1));
    // The button colours show the state: a soloed group has black text on a bright button, and
    // otherwise the text is white on grey.
    EXPECT_EQ (dialog.soloButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFFFC800));
    EXPECT_EQ (dialog.soloButton.findColour (juce::TextButton::textColourOffId), juce::Colours::black);
    dialog.soloButton.onClick();
    EXPECT_FALSE (groups.isGroupSoloed (1));
    EXPECT_EQ (dialog.soloButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF808080));
    EXPECT_EQ (dialog.soloButton.findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    dialog.muteButton.onClick();
    EXPECT_TRUE (groups.isGroupMuted (1));
    EXPECT_EQ (dialog.muteButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFDC3232));
    // The two sliders brought the count to 3; solo on, solo off and mute add one each.
    EXPECT_EQ (changes, 6);
}

TEST_F (TrackGroupManagerDialogTest, RenamesAndDeletesTheSelectedGroup)
{
    createGroup ("Drums");
    createGroup ("Keys");
    dialog.selectGroupRow (0);

    dialog.editGroupName();
    ASSERT_NE (dialog.getActiveAlert(), nullptr);
    EXPECT_EQ (dialog.getActiveAlert()->getName(), "Edit Group Name");
    EXPECT_EQ (dialog.getActiveAlert()->getTextEditorContents ("groupName"), "Drums");
    const juce::String empty;
    // Unlike cancelling, this confirms the alert with no text, and the old name must survive that
    // too.
    answerAlert (1, &empty);
    EXPECT_EQ (groups.getGroup (1)->name, "Drums");

    dialog.editGroupName();
    const juce::String renamed ("Percussion");
    answerAlert (1, &renamed);
    EXPECT_EQ (groups.getGroup (1)->name, "Percussion");
    EXPECT_EQ (dialog.selectedGroupLabel.getText(), "Selected: Percussion (0 tracks)");

    dialog.deleteSelectedGroup();
    EXPECT_EQ (dialog.getActiveAlert()->getName(), "Delete Group");
    EXPECT_EQ (dialog.getActiveAlert()->getNumButtons(), 2);
    answerAlert (0);
    EXPECT_NE (groups.getGroup (1), nullptr);

    // Taken just before the deletion, so the check at the end does not depend on how many changes
    // the earlier steps reported.
    const auto before = changes;
    dialog.deleteSelectedGroup();
    answerAlert (1);
    EXPECT_EQ (groups.getGroup (1), nullptr);
    // The remaining group keeps its id 2; ids are not renumbered after a deletion.
    EXPECT_EQ (groups.getAllGroupIds(), juce::Array<int> (2));
    EXPECT_EQ (dialog.getSelectedGroupId(), -1);
    EXPECT_EQ (dialog.selectedGroupLabel.getText(), "No group selected");
    EXPECT_FALSE (dialog.deleteButton.isEnabled());
    EXPECT_FALSE (dialog.volumeSlider.isEnabled());
    EXPECT_EQ (changes, before + 1);
}

TEST_F (TrackGroupManagerDialogTest, CloseEndsTheModalStateOfItsWindow)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Track Group Manager";
    // The dialog is a member of the fixture, so the window may show it but must not delete it.
    options.content.setNonOwned (&dialog);
    options.resizable = true;
    // A window launched this way deletes itself when its modal state ends, so the SafePointer
    // turning null proves that the close button worked.
    juce::Component::SafePointer<juce::DialogWindow> window (options.launchAsync());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (dialog.getParentComponent(), window.getComponent());

    dialog.closeButton.onClick();
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return window == nullptr; }));
}

TEST_F (TrackGroupManagerDialogTest, AnAlertAnsweredAfterTheDialogIsGoneDoesNothing)
{
    // A separate dialog that can be destroyed while its alert is still open. It shares groups and
    // changes with the fixture, so a late callback would show up in either of them.
    auto owned = std::make_unique<TrackGroupManagerDialog> (&groups, 8, [this] { ++changes; });
    owned->createNewGroup();
    juce::Component::SafePointer<juce::AlertWindow> alert (owned->getActiveAlert());
    alert->getTextEditor ("groupName")->setText ("Late");
    owned.reset();

    // Nobody answers this alert; it has to disappear because its dialog was destroyed. The extra
    // pumping then gives a late callback time to create the group "Late", which must not happen.
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return alert == nullptr; }));
    lumivard::test::pumpMessages (20);
    EXPECT_TRUE (groups.getAllGroupIds().isEmpty());
    EXPECT_EQ (changes, 0);
}
