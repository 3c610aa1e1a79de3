/*
 * Drives single playlist clips with simulated mouse gestures and checks what a press may do for a
 * given role and which edits a velocity drag reports. RoleFixture adds one clip, a fixed role and
 * an alert interceptor to the arrangement, so a refused press ends up in a list instead of on
 * screen. The last test uses the plain ArrangementFixture, whose recorded actions show the exact
 * payloads that were sent.
 */
#include "PlaylistTestSupport.h"
#include "cloud/CommentDialog.h"
#include "cloud/PatternCommentManager.h"
#include "core/AsyncAlertHolder.h"

using namespace lumivard::test;

namespace
{
struct RoleFixture : ArrangementFixture
{
    // The interceptor is static and captures this, so it must be removed before the fixture dies;
    // the destructor does that first.
    explicit RoleFixture (UserRole role)
    {
        view.commentManager = &comments;
        view.getRoleCallback = [role] { return role; };
        clip = addClip (2, 1.0f, 1.0f, "Lead");
        AsyncAlertHolder::setInterceptor ([this] (const AsyncAlertHolder::Request& r) {
            alerts.push_back (r);
            return 1;
        });
    }

    // The order matters: once the interceptor is gone, modal windows that a test left open are
    // dismissed, and the message loop then runs their pending callbacks while comments and the
    // view still exist, because members are destroyed only after this body.
    ~RoleFixture() override
    {
        AsyncAlertHolder::setInterceptor (nullptr);

        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);

        pumpMessages (50);
    }

    PatternCommentManager comments;
    PlaylistNoteComponent* clip = nullptr;
    std::vector<AsyncAlertHolder::Request> alerts;
};
} // namespace

TEST (PlaylistClip, AViewerGetsTheViewerAlertAndNothingElse)
{
    RoleFixture f (UserRole::Viewer);
    MouseGesture press (*f.clip, { 410, 100 });
    press.dragTo ({ 800, 300 });
    press.release();

    // The count covers press, drag and release together, so a second alert from the drag would
    // fail here.
    ASSERT_EQ (f.alerts.size(), 1u);
    EXPECT_EQ (f.alerts[0].title, "Viewer Role");
    EXPECT_EQ (f.alerts[0].message, "You are a Viewer. You can only view this project, not add comments.\n\nTo add comments, you need to be invited as a Commenter, Editor, or Owner.");
    EXPECT_EQ (f.clip->getState(), PlaylistNoteComponent::eNone);
    EXPECT_FALSE (PlaylistPianoRollComponent::PlaylistGridComponent::hasClipboardStamp());
}

TEST (PlaylistClip, ACommenterGetsTheAddCommentDialog)
{
    RoleFixture f (UserRole::Commenter);
    f.view.setDisableEditing (true); // the gate applies even while editing is locked
    MouseGesture press (*f.clip, { 410, 100 });
    press.release();

    auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (modal, nullptr);
    EXPECT_EQ (modal->getName(), "Add Comment");
    auto* window = dynamic_cast<juce::DialogWindow*> (modal);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (dynamic_cast<CommentDialog*> (window->getContentComponent()), nullptr);
    EXPECT_TRUE (f.alerts.empty());
    EXPECT_EQ (f.clip->getState(), PlaylistNoteComponent::eNone);
}

TEST (PlaylistClip, ValuesPendingFaceAndVelocityDrag)
{
    ArrangementFixture f;
    auto* clip = f.addClip (0, 1.0f, 1.0f, "Lead");
    clip->setPatternName ("Shown");
    int track;
    float start, length;
    int note, velocity;
    juce::String name;
    clip->getValues (track, start, length, note, velocity, name);
    // setPatternName changes only the shown name; getValues still returns the name the clip was
    // created with.
    EXPECT_EQ (name, "Lead");
    EXPECT_EQ (clip->displayName, "Shown");

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    MouseGesture up (*clip, { 420, 20 }, shift);
    // Both drags overshoot the range: 100 pixels up from velocity 100 stops at 127, and 300 pixels
    // down from there stops at 1.
    up.dragTo ({ 420, -80 });
    EXPECT_EQ (clip->velocity, 127);
    up.release();
    MouseGesture down (*clip, { 420, 20 }, shift);
    down.dragTo ({ 420, 320 });
    EXPECT_EQ (clip->velocity, 1);
    down.release();

    // Regression: a velocity drag reported nothing, so it had no undo record and reached no
    // collaborator. It is a clip update with the old velocity in its reverseData.
    ASSERT_EQ (f.actions.size(), 2u);
    EXPECT_EQ (oneLine (withoutIds (f.actions.actions[0].second)), oneLine (withMember (clipObject (0, 0, 1.0f, 1.0f, 60, 127, "Lead"), "reverseData", clipObject (0, 0, 1.0f, 1.0f, 60, 100, "Lead"))));
    EXPECT_EQ (oneLine (withoutIds (f.actions.actions[1].second)), oneLine (withMember (clipObject (0, 0, 1.0f, 1.0f, 60, 1, "Lead"), "reverseData", clipObject (0, 0, 1.0f, 1.0f, 60, 127, "Lead"))));
    EXPECT_EQ (f.actions.actions[1].first, "UPDATE_PLAYLIST_NOTE");

    // A Shift press that leaves the velocity as it was reports nothing.
    MouseGesture still (*clip, { 420, 20 }, shift);
    still.release();
    EXPECT_EQ (f.actions.size(), 2u);

    clip->setAudioPending (true);
    // Calling the timer by hand advances the animation without waiting for the message loop.
    clip->timerCallback();
    EXPECT_GT (clip->pendingAnimationPhase, 0.0f);
    clip->setAudioPending (false);
    EXPECT_EQ (clip->pendingAnimationPhase, 0.0f);
    EXPECT_FALSE (clip->isTimerRunning());
}
