/*
 * Holds activity entries back until the edits made in the same turn are acknowledged. editMade and
 * activity collect into turnEdits and turnEntries and trigger the async update, which has endTurn
 * bundle the two into a Group. editTaken then strikes ids off the groups and posts the entries of
 * a group that has none left, while editNotTaken discards the groups that contain the id.
 */
#include "OwnEditActivity.h"

#include <algorithm>
#include <utility>

OwnEditActivity::OwnEditActivity (Post postEntry)
    : post (std::move (postEntry))
{
}

OwnEditActivity::~OwnEditActivity()
{
    cancelPendingUpdate();
}

void OwnEditActivity::editMade (const juce::String& editId)
{
    if (editId.isEmpty())
        return;

    turnEdits.insert (editId);
    triggerAsyncUpdate();
}

void OwnEditActivity::activity (const juce::String& type, const juce::String& description, bool waits)
{
    if (! waits)
    {
        if (post)
            post (type, description);

        return;
    }

    turnEntries.push_back ({ type, description });
    triggerAsyncUpdate();
}

void OwnEditActivity::handleAsyncUpdate()
{
    endTurn();
}

void OwnEditActivity::endTurn()
{
    // Both collections are emptied before anything is posted, so an edit or entry reported from
    // within post counts towards a new turn.
    auto edits = std::exchange (turnEdits, {});
    auto entries = std::exchange (turnEntries, {});

    if (entries.empty())
        return;

    if (edits.empty())
    {
        // Nothing of the turn went to the server (a local change): there is nothing to wait for.
        for (const auto& entry : entries)
            if (post)
                post (entry.type, entry.description);

        return;
    }

    groups.push_back ({ std::move (edits), std::move (entries) });
}

void OwnEditActivity::editTaken (const juce::String& editId)
{
    // An acknowledgement in the same turn as its edit (a server on this machine) ends the turn first.
    if (turnEdits.count (editId) > 0)
    {
        cancelPendingUpdate();
        endTurn();
    }

    for (auto it = groups.begin(); it != groups.end();)
    {
        // A group waiting for edits a and b outlives the acknowledgement of a and posts its
        // entries when b is taken.
        it->edits.erase (editId);

        if (! it->edits.empty())
        {
            ++it;
            continue;
        }

        const auto entries = std::move (it->entries);
        it = groups.erase (it);

        for (const auto& entry : entries)
            if (post)
                post (entry.type, entry.description);
    }
}

void OwnEditActivity::editNotTaken (const juce::String& editId)
{
    if (turnEdits.count (editId) > 0)
    {
        cancelPendingUpdate();
        endTurn();
    }

    // One refused edit drops the whole group, even when its other edits were already taken.
    groups.erase (std::remove_if (groups.begin(), groups.end(), [&] (const Group& g) { return g.edits.count (editId) > 0; }), groups.end());
}

void OwnEditActivity::projectChanged()
{
    cancelPendingUpdate();
    turnEdits.clear();
    turnEntries.clear();
    groups.clear();
}

int OwnEditActivity::getWaitingCount() const
{
    int count = (int) turnEntries.size();

    for (const auto& g : groups)
        count += (int) g.entries.size();

    return count;
}
