#include "app/PanelToggles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Panel = PanelToggles::Panel;

// Every panel goes through the same toggle: refusal, flip, apply, then a new layout if it asks.
TEST (PanelToggles, OneMechanismForEveryPanel)
{
    struct Case
    {
        Panel panel;
        bool startsVisible;
        bool refuses;
        bool relayout;
    };

    const std::vector<Case> cases {
        { Panel::fileBrowser, true, false, true },
        { Panel::chat, false, true, true },
        { Panel::chat, false, false, true },
        { Panel::collaborators, false, false, true },
        { Panel::snapshots, false, false, true },
        { Panel::activityFeed, false, false, true },
        { Panel::tempoAutomation, false, false, false },
    };

    for (const auto& c : cases)
    {
        PanelToggles toggles;
        std::vector<bool> applied;
        auto relayouts = 0;
        toggles.onRelayout = [&] { ++relayouts; };

        PanelToggles::Entry entry;
        entry.visible = c.startsVisible;
        entry.relayout = c.relayout;
        entry.mayToggle = [&c] { return ! c.refuses; };
        entry.apply = [&] (bool visible) {
            // The new state is in place when the panel is brought in line with it.
            EXPECT_EQ (toggles.isVisible (c.panel), visible);
            applied.push_back (visible);
        };
        toggles.add (c.panel, std::move (entry));

        EXPECT_EQ (toggles.isVisible (c.panel), c.startsVisible);
        EXPECT_EQ (toggles.toggle (c.panel), ! c.refuses);
        EXPECT_EQ (toggles.toggle (c.panel), ! c.refuses);

        if (c.refuses)
        {
            EXPECT_TRUE (applied.empty());
            EXPECT_EQ (relayouts, 0);
            EXPECT_EQ (toggles.isVisible (c.panel), c.startsVisible);
            continue;
        }

        EXPECT_EQ (applied, (std::vector<bool> { ! c.startsVisible, c.startsVisible }));
        EXPECT_EQ (relayouts, c.relayout ? 2 : 0);
        EXPECT_EQ (toggles.isVisible (c.panel), c.startsVisible);
    }
}

TEST (PanelToggles, APanelWithoutAnEntryStaysHidden)
{
    PanelToggles toggles;
    auto relayouts = 0;
    toggles.onRelayout = [&] { ++relayouts; };

    EXPECT_FALSE (toggles.toggle (Panel::chat));
    EXPECT_FALSE (toggles.isVisible (Panel::chat));
    EXPECT_EQ (relayouts, 0);
}
} // namespace

// A panel that gives way to others is closed as its toggle would close it, but without asking it
// and without a new layout (the layout is what closes it); each opening counts up its order.
TEST (PanelToggles, APanelThatGivesWayIsClosedWithoutAskingOrANewLayout)
{
    PanelToggles toggles;
    auto relayouts = 0;
    std::vector<bool> applied;
    toggles.onRelayout = [&] { ++relayouts; };

    PanelToggles::Entry browser;
    browser.visible = true;
    toggles.add (Panel::fileBrowser, std::move (browser));

    PanelToggles::Entry chat;
    chat.visible = true;
    chat.mayToggle = [] { return false; }; // a refusal to toggle does not keep it from giving way
    chat.apply = [&] (bool visible) { applied.push_back (visible); };
    toggles.add (Panel::chat, std::move (chat));

    toggles.add (Panel::snapshots, {});

    EXPECT_EQ (toggles.getOpenedOrder (Panel::fileBrowser), 0);
    EXPECT_TRUE (toggles.toggle (Panel::snapshots));
    EXPECT_EQ (toggles.getOpenedOrder (Panel::snapshots), 1);
    toggles.toggle (Panel::snapshots);
    toggles.toggle (Panel::snapshots);
    EXPECT_EQ (toggles.getOpenedOrder (Panel::snapshots), 2) << "opened again, later";
    relayouts = 0;

    EXPECT_TRUE (toggles.close (Panel::chat));
    EXPECT_FALSE (toggles.isVisible (Panel::chat));
    EXPECT_EQ (applied, std::vector<bool> { false });
    EXPECT_TRUE (toggles.close (Panel::fileBrowser));
    EXPECT_FALSE (toggles.close (Panel::fileBrowser)) << "closed already";
    EXPECT_FALSE (toggles.close (Panel::activityFeed)) << "no such panel";
    EXPECT_EQ (relayouts, 0);
}
