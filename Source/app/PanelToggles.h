#pragma once

#include <functional>
#include <map>

/** The workspace's panels that the user shows and hides: one table entry per panel, one toggle for
    all of them. Message thread only. */
class PanelToggles
{
public:
    enum class Panel
    {
        fileBrowser,
        chat,
        collaborators,
        snapshots,
        activityFeed,
        tempoAutomation
    };

    struct Entry
    {
        bool visible = false;

        /** Asked before a toggle; returning false leaves the panel as it is. */
        std::function<bool()> mayToggle;

        /** Brings the panel in line with its new state, before any new layout. */
        std::function<void (bool visible)> apply;

        /** Whether the workspace lays itself out again after the toggle. */
        bool relayout = true;

        /** Larger for a panel opened later; 0 for one open from the start. */
        int openedOrder = 0;
    };

    void add (Panel panel, Entry entry);

    /** Flips the panel; returns whether it was flipped. */
    bool toggle (Panel panel);

    bool isVisible (Panel panel) const;

    /** Hides an open panel without asking it, as when it gives way to panels opened after it, and
        without a new layout (its caller is laying out). Returns whether it was open. */
    bool close (Panel panel);

    /** Larger for a panel opened later; 0 for one open from the start. */
    int getOpenedOrder (Panel panel) const;

    /** Lays the workspace out again; called after toggles of entries that ask for it. */
    std::function<void()> onRelayout;

private:
    std::map<Panel, Entry> entries;
    int openings = 0;
};
