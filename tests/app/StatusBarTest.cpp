#include "app/OutputNotice.h"
#include "app/StatusBar.h"
#include "collab/EditLocks.h"
#include "core/Palette.h"
#include "support/TestEnvironment.h"
#include "support/TextCheck.h"

#include <gtest/gtest.h>

namespace
{
/** A state's text keeps the hue of its colour and reads on the bar. */
void expectReadableInHueOf (const juce::Label& label, juce::Colour stateColour)
{
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.1f);
    const auto shown = label.findColour (juce::Label::textColourId);
    EXPECT_GE (Palette::contrastRatio (shown, background), 4.5) << label.getText();
    EXPECT_NEAR (shown.getHue(), stateColour.getHue(), 0.02f) << label.getText();
}
} // namespace

TEST (StatusBar, SettersShowTheirValues)
{
    StatusBar bar;
    EXPECT_EQ (bar.getConnectionLabel().getText(), "Disconnected");
    expectReadableInHueOf (bar.getConnectionLabel(), juce::Colour (0xffff0000));
    EXPECT_EQ (bar.getRoleLabel().getText(), "Role: None");
    EXPECT_EQ (bar.getCloudLabel().getText(), "Cloud: Ready");

    bar.setConnectionStatus (true);
    EXPECT_EQ (bar.getConnectionLabel().getText(), "Connected");
    expectReadableInHueOf (bar.getConnectionLabel(), juce::Colour (0xff008000));
    bar.setSyncStatus (true);
    EXPECT_EQ (bar.getSyncLabel().getText(), "Syncing...");
    expectReadableInHueOf (bar.getSyncLabel(), juce::Colour (0xffffa500));

    bar.setProjectName ("Song");
    EXPECT_EQ (bar.getProjectLabel().getText(), "Project: Song");
    bar.setProjectName ({});
    EXPECT_EQ (bar.getProjectLabel().getText(), "No Project");

    bar.setActiveCollaboratorsCount (-2);
    EXPECT_EQ (bar.getCollaboratorsLabel().getText(), "Collaborators: -2");

    const std::pair<UserRole, const char*> roles[] = {
        { UserRole::None, "Role: None" },
        { UserRole::Owner, "Role: Owner" },
        { UserRole::Commenter, "Role: Commenter" },
        { static_cast<UserRole> (7), "Role: Unknown" },
    };

    for (const auto& [role, text] : roles)
    {
        bar.setCurrentUserRole (role);
        EXPECT_EQ (bar.getRoleLabel().getText(), text);
    }

    bar.setP2PStatus (false, "offline");
    EXPECT_EQ (bar.getCloudLabel().getText(), "Cloud: Ready");
    expectReadableInHueOf (bar.getCloudLabel(), juce::Colour (0xff00ffff));

    EXPECT_TRUE (bar.getNoticeLabel().getText().isEmpty());
    bar.setNotice ("Pattern \"Lead\" is being edited by sam");
    EXPECT_EQ (bar.getNoticeLabel().getText(), "Pattern \"Lead\" is being edited by sam");
    EXPECT_TRUE (bar.getNoticeLabel().isVisible());
    bar.setNotice ({});
    EXPECT_TRUE (bar.getNoticeLabel().getText().isEmpty());

    bar.setUserId ("u1");
    bar.clearStatus();
    EXPECT_EQ (bar.getConnectionLabel().getText(), "Disconnected");
    EXPECT_EQ (bar.getSyncLabel().getText(), "Idle");
    EXPECT_EQ (bar.getRoleLabel().getText(), "Role: None");
    EXPECT_TRUE (bar.getStatusUserId().isEmpty());
}

TEST (StatusBar, LabelsShareOneRowAndTheRightEndShrinksFirst)
{
    StatusBar bar;
    bar.setConnectionStatus (true);
    bar.setProjectName ("First Song");
    bar.setActiveCollaboratorsCount (2);
    bar.setCurrentUserRole (UserRole::Editor);

    // The state labels in the order they are shown, left to right.
    const std::vector<const juce::Label*> states { &bar.getConnectionLabel(), &bar.getSyncLabel(), &bar.getCloudLabel(), &bar.getProjectLabel(),
                                                   &bar.getCollaboratorsLabel(), &bar.getRoleLabel(), &bar.getNotificationsLabel(), &bar.getChatLabel() };

    const auto isWhole = [] (const juce::Label& label) {
        return label.getFont().getStringWidthFloat (label.getText()) + (float) label.getBorderSize().getLeftAndRight() <= (float) label.getWidth();
    };

    struct Case
    {
        int width;
        size_t wholeStates; // at least so many state labels, from the left, show their text whole
        bool noticeRoom;    // the notice has a room of its own after them
    };

    const Case cases[] = { { 1920, 8, true }, { 1280, 8, true }, { 1000, 8, true }, { 300, 3, false }, { 10, 0, false } };

    for (const auto& c : cases)
    {
        bar.setSize (c.width, 24);
        auto x = 8;
        size_t whole = 0;

        for (size_t i = 0; i < states.size(); ++i)
        {
            const auto& label = *states[i];
            EXPECT_EQ (label.getY(), 4) << c.width << " " << label.getText();
            EXPECT_EQ (label.getHeight(), 16) << c.width << " " << label.getText();
            EXPECT_GE (label.getX(), juce::jmin (x, c.width - 8)) << c.width << " " << label.getText();
            EXPECT_LE (label.getRight(), juce::jmax (8, c.width - 8)) << c.width << " " << label.getText();
            x = label.getRight() + 8;

            // The right end shrinks first: after the first label that is cut, the others are empty.
            if (whole == i && isWhole (label))
            {
                ++whole;
            }
            else if (i > whole)
            {
                EXPECT_EQ (label.getWidth(), 0) << c.width << " " << label.getText();
            }
        }

        EXPECT_GE (whole, c.wholeStates) << c.width;
        EXPECT_EQ (bar.getNoticeLabel().getWidth() > 0, c.noticeRoom) << c.width;
    }
}

// Fault: at 1280 × 800 the fixed labels left about 160 px, which the output notice took, so the
// notice label got no width and "Edit refused: …" or "Offline queue full …" reached only the log.
// Beside the output notice every notice the workspace gives is shown whole (over two lines when
// one is not enough), and the output notice stays readable, in a few words while a notice needs
// the room.
TEST (StatusBar, EveryNoticeIsReadableBesideTheOutputNoticeInTheSmallestWindow)
{
    StatusBar bar;
    bar.setSize (1280, 24); // the status bar spans the window
    bar.setConnectionStatus (false, 10000, 3);
    bar.setSyncStatus (true);
    bar.setCloudStatus (StatusBar::Link::connecting);
    bar.setProjectName ("First Song");
    bar.setActiveCollaboratorsCount (12);
    bar.setCurrentUserRole (UserRole::Commenter);
    bar.setNotificationsStatus (StatusBar::Link::connecting, {});
    bar.setChatStatus (StatusBar::Link::connecting, {});

    const juce::String notices[] = {
        EditLocks::noticeFor ("Melody", "alice"),
        "bob deleted clip 'Melody' on track 5, replacing your edit of it",
        "Edit refused: The project would be larger than 12 MiB, the most a project may hold",
        "Piano roll: pattern 'Melody' is not in the loaded project; its notes stay in the open window",
        "Offline queue full: 10000 edits will not reach the collaborators (this copy keeps them: save it)",
        "Removed from project 'First Song': it stays open here as a local copy",
        "Plug-in \"Surge XT\" on track 3 failed (it threw while processing) and is passed through",
    };

    const std::pair<bool, bool> outputs[] = { { false, false }, { true, false }, { false, true } };

    for (const auto& [audio, midi] : outputs)
    {
        OutputNotice::show (bar, audio, midi);

        for (const auto& notice : notices)
        {
            SCOPED_TRACE (notice + " / " + OutputNotice::textFor (audio, midi));
            bar.setNotice (notice);
            const auto& shown = bar.getNoticeLabel();
            const auto& output = bar.getOutputLabel();
            EXPECT_GT (shown.getWidth(), 0);
            EXPECT_GT (output.getWidth(), 0);
            EXPECT_FALSE (shown.getBounds().intersects (output.getBounds()));
            EXPECT_TRUE (output.getText() == OutputNotice::textFor (audio, midi) || OutputNotice::shortTextsFor (audio, midi).contains (output.getText())) << output.getText();
            EXPECT_EQ (const_cast<juce::Label&> (output).getTooltip(), OutputNotice::textFor (audio, midi));

            const auto check = lumivard::test::checkTexts (bar);
            EXPECT_TRUE (check.passed()) << check.describe();
        }

        // The longest a notice gets (a server's reason of 200 characters) keeps two lines of the
        // bar and the whole text in its tooltip.
        const auto longest = "Edit refused: " + juce::String::repeatedString ("reason ", 29).substring (0, 200);
        bar.setNotice (longest);
        EXPECT_GT (bar.getNoticeLabel().getWidth(), 200);
        EXPECT_EQ (const_cast<juce::Label&> (bar.getNoticeLabel()).getTooltip(), longest);

        // Without a notice the output notice is whole.
        bar.setNotice ({});
        EXPECT_EQ (bar.getOutputLabel().getText(), OutputNotice::textFor (audio, midi));
        EXPECT_TRUE (lumivard::test::checkTexts (bar).passed());
    }

    bar.setNotice (notices[4]);
    juce::PNGImageFormat png;
    juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile ("status-bar-1280-notices.png"));
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (lumivard::test::checkTexts (bar).image, out);
}

// Fault: past the offline queue's bound edits were dropped while the label kept "Disconnected (10000)".
TEST (StatusBar, TheConnectionLabelCountsEditsWaitingAndLostAndIsWideEnoughForThem)
{
    StatusBar bar;
    bar.setSize (1000, 24);

    struct Case
    {
        bool connected;
        int waiting, lost;
        const char* text;
    };

    const Case cases[] = {
        { true, 0, 0, "Connected" },
        { true, 5, 0, "Connected" },
        { false, 0, 0, "Disconnected" },
        { false, 2, 0, "Disconnected (2)" },
        { false, 10000, 3, "Disconnected (10000, 3 lost)" },
        { true, 0, 3, "Connected (3 lost)" },
    };

    for (const auto& c : cases)
    {
        bar.setConnectionStatus (c.connected, c.waiting, c.lost);
        const auto& label = bar.getConnectionLabel();
        EXPECT_EQ (label.getText(), c.text);
        EXPECT_GE (label.getWidth(), label.getFont().getStringWidth (c.text)) << c.text;
    }
}

// Fault: "Cloud: Ready" stayed on screen whatever the connections did. Each connection is shown
// as it is, and every text fits its label.
TEST (StatusBar, TellsEachConnectionAsItIs)
{
    StatusBar bar;
    bar.setSize (1400, 24);
    using Link = StatusBar::Link;
    EXPECT_EQ (bar.getNotificationsLabel().getText(), "Notifications: Off");
    EXPECT_EQ (bar.getChatLabel().getText(), "Chat: Off");

    struct Case
    {
        Link link;
        const char *cloud, *notifications, *chat;
        juce::Colour colour;
    };

    const Case cases[] = {
        { Link::on, "Cloud: Ready", "Notifications: On", "Chat: On", juce::Colour (0xff90ee90) },
        { Link::connecting, "Cloud: Connecting", "Notifications: Connecting", "Chat: Connecting", juce::Colours::orange },
        { Link::retrying, "Cloud: Retrying", "Notifications: Retrying", "Chat: Retrying", juce::Colours::orange },
        { Link::off, "Cloud: Idle", "Notifications: Off", "Chat: Off", juce::Colour (0xffff0000) },
    };

    for (const auto& c : cases)
    {
        bar.setCloudStatus (c.link);
        bar.setNotificationsStatus (c.link, "Notifications: Server Unreachable");
        bar.setChatStatus (c.link, "Disconnected: the connection was lost");
        EXPECT_EQ (bar.getCloudLabel().getText(), c.cloud);
        EXPECT_EQ (bar.getNotificationsLabel().getText(), c.notifications);
        EXPECT_EQ (bar.getChatLabel().getText(), c.chat);
        expectReadableInHueOf (bar.getNotificationsLabel(), c.colour);
        expectReadableInHueOf (bar.getChatLabel(), c.colour);
        EXPECT_EQ (const_cast<juce::Label&> (bar.getChatLabel()).getTooltip(), "Disconnected: the connection was lost");

        for (const auto* label : { &bar.getCloudLabel(), &bar.getNotificationsLabel(), &bar.getChatLabel() })
            EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()) + (float) label->getBorderSize().getLeftAndRight(), (float) label->getWidth())
                << label->getText();
    }
}

TEST (StatusBar, PaintsItsTopLine)
{
    StatusBar bar;
    bar.setSize (400, 24);
    juce::Image image (juce::Image::ARGB, 400, 24, true);
    {
        juce::Graphics g (image);
        bar.paintEntireComponent (g, true);
    }
    juce::PNGImageFormat png;
    juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile ("status-bar.png"));
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (image, out);

    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.1f);
    EXPECT_EQ (image.getPixelAt (390, 20), background);
    EXPECT_NE (image.getPixelAt (390, 0), background);
}
