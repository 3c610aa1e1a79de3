#include "CollabTestSupport.h"
#include "app/MainComponent.h"
#include "app/TopBar.h"
#include "collab/RemoteCursors.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "support/PaintedImage.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "sync/SyncSocket.h"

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

    /** The arrangement and the overlay side by side in one parent, the overlay covering the
        arrangement exactly, so that overlay and editor pixels coincide; scrolled to the start. */
    void layOut()
    {
        parent.setSize (1200, 800);
        parent.addAndMakeVisible (view);
        parent.addAndMakeVisible (overlay);
        view.setBounds (0, 0, 1200, 800);
        overlay.setBounds (0, 0, 1200, 800);
        view.getGridViewport().setViewPosition (0, 0);
    }

    juce::Component parent;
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

TEST_F (RemoteCursorsFixture, APianoRollPointerNamesItsPattern)
{
    auto& keys = pianoPattern ("Keys");
    keys.patternId = "0123456789abcdef0123456789abcdef";
    context.getPianoRollPattern = [&keys] { return &keys; };

    cursors.broadcastCursorPosition ({ 1.0f, 60.0f }, "pianoRoll");
    now += 100.0;
    cursors.broadcastCursorPosition ({ 1.0f, 2.0f }, "playlist");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].second["patternId"].toString(), keys.patternId);
    EXPECT_FALSE (sent[1].second.hasProperty ("patternId"));
}

TEST_F (RemoteCursorsFixture, AReceivedCursorLandsOnTheOverlayAtTheGridPixel)
{
    layOut();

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

// Fault: a collaborator's pointer stayed at the pixel it was drawn at while this member scrolled
// or zoomed, so it pointed at other bars until the collaborator moved again. It keeps its bars
// and tracks and follows the view, without looking newer than it is; one its overlay dropped
// (faded out) stays away.
TEST_F (RemoteCursorsFixture, AShownCursorFollowsThisMembersScrollAndZoom)
{
    layOut();
    auto& viewport = view.getGridViewport();

    cursors.updateRemoteCursorPosition ("u2", "Sam", { 6.0f, 3.0f }, "playlist");
    ASSERT_NE (overlay.getCursor ("u2"), nullptr);
    const auto madeAt = overlay.getCursor ("u2")->lastUpdate;
    const auto expected = [&] {
        return RemoteCursors::mapPlaylistPoint ({ 6.0f, 3.0f }, view.grid.getPixelsPerBar(), view.grid.getTrackHeight(), viewport.getPosition(), viewport.getViewPosition());
    };

    viewport.setViewPosition (300, 40);
    ASSERT_NE (viewport.getViewPosition(), juce::Point<int>()) << "the grid is larger than its viewport";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return overlay.getCursor ("u2")->position == expected(); }, 10000)) << "scrolled";

    view.handleTimelineZoom (view.grid.getPixelsPerBar() / 2);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return overlay.getCursor ("u2")->position == expected(); }, 10000)) << "zoomed";
    EXPECT_EQ (overlay.getCursor ("u2")->lastUpdate, madeAt);

    overlay.removeCursor ("u2");
    viewport.setViewPosition (0, 0);
    pumpMessages (4 * 1000 / RemoteCursors::viewCheckHz);
    EXPECT_EQ (overlay.getCursor ("u2"), nullptr);
}

namespace
{
/** The image's pixels of one colour (within a small tolerance for blending). */
int pixelsOf (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int count = 0;

    for (int y = juce::jmax (0, area.getY()); y < juce::jmin (image.getHeight(), area.getBottom()); ++y)
    {
        for (int x = juce::jmax (0, area.getX()); x < juce::jmin (image.getWidth(), area.getRight()); ++x)
        {
            const auto p = pixels.getPixelColour (x, y);
            count += p.getAlpha() == 255 && std::abs (p.getRed() - colour.getRed()) <= 2 && std::abs (p.getGreen() - colour.getGreen()) <= 2
                             && std::abs (p.getBlue() - colour.getBlue()) <= 2
                         ? 1
                         : 0;
        }
    }

    return count;
}

juce::var cursorEvent (const juce::String& userId, const juce::String& context, juce::Point<float> position, const juce::String& patternId = {})
{
    auto event = object ({ { "projectId", "p1" },
                           { "userId", userId },
                           { "username", "Remo" },
                           { "context", context },
                           { "position", object ({ { "x", (double) position.x }, { "y", (double) position.y } }) } });

    if (patternId.isNotEmpty())
        event.getDynamicObject()->setProperty ("patternId", patternId);

    return event;
}
} // namespace

// Fault: a collaborator's cursor in the piano roll was drawn on the main window's overlay, over the
// playlist, although the piano roll is a window of its own. It is drawn over the piano roll's
// notes, in its window, and nowhere else (and only over the pattern it points at, when it names
// one); back in the playlist it leaves the piano roll.
TEST (RemoteCursorsInTheWorkspace, APianoRollCursorIsDrawnInThePianoRollWindowOnly)
{
    TestWorkspace workspace;
    workspace->setSize (1400, 900);
    workspace->deserializeProjectFromJson (object ({ { "name", "Song" }, { "projectId", "p1" } }), false); // the pointers' room
    workspace.playlist().patternPanel.addPattern ("Keys");
    workspace->showPianoRollWindow ("Keys");
    auto* window = workspace->getPianoRollWindow();
    ASSERT_NE (window, nullptr);
    auto* overlay = dynamic_cast<MultiCursorComponent*> (window->getNoteGridOverlay());
    ASSERT_NE (overlay, nullptr) << "the piano roll window has a cursor overlay";
    auto* mainOverlay = workspace->getMultiCursorComponent();
    ASSERT_NE (mainOverlay, nullptr);

    // A fresh cursor is fully opaque: the clocks stand still, however slow the machine.
    const auto now = juce::Time::currentTimeMillis();
    overlay->clock = [now] { return now; };
    mainOverlay->clock = [now] { return now; };

    // A point in the middle of what the note grid's viewport shows, in bars and note numbers.
    auto& editor = window->getEditor();
    auto& viewport = editor.getNoteGridViewport();
    auto& grid = editor.getNoteGrid();
    ASSERT_GT (viewport.getWidth(), 40);
    ASSERT_GT (viewport.getHeight(), 40);
    const auto centre = viewport.getViewPosition().toFloat() + viewport.getLocalBounds().getCentre().toFloat();
    const juce::Point<float> units (centre.x / grid.getPixelsPerBar(), 127.0f - centre.y / grid.getNoteCompHeight());

    const juce::String remote = "remote-user";
    const auto colour = MultiCursorComponent::generateColorForUserId (remote);
    auto& socket = workspace->getTopBar()->getSyncSocket();
    const auto keysId = workspace.playlist().patternPanel.getPatternByName ("Keys")->patternId;
    socket.handleShareSocketEvent ("cursorPosition", cursorEvent (remote, "pianoRoll", units, keysId));

    ASSERT_NE (overlay->getCursor (remote), nullptr);
    EXPECT_EQ (mainOverlay->getCursor (remote), nullptr) << "the main window's overlay holds no piano-roll cursor";

    auto& content = window->getContainer();
    const auto dot = content.getLocalPoint (&viewport, viewport.getLocalBounds().getCentre());
    const auto image = paintComponent (content);
    saveArtefact (image, "piano-roll-remote-cursor.png");
    EXPECT_GT (pixelsOf (image, colour, juce::Rectangle<int> (20, 20).withCentre (dot)), 100) << "the dot is painted at the cursor's place";
    EXPECT_EQ (pixelsOf (paintComponent (*mainOverlay), colour, mainOverlay->getLocalBounds()), 0);

    // In the piano roll of another pattern: shown nowhere here.
    socket.handleShareSocketEvent ("cursorPosition", cursorEvent (remote, "pianoRoll", units, "fedcba9876543210fedcba9876543210"));
    EXPECT_EQ (overlay->getCursor (remote), nullptr);
    EXPECT_EQ (mainOverlay->getCursor (remote), nullptr);

    // From an older peer, which names no pattern: in the piano roll that is open.
    socket.handleShareSocketEvent ("cursorPosition", cursorEvent (remote, "pianoRoll", units));
    EXPECT_NE (overlay->getCursor (remote), nullptr);

    // Back in the playlist: drawn on the main window's overlay, and gone from the piano roll.
    socket.handleShareSocketEvent ("cursorPosition", cursorEvent (remote, "playlist", { 1.0f, 1.0f }));
    EXPECT_EQ (overlay->getCursor (remote), nullptr);
    EXPECT_NE (mainOverlay->getCursor (remote), nullptr);
    EXPECT_EQ (pixelsOf (paintComponent (content), colour, content.getLocalBounds()), 0);
    EXPECT_GT (pixelsOf (paintComponent (*mainOverlay), colour, mainOverlay->getLocalBounds()), 100);
}
