/*
 * Feeds EditOrder::lostInState a list of edits still on their way and a predicate naming the clips
 * a loaded state holds, then compares the notice it returns. Each row stands alone, since the call
 * gets all its input through its arguments. An empty notice means there is nothing to tell the
 * user.
 */
#include "collab/EditOrder.h"
#include "core/Json.h"

#include <gtest/gtest.h>

namespace
{
using Edit = std::pair<juce::String, juce::var>;

// The notice quotes the pattern's name while the state is asked by clip id, so a row gives both.
Edit clipEdit (const juce::String& action, const juce::String& clipId, const juce::String& pattern)
{
    return { "playlistSync", lumivard::json::makeObject ({ { "action", action }, { "items", lumivard::json::makeObject ({ { "clipId", clipId }, { "patternName", pattern } }) } }) };
}
} // namespace

// The notice for own edits on their way that a loaded state leaves with nothing to change: a
// collaborator's delete that came folded into the state, not on its own.
TEST (EditOrder, OwnClipEditsOfClipsALoadedStateLacksAreToldOnce)
{
    // Of the ids in the rows, only "kept" is in the state.
    const juce::StringArray stateHolds { "kept" };
    // Carries no clip id. Put between two lost clips, it shows that an unrelated edit is passed
    // over and not counted.
    const auto tempo = Edit { "tempoChange", lumivard::json::makeObject ({ { "bpm", 140 } }) };

    struct Case
    {
        const char* what;
        // Order matters: an add before the update, or a delete after it, leaves no notice.
        std::vector<Edit> onTheirWay;
        juce::String notice;
    };

    const Case cases[] = {
        { "a move of a clip the state lacks", { clipEdit ("update", "gone", "Bass") }, "A collaborator deleted clip 'Bass', replacing your edit of it" },
        { "a move of a clip the state holds", { clipEdit ("update", "kept", "Keys") }, {} },
        { "two edits of one lost clip", { clipEdit ("update", "gone", "Bass"), clipEdit ("update", "gone", "Bass") }, "A collaborator deleted clip 'Bass', replacing your edit of it" },
        { "edits of two lost clips", { clipEdit ("update", "gone", "Bass"), tempo, clipEdit ("update", "gone-2", "Lead") }, "A collaborator deleted clip 'Bass' and 1 more, replacing your edits of them" },
        { "a clip this member adds on the way (the add brings it)", { clipEdit ("add", "new", "Bass"), clipEdit ("update", "new", "Bass") }, {} },
        { "a clip this member deletes itself after the move", { clipEdit ("update", "gone", "Bass"), clipEdit ("delete", "gone", "Bass") }, {} },
        { "edits that are not of clips", { tempo, { "patternSync", lumivard::json::makeObject ({ { "action", "rename" }, { "patternId", "p" }, { "name", "X" } }) } }, {} },
        { "nothing on the way", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EditOrder::lostInState (c.onTheirWay, [&] (const juce::String& clipId) { return stateHolds.contains (clipId); }), c.notice) << c.what;
}
