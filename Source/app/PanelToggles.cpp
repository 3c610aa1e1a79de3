/*
 * Keeps each panel's visibility in a map and runs its callbacks when that changes. A toggle goes
 * through permission, state, apply and then relayout, while close skips the first and last.
 */
#include "PanelToggles.h"

void PanelToggles::add (Panel panel, Entry entry)
{
    entries[panel] = std::move (entry);
}

bool PanelToggles::toggle (Panel panel)
{
    const auto it = entries.find (panel);

    if (it == entries.end())
        return false;

    auto& entry = it->second;

    if (entry.mayToggle && ! entry.mayToggle())
        return false;

    // Changed before apply runs, so a callback that asks isVisible gets the new state.
    entry.visible = ! entry.visible;

    // Hiding keeps the old number; reopening takes a new, higher one.
    if (entry.visible)
        entry.openedOrder = ++openings;

    if (entry.apply)
        entry.apply (entry.visible);

    if (entry.relayout && onRelayout)
        onRelayout();

    return true;
}

bool PanelToggles::isVisible (Panel panel) const
{
    const auto it = entries.find (panel);
    return it != entries.end() && it->second.visible;
}

bool PanelToggles::close (Panel panel)
{
    const auto it = entries.find (panel);

    if (it == entries.end() || ! it->second.visible)
        return false;

    it->second.visible = false;

    if (it->second.apply)
        it->second.apply (false);

    return true;
}

int PanelToggles::getOpenedOrder (Panel panel) const
{
    const auto it = entries.find (panel);
    return it != entries.end() ? it->second.openedOrder : 0;
}
