#include "sync/LiveShareHistory.h"

#include <gtest/gtest.h>

namespace
{
juce::var document (const juce::String& content, const juce::String& modified = "t0")
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", content);
    o->setProperty ("modified", modified);
    return juce::var (o);
}

/** An update from the partner as the live share sends it: a stamp, the stamp of the last state of
    this user's it took in (when any), and the document. */
juce::var update (const LiveShareHistory::Stamp& stamp, const juce::var& projectData, const LiveShareHistory::Stamp* base = nullptr)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("senderId", "bob");
    o->setProperty ("stateRevision", stamp.revision);
    o->setProperty ("stateAuthor", stamp.author);
    o->setProperty ("projectData", projectData);

    if (base != nullptr)
    {
        o->setProperty ("baseRevision", base->revision);
        o->setProperty ("baseAuthor", base->author);
    }

    return juce::var (o);
}

juce::String nameOf (const juce::var& d) { return d.isVoid() ? juce::String ("none") : d["name"].toString(); }
} // namespace

// The base of a merge must be the nearest state both members grew from: an older one makes an
// edit the receiver made after it (a delete, say) look like the partner's undoing of it.
TEST (LiveShareHistory, TheBaseIsTheNearestStateBothMembersGrewFrom)
{
    LiveShareHistory history;
    EXPECT_EQ (nameOf (history.findBase (update ({ 1, "bob" }, document ("B1")))), "none") << "nothing exchanged yet";

    // Alice sends A1; Bob, who took A1, answers B1 grown from it.
    const auto a1 = history.stampForSending (document ("A1"), "alice");
    history.recordSent ("bob", a1, document ("A1"));
    const auto b1 = update ({ a1.revision + 1, "bob" }, document ("B1"), &a1);
    EXPECT_EQ (nameOf (history.findBase (b1)), "A1");

    // Alice takes B1 and sends A2 grown from it; an update of Bob's made before he had A2 grows
    // from B1, the later of what both hold.
    history.recordTaken ("bob", b1, true, "alice");
    history.localChange ("alice");
    const auto a2 = history.stampForSending (document ("A2"), "alice");
    history.recordSent ("bob", a2, document ("A2"));
    EXPECT_EQ (nameOf (history.findBase (update ({ 9, "bob" }, document ("B2"), &a1))), "B1");

    // One made after he had A2 grows from A2.
    EXPECT_EQ (nameOf (history.findBase (update ({ 9, "bob" }, document ("B2"), &a2))), "A2");

    // An update older than one taken already is a late copy; an unstamped one is never that.
    EXPECT_TRUE (history.isSuperseded (update ({ 1, "bob" }, document ("B0"))));
    EXPECT_FALSE (history.isSuperseded (update ({ 9, "bob" }, document ("B2"))));

    // Another partner starts from nothing.
    history.recordSent ("carol", a2, document ("A2"));
    EXPECT_EQ (nameOf (history.findBase (update ({ 9, "bob" }, document ("B2"), &a1))), "none");
}

TEST (LiveShareHistory, AStampNamesOneContent)
{
    LiveShareHistory history;

    // Two users' first states never share a stamp.
    const auto first = history.stampForSending (document ("A"), "alice");
    EXPECT_EQ (first.author, "alice");

    // The same content sent again (its writing time aside) keeps its stamp; other content, even
    // from an edit of a collaborator's applied here, gets a new one.
    EXPECT_EQ (history.stampForSending (document ("A", "t1"), "alice"), first);
    const auto second = history.stampForSending (document ("A+event"), "alice");
    EXPECT_TRUE (second.isNewerThan (first));

    // Taking a newer state adopts its stamp; keeping this state against one moves past it.
    history.recordTaken ("bob", update ({ 7, "bob" }, document ("B")), true, "alice");
    EXPECT_EQ (history.getStamp(), (LiveShareHistory::Stamp { 7, "bob" }));
    history.recordTaken ("bob", update ({ 9, "bob" }, document ("B9")), false, "alice");
    EXPECT_EQ (history.getStamp(), (LiveShareHistory::Stamp { 10, "alice" }));

    // A merge is newer than both sides.
    history.recordMerged ("bob", update ({ 12, "bob" }, document ("B12")), document ("M"), "alice");
    EXPECT_EQ (history.getStamp(), (LiveShareHistory::Stamp { 13, "alice" }));
    EXPECT_EQ (history.stampForSending (document ("M"), "alice"), history.getStamp());

    EXPECT_TRUE (LiveShareHistory::sameProject (document ("X", "t1"), document ("X", "t2")));
    EXPECT_FALSE (LiveShareHistory::sameProject (document ("X"), document ("Y")));
}
