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
