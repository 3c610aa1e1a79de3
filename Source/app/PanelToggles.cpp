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

    entry.visible = ! entry.visible;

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
