#include "CollabSession.h"
#include "OwnBackendTest.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/ProjectSnapshotComponent.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** Members whose project's whole state comes from the server: its first state, a restore. */
class ProjectStateTest : public OwnBackendTest
{
protected:
    static bool settled (const Collaborator& c)
    {
        const auto& stream = c.socket().getEditStream();
        return c.socket().isShareSocketConnected() && stream.isOrdered() && ! stream.isCatchingUp() && stream.getUnacknowledgedCount() == 0;
    }

    static bool settledAndEqual (std::initializer_list<const Collaborator*> members)
    {
        for (const auto* m : members)
            if (! settled (*m) || m->everything() != (*members.begin())->everything())
                return false;

        return true;
    }

    /** The comment avatars on the member's clip at that place; -1 without the clip. */
    static int pinsOn (const Collaborator& c, int track, float startBar, const juce::String& pattern)
    {
        const auto* clip = c.findClip (track, startBar, pattern);
        return clip != nullptr ? (int) clip->getCommentAvatars().size() : -1;
    }

    /** Takes a snapshot through A's snapshot panel and waits until it is listed. */
    static ProjectSnapshotComponent* snapshot (const Collaborator& a, const juce::String& description)
    {
        if (! a->isSnapshotPanelVisible())
            a->toggleSnapshotPanel();

        auto* panel = a->getSnapshotPanel();
        panel->createSnapshot (description);
        return runMessageLoopUntil ([&] { return panel->selectSnapshot (description); }, collabWaitMs) ? panel : nullptr;
    }

    /** Restores the selected snapshot, answering the panel's question "Yes". */
    static void restore (const Collaborator& a, const Collaborator& b, ProjectSnapshotComponent& panel)
    {
        panel.restoreSelectedSnapshot();
        auto* asked = ! a.workspace.dialogs->questions.empty() ? a.workspace.dialogs : b.workspace.dialogs;
        ASSERT_FALSE (asked->questions.empty());
        ASSERT_EQ (asked->questions.front().title, "Restore Snapshot");
        asked->answerQuestion (1);
    }
};
} // namespace

// Fault: a restore took every comment pin off the clips of every member, though the comments were
// still on the server: the state's stale copy of the comments replaced the member's. Now a whole
// state leaves the comments to the server, reads them again and pins them to their clips.
TEST_F (ProjectStateTest, CommentPinsStayOnTheirClipsAcrossARestoreOnEveryMember)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.patternList().addPattern ("Keys");
    a.addClip (0, 1.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Keys") != nullptr; }, collabWaitMs));

    // A comments on the clip, as the comment dialog does; both members show the pin.
    a->getPatternCommentManager()->addComment ("Keys", "tighten this", 0, 1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pinsOn (a, 0, 1.0f, "Keys") == 1 && pinsOn (b, 0, 1.0f, "Keys") == 1; }, collabWaitMs));

    auto* panel = snapshot (a, "with the comment");
    ASSERT_NE (panel, nullptr);
    b.addClip (3, 5.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (3, 5.0f, "Keys") != nullptr; }, collabWaitMs));

    restore (a, b, *panel);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (3, 5.0f, "Keys") == nullptr; }, collabWaitMs)) << b.clips();
    const auto comments = [] (const Collaborator& c) { return c->getPatternCommentManager()->getCommentsForPattern ("Keys").size(); };
    EXPECT_TRUE (runMessageLoopUntil ([&] { return comments (a) == 1 && comments (b) == 1 && pinsOn (a, 0, 1.0f, "Keys") == 1 && pinsOn (b, 0, 1.0f, "Keys") == 1; }, collabWaitMs))
        << comments (a) << " " << comments (b) << " " << pinsOn (a, 0, 1.0f, "Keys") << " " << pinsOn (b, 0, 1.0f, "Keys");
}
