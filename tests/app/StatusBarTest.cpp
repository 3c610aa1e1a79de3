#include "app/StatusBar.h"
#include "core/Palette.h"
#include "support/TestEnvironment.h"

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

    struct Case
    {
        int width;
        juce::Rectangle<int> connection, sync, cloud, project, collaborators, role, notice;
    };

    const Case cases[] = {
        { 1000, { 8, 4, 100, 16 }, { 116, 4, 70, 16 }, { 194, 4, 100, 16 }, { 302, 4, 230, 16 }, { 540, 4, 120, 16 }, { 668, 4, 100, 16 }, { 776, 4, 216, 16 } },
        { 300, { 8, 4, 100, 16 }, { 116, 4, 70, 16 }, { 194, 4, 98, 16 }, { 292, 4, 0, 16 }, { 292, 4, 0, 16 }, { 292, 4, 0, 16 }, { 292, 4, 0, 16 } },
        { 10, { 8, 4, 0, 16 }, { 8, 4, 0, 16 }, { 8, 4, 0, 16 }, { 8, 4, 0, 16 }, { 8, 4, 0, 16 }, { 8, 4, 0, 16 }, { 8, 4, 0, 16 } },
    };

    for (const auto& c : cases)
    {
        bar.setSize (c.width, 24);
        EXPECT_EQ (bar.getConnectionLabel().getBounds(), c.connection) << c.width;
        EXPECT_EQ (bar.getSyncLabel().getBounds(), c.sync) << c.width;
        EXPECT_EQ (bar.getCloudLabel().getBounds(), c.cloud) << c.width;
        EXPECT_EQ (bar.getProjectLabel().getBounds().getWidth(), c.project.getWidth()) << c.width;
        EXPECT_EQ (bar.getCollaboratorsLabel().getBounds().getWidth(), c.collaborators.getWidth()) << c.width;
        EXPECT_EQ (bar.getRoleLabel().getBounds().getWidth(), c.role.getWidth()) << c.width;
        EXPECT_EQ (bar.getNoticeLabel().getBounds().getWidth(), c.notice.getWidth()) << c.width;
    }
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
