#include "SocialTestSupport.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendFixtures.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
int countCollaboratorGets (const juce::String& projectId)
{
    int n = 0;

    for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
        if (line.contains ("GET /project/" + projectId + "/collaborators"))
            ++n;

    return n;
}

void script (const BackendUser& user, const juce::String& path, std::initializer_list<int> statuses)
{
    juce::Array<juce::var> replies;

    for (auto s : statuses)
        replies.add (object ({ { "status", s }, { "body", object ({ { "message", "scripted" } }) } }));

    int status = 0;
    callApi ("POST", "/test/replies", user.token, object ({ { "method", "GET" }, { "path", path }, { "replies", replies } }), &status);
    ASSERT_EQ (status, 201);
}
} // namespace

TEST (CollaboratorListPanel, LoadsTheMembersWithRolesAndMarksThemOnline)
{
    UsingTestBackend backend;
    const auto owner = registerAndSignIn ("owner");
    const auto editor = registerAndSignIn ("editor");
    const auto projectId = createServerProject (owner, "Members");
    ASSERT_TRUE (addProjectMember (projectId, editor.userId, "editor", owner.userId));

    CollaboratorListPanel panel;
    panel.setSize (360, 400);
    int updates = 0;
    panel.onCollaboratorsUpdated = [&updates] { ++updates; };
    panel.setProjectId (projectId); // no token yet: nothing is sent
    EXPECT_EQ (updates, 0);
    panel.setAuth (owner.token, owner.userId);
    ASSERT_EQ (updates, 1);
    ASSERT_EQ (panel.getNumRows(), 2);
    EXPECT_EQ (panel.getUsernameForUserId (editor.userId), editor.username);
    EXPECT_EQ (panel.getUsernameForUserId ("nobody"), "");

    for (const auto& c : panel.getCollaborators())
    {
        EXPECT_TRUE (c.isOnline);
        EXPECT_EQ (c.role, c.userId == owner.userId ? UserRole::Owner : UserRole::Editor);
    }

    panel.updateActiveStatus (editor.userId, false);
    EXPECT_FALSE (panel.findCollaboratorByUserId (editor.userId)->isOnline);
    EXPECT_EQ (panel.getStatusColour (true), juce::Colour (0xff51cf66));
    EXPECT_EQ (panel.getRoleColour (UserRole::Commenter), juce::Colour (0xfffce38a));
    EXPECT_EQ (panel.getRoleColour (UserRole::None), juce::Colours::grey);

    juce::Image image (juce::Image::ARGB, 360, 400, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    auto file = artefactsFolder().getChildFile ("social-collaborators.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The list makes up to three attempts, 1 s and 2 s apart; three failures leave it as it was.
TEST (CollaboratorListPanel, ThreeAttemptsBeforeItGivesUp)
{
    UsingTestBackend backend;
    const auto owner = registerAndSignIn ("owner");
    const auto projectId = createServerProject (owner, "Retries");
    const auto path = "/project/" + projectId + "/collaborators";

    CollaboratorListPanel panel;
    int updates = 0;
    panel.onCollaboratorsUpdated = [&updates] { ++updates; };
    panel.setAuth (owner.token, owner.userId);
    panel.setProjectId (projectId);
    ASSERT_EQ (panel.getNumRows(), 1);
    ASSERT_EQ (updates, 1);

    script (owner, path, { 500, 500, 500 });
    const auto before = countCollaboratorGets (projectId);
    panel.refreshCollaborators();
    // The backend writes its log line once the reply is out, so the count may lag a moment.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countCollaboratorGets (projectId) - before == 3; }, 10000));
    EXPECT_EQ (updates, 1);
    EXPECT_EQ (panel.getNumRows(), 1);

    script (owner, path, { 503 });
    const auto second = countCollaboratorGets (projectId);
    panel.refreshCollaborators();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countCollaboratorGets (projectId) - second == 2; }, 10000));
    EXPECT_EQ (updates, 2);
}
