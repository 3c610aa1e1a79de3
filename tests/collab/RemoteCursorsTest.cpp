#include "CollabTestSupport.h"
#include "collab/RemoteCursors.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

TEST (RemoteCursors, GridUnitsMapToPixelsThroughZoomAndScroll)
{
    // Regression: cursors were drawn at grid units as if they were pixels.
    EXPECT_EQ (RemoteCursors::mapPlaylistPoint ({ 2.0f, 3.0f }, 100, 60, { 110, 30 }, { 50, 120 }), juce::Point<float> (260.0f, 90.0f));
    EXPECT_EQ (RemoteCursors::mapPianoRollPoint ({ 1.0f, 60.0f }, 200.0f, 12.0f, { 0, 0 }), juce::Point<float> (200.0f, 804.0f));
    EXPECT_EQ (RemoteCursors::mapPianoRollPoint ({ 0.0f, 127.0f }, 200.0f, 12.0f, { 0, 24 }), juce::Point<float> (0.0f, -24.0f));
}

TEST (RemoteCursors, NamesThatLookLikeIdsAreReplaced)
{
    const std::pair<const char*, bool> cases[] = {
        { "averyveryverylongnamewithoutanyhyphen", false },
        { "123e4567-e89b-12d3-a456-426614174000", true },
        { "abcdefghij-abcdefghi", false }, // 20 characters
        { "abcdefghij-abcdefghij", true }, // 21
    };

    for (const auto& [name, idLike] : cases)
        EXPECT_EQ (RemoteCursors::looksLikeId (name), idLike) << name;
}

TEST (RemoteCursors, ColoursAndFadingFollowTheTables)
{
    EXPECT_EQ (MultiCursorComponent::generateColorForUserId ("a"), juce::Colour (0xFF45B7D1));
    EXPECT_EQ (MultiCursorComponent::generateColorForUserId ("a"), MultiCursorComponent::generateColorForUserId ("a"));

    const std::pair<double, float> ages[] = { { 0.0, 1.0f }, { 3.5, 1.0f }, { 4.25, 0.5f }, { 5.0, 0.0f }, { 6.0, 0.0f } };

    for (const auto& [age, alpha] : ages)
        EXPECT_NEAR (MultiCursorComponent::alphaForAge (age), alpha, 1.0e-5) << age;
}

namespace
{
struct RemoteCursorsFixture : public ::testing::Test, public CollabFixture
{
    RemoteCursors cursors { context };
    double now = 1000.0;

    RemoteCursorsFixture()
    {
        cursors.clock = [this] { return now; };
    }
};
} // namespace

TEST_F (RemoteCursorsFixture, SendingIsThrottledTo50Ms)
{
    cursors.broadcastCursorPosition ({ 1.0f, 2.0f }, "playlist");
    now += 30.0;
    cursors.broadcastCursorPosition ({ 1.5f, 2.0f }, "pianoRoll");
    now += 20.0;
    cursors.broadcastCursorPosition ({ 2.0f, 2.0f }, "pianoRoll");
    ASSERT_EQ (sentEvents().joinIntoString (","), "cursorPosition,cursorPosition");
    EXPECT_EQ (sent[1].second["context"].toString(), "pianoRoll");
    EXPECT_EQ ((double) sent[1].second["position"]["x"], 2.0);
    EXPECT_EQ (sent[0].second["username"].toString(), "me");

    bool enabled = false;
    context.isCursorSyncEnabled = [&enabled] { return enabled; };
    now += 100.0;
    cursors.broadcastCursorPosition ({ 1.0f, 2.0f }, "playlist");
    EXPECT_EQ (sent.size(), 2u);
}

TEST_F (RemoteCursorsFixture, AReceivedCursorLandsOnTheOverlayAtTheGridPixel)
{
    // The overlay covers the arrangement exactly, so overlay and editor pixels coincide here.
    juce::Component parent;
    parent.setSize (1200, 800);
    parent.addAndMakeVisible (view);
    parent.addAndMakeVisible (overlay);
    view.setBounds (0, 0, 1200, 800);
    overlay.setBounds (0, 0, 1200, 800);
    view.getGridViewport().setViewPosition (0, 0);

    cursors.updateRemoteCursorPosition ("u2", "Sam", { 2.0f, 3.0f }, "playlist");
    const auto* cursor = overlay.getCursor ("u2");
    ASSERT_NE (cursor, nullptr);
    const auto& viewport = view.getGridViewport();
    const auto expected = RemoteCursors::mapPlaylistPoint ({ 2.0f, 3.0f }, view.grid.getPixelsPerBar(), view.grid.getTrackHeight(), viewport.getPosition(),
                                                           viewport.getViewPosition());
    EXPECT_EQ (cursor->position, expected);
    EXPECT_EQ (cursor->username, "Sam");
    EXPECT_GT (cursor->position.x, 2.0f * 50.0f) << "pixels, not bars";

    cursors.updateRemoteCursorPosition ("u3", "x", { 1.0f, 1.0f }, "pianoRoll"); // no piano roll open
    EXPECT_EQ (overlay.getCursor ("u3"), nullptr);
}
