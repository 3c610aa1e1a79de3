/*
 * Runs the project picker against the test backend, once with a signed-in user and once with a
 * token the server refuses. Both tests build the picker while a wait handler that fails the test
 * is installed, so a constructor that blocks on the network is caught. They then clear the handler
 * and pump the message loop until the picker stops loading, and read the outcome from its state
 * and the recorded dialogs.
 */
#include "CloudTestSupport.h"
#include "cloud/ProjectSelectionDlg.h"
#include "core/NetworkWait.h"
#include "core/PendingRequests.h"
#include "support/BackendFixtures.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

TEST (ProjectSelectionDlg, ListsTheUsersProjectsAndOpensTheSelectedOne)
{
    useTestBackend();
    ScopedRecordingDialogs dialogs;
    const auto user = registerAndSignIn ("picker");
    const auto first = createServerProject (user, "First");
    createServerProject (user, "Second");

    juce::StringArray chosen;
    lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest());
    ProjectSelectionDlg picker (user.token, [&] (const juce::String& id, const juce::String& name) { chosen.add (id + "|" + name); });
    lumivard::net::setNetworkWaitHandler ({});

    // The list arrives after the picker is shown, which says it is loading meanwhile.
    EXPECT_TRUE (picker.isLoading());
    EXPECT_EQ (picker.getStatusText(), lumivard::net::loadingText());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! picker.isLoading(); }, 60000));
    EXPECT_TRUE (picker.getStatusText().isEmpty());
    ASSERT_EQ (picker.getNumProjects(), 2);
    EXPECT_EQ (picker.getNumAttempts(), 1);

    // With no row selected this has to end in a message box, and the callback must stay uncalled.
    picker.openProject();
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "No Selection");
    EXPECT_TRUE (chosen.isEmpty());

    // No list order is assumed: of the two projects, "First" is in row 1 whenever row 0 holds
    // another id.
    int row = picker.getProject (0).id == first ? 0 : 1;
    picker.getListBox().selectRow (row);
    picker.openProject();
    EXPECT_EQ (chosen, juce::StringArray (first + "|First"));
    saveSnapshotImage (picker, "project_picker");
}

TEST (ProjectSelectionDlg, ThreeRefusalsEndInOneConnectionErrorBox)
{
    useTestBackend();
    ScopedRecordingDialogs dialogs;
    // Counts over the whole request log, so callers compare with an earlier count to leave out
    // older refusals.
    const auto countRefused = [] {
        int n = 0;

        for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
            if (line.startsWith ("GET /project 401"))
                ++n;

        return n;
    };
    const auto before = countRefused();
    lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest());
    ProjectSelectionDlg picker ("not-a-token", {});
    lumivard::net::setNetworkWaitHandler ({});

    // The next attempt is timed: the message loop runs between the refusals.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return picker.getNumAttempts() == 2; }, 60000));
    // A refusal that still has attempts left stays silent; the single box comes after the last
    // one.
    EXPECT_TRUE (dialogs.messages.empty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! picker.isLoading(); }, 60000));
    EXPECT_EQ (picker.getNumAttempts(), ProjectSelectionDlg::maxAttempts);
    EXPECT_EQ (picker.getNumProjects(), 0);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Connection Error");
    // The 3 is spelled out here, so changing maxAttempts means changing this text too.
    EXPECT_EQ (dialogs.messages[0].message, "Failed to load project list after 3 attempts.\n\nAuthentication failed. Please log in again.");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countRefused() - before == ProjectSelectionDlg::maxAttempts; }, 10000));
}
