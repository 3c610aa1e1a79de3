/*
 * Exercises the three-way merge that joins two members' edits of one shared project. Small Doc
 * values are edited per case, turned into JSON-like documents by toVar, and merged against a
 * common base, once from each member's side, so that both calls can be compared. A sorted text
 * summary then shows which edits survived. Later tests cover oversized and malformed input, and
 * repeated crossing merges where each side receives the other's document with its number types
 * changed.
 */
#include "collab/LiveShareMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using Stamp = LiveShareMerge::Stamp;

// Built by brace lists, so the field order matters: { 5, 6.0, "Drums" } is track 5, bar 6, pattern
// Drums, one bar long, and a fourth value such as 3.0 replaces the length.
struct Clip
{
    int track;
    double start;
    juce::String pattern;
    double length = 1.0;
};

/** A project document in the form the workspace writes it, reduced to what a case needs. */
struct Doc
{
    std::vector<Clip> clips;
    juce::StringArray markers;                     // marker names, each at its own bar
    std::map<juce::String, juce::String> patterns; // name -> its notes' version
    double tempo = 120.0;
    // Kept as JSON text and parsed in toVar, so a case can write events literally; it must stay
    // valid JSON, and "[]" means no events.
    juce::String tempoEvents = "[]";
    std::map<juce::String, double> volumes; // track -> volume
    juce::String extra;                     // JSON of a member this merge does not know, if any
    juce::String modified = "2026-01-01T00:00:00";

    // Builds a fresh object tree on each call. Vars share the objects they hold, so a test may
    // alter the nested objects of one result without touching the document that another call
    // returns.
    juce::var toVar() const
    {
        juce::Array<juce::var> notes, markerList, patternList;

        for (const auto& c : clips)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("track", c.track);
            o->setProperty ("startBar", c.start);
            o->setProperty ("lengthBars", c.length);
            o->setProperty ("noteNumber", 60);
            o->setProperty ("velocity", 100);
            o->setProperty ("patternName", c.pattern);
            o->setProperty ("isAudioPattern", false);
            notes.add (juce::var (o));
        }

        for (int i = 0; i < markers.size(); ++i)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", markers[i]);
            // The position comes from the index and the name's length: "Intro" first is at 5.0,
            // "Verse" second at 4 + 5 = 9.0. The same name at another index therefore gets another
            // position, so cases append markers when the earlier ones must stay unchanged. The
            // value is a whole double, which is the kind that relayed turns into an integer.
            o->setProperty ("position", (double) (i * 4 + markers[i].length()));
            o->setProperty ("isRegion", false);
            markerList.add (juce::var (o));
        }

        for (const auto& [name, version] : patterns)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", name);
            // The version becomes the uuid of the pattern's single note, so changing "b1" to "b2"
            // replaces that note instead of editing it.
            o->setProperty ("notes", juce::JSON::parse ("[{\"uuid\":\"" + version + "\",\"note\":60}]"));
            patternList.add (juce::var (o));
        }

        auto* settings = new juce::DynamicObject();

        // Settings are keyed by track, so a volume set for "3" on one side and for "7" on the
        // other are separate members that can both survive a merge.
        for (const auto& [track, volume] : volumes)
            settings->setProperty (track, juce::JSON::parse ("{\"volume\":" + juce::String (volume) + ",\"pan\":0.0}"));

        auto* playlist = new juce::DynamicObject();
        playlist->setProperty ("notes", notes);
        playlist->setProperty ("loopEndTime", 16.0);
        playlist->setProperty ("trackSettings", juce::var (settings));

        auto* patternSection = new juce::DynamicObject();
        patternSection->setProperty ("patterns", patternList);
        patternSection->setProperty ("projectName", "Song");

        auto* markerSection = new juce::DynamicObject();
        markerSection->setProperty ("markers", markerList);

        auto* tempoMap = new juce::DynamicObject();
        tempoMap->setProperty ("sampleRate", 44100.0);
        tempoMap->setProperty ("defaultTempo", tempo);
        tempoMap->setProperty ("tempoEvents", juce::JSON::parse (tempoEvents));

        auto* document = new juce::DynamicObject();
        document->setProperty ("version", "1.0");
        document->setProperty ("name", "Song");
        document->setProperty ("modified", modified);
        document->setProperty ("patterns", juce::var (patternSection));
        document->setProperty ("playlist", juce::var (playlist));
        document->setProperty ("markers", juce::var (markerSection));
        document->setProperty ("tempoMap", juce::var (tempoMap));

        // The section is left out altogether when there is no extra text, so a case that sets it
        // on one side adds a member which the base and the other side lack.
        if (extra.isNotEmpty())
            document->setProperty ("futureSection", juce::JSON::parse (extra));

        return juce::var (document);
    }
};

// Tempo, tempo events, volumes and the modified time keep their defaults, so documents made here
// differ just in the three lists passed in.
Doc makeDoc (std::vector<Clip> clips, juce::StringArray markers = {}, std::map<juce::String, juce::String> patterns = {})
{
    Doc d;
    d.clips = std::move (clips);
    d.markers = std::move (markers);
    d.patterns = std::move (patterns);
    return d;
}

/** What a member sees of a document, order aside: clips, markers, patterns, tempo, the rest. */
juce::String summary (const juce::var& document)
{
    // Reads the lists without checking them: the playlist notes, markers and patterns must be
    // arrays and trackSettings an object. Callers therefore assert that the merge returned an
    // object first.
    juce::StringArray clips, markers, patterns, volumes;

    // The start is printed with three decimals, so 2.004 stays distinct from 2.000 and a case can
    // tell which side's start was kept.
    for (const auto& c : *document["playlist"]["notes"].getArray())
        clips.add (c["track"].toString() + "@" + juce::String ((double) c["startBar"], 3) + "+" + juce::String ((double) c["lengthBars"], 1) + ":" + c["patternName"].toString());

    for (const auto& m : *document["markers"]["markers"].getArray())
        markers.add (m["name"].toString());

    // A pattern is shown by its name and the uuid of its first note, which is where toVar puts the
    // version: "Bass=b2".
    for (const auto& p : *document["patterns"]["patterns"].getArray())
        patterns.add (p["name"].toString() + "=" + p["notes"][0]["uuid"].toString());

    for (const auto& member : document["playlist"]["trackSettings"].getDynamicObject()->getProperties())
        volumes.add (member.name.toString() + "=" + member.value["volume"].toString());

    // Sorting makes the text independent of list order, so expected strings can be written in one
    // fixed order. Whether both machines also agree on the order is checked separately, on the
    // full JSON.
    for (auto* list : { &clips, &markers, &patterns, &volumes })
        list->sort (false);

    return "clips " + clips.joinIntoString (",") + " | markers " + markers.joinIntoString (",") + " | patterns " + patterns.joinIntoString (",")
           + " | tempo " + document["tempoMap"]["defaultTempo"].toString() + " " + juce::JSON::toString (document["tempoMap"]["tempoEvents"], true)
           + " | volumes " + volumes.joinIntoString (",") + " | future " + juce::JSON::toString (document["futureSection"], true);
}

// The base documents below hold c1, or c1 and c2; c3 and c4 serve as clips that a side adds. All
// four have different tracks, starts and patterns, so none can be taken for a moved copy of
// another.
const Clip c1 { 1, 1.0, "Bass" }, c2 { 2, 2.0, "Drums" }, c3 { 3, 3.0, "Keys" }, c4 { 4, 4.0, "Lead" };
} // namespace

// Fault: when both members edited inside one update window, the older copy's edit was dropped on
// both machines. The merge keeps both, and gives the same document whichever side calls it.
TEST (LiveShareMerge, KeepsBothSidesEditsTheSameWayInEitherOrder)
{
    const auto base = makeDoc ({ c1, c2 }, { "Intro" }, { { "Bass", "b1" }, { "Drums", "d1" } });
    const Stamp alice { 5, "alice" }, bob { 5, "bob" }; // bob's is the newer stamp: same revision, later id

    // Both functions start from the same base: local is Alice's edit, remote is Bob's. The
    // expected text is a fragment of the summary, so each case names just the section it is about.
    struct Case
    {
        const char* name;
        std::function<void (Doc&)> local, remote;
        juce::String expected;
    };

    // The inner lambda copies the list because it is stored in a case and runs after this call has
    // returned.
    const auto clips = [] (std::vector<Clip> list) { return [list] (Doc& d) { d.clips = list; }; };
    const auto none = [] (Doc&) {};

    // Worked example, the move: the base has c1 and c2, Alice's list has c1 and Drums at track 5,
    // bar 6, and Bob's has c1, c2 and c3. Alice's list lacks c2, so it is deleted; her new place
    // and Bob's c3 are both additions, giving three clips. When both sides change one single
    // value, as with tempo 130 against 140, Bob's wins because his stamp is newer.
    const Case cases[] = {
        { "add / add", clips ({ c1, c2, c3 }), clips ({ c1, c2, c4 }), "clips 1@1.000+1.0:Bass,2@2.000+1.0:Drums,3@3.000+1.0:Keys,4@4.000+1.0:Lead" },
        { "the same add on both sides is one clip", clips ({ c1, c2, c3 }), clips ({ c3, c1, c2 }), "clips 1@1.000+1.0:Bass,2@2.000+1.0:Drums,3@3.000+1.0:Keys" },
        { "add / delete of different clips", clips ({ c1, c2, c3 }), clips ({ c1 }), "clips 1@1.000+1.0:Bass,3@3.000+1.0:Keys" },
        { "delete / delete of the same clip", clips ({ c1 }), clips ({ c1 }), "clips 1@1.000+1.0:Bass" },
        { "delete / an untouched clip list", clips ({ c2 }), [] (Doc& d) { d.markers.add ("Verse"); }, "clips 2@2.000+1.0:Drums" },
        { "move (delete and add) / an add", clips ({ c1, { 5, 6.0, "Drums" } }), clips ({ c1, c2, c3 }), "clips 1@1.000+1.0:Bass,3@3.000+1.0:Keys,5@6.000+1.0:Drums" },
        { "a resize is a move of the clip's end", clips ({ c1, { 2, 2.0, "Drums", 3.0 } }), clips ({ c1, c2, c4 }), "clips 1@1.000+1.0:Bass,2@2.000+3.0:Drums,4@4.000+1.0:Lead" },
        { "both moved the same clip: both places survive", clips ({ c1, { 6, 2.0, "Drums" } }), clips ({ c1, { 7, 2.0, "Drums" } }),
          "clips 1@1.000+1.0:Bass,6@2.000+1.0:Drums,7@2.000+1.0:Drums" },
        { "a start within 0.01 bar is the same place", clips ({ c1, c2, c3 }), clips ({ c1, { 2, 2.004, "Drums" } }),
          "clips 1@1.000+1.0:Bass,2@2.004+1.0:Drums,3@3.000+1.0:Keys" },
        { "markers by value", [] (Doc& d) { d.markers = { "Intro", "Verse" }; }, [] (Doc& d) { d.markers = { "Chorus" }; }, "markers Chorus,Verse" },
        { "a pattern changed on one side", [] (Doc& d) { d.patterns["Bass"] = "b2"; }, [] (Doc& d) { d.patterns["Keys"] = "k1"; },
          "patterns Bass=b2,Drums=d1,Keys=k1" },
        { "a pattern changed on both sides: the newer stamp's", [] (Doc& d) { d.patterns["Bass"] = "b-alice"; },
          [] (Doc& d) { d.patterns["Bass"] = "b-bob"; d.patterns["Drums"] = "d2"; }, "patterns Bass=b-bob,Drums=d2" },
        { "a changed pattern outlives a delete", [] (Doc& d) { d.patterns.erase ("Drums"); d.clips = { c1 }; },
          [] (Doc& d) { d.patterns["Drums"] = "d2"; }, "patterns Bass=b1,Drums=d2" },
        { "both changed the tempo: the newer stamp's", [] (Doc& d) { d.tempo = 130.0; }, [] (Doc& d) { d.tempo = 140.0; d.markers.add ("Verse"); },
          "tempo 140.0 []" },
        { "tempo on one side, a tempo event on the other", [] (Doc& d) { d.tempo = 90.0; d.clips = { c1 }; },
          [] (Doc& d) { d.tempoEvents = R"([{"timeTicks":0,"bpm":100.0}])"; }, R"(tempo 90.0 [{"timeTicks": 0, "bpm": 100.0}])" },
        { "track settings by track", [] (Doc& d) { d.volumes["3"] = 0.5; }, [] (Doc& d) { d.volumes["7"] = 0.25; }, "volumes 3=0.5,7=0.25" },
        { "a member this merge does not know is kept", [] (Doc& d) { d.clips = { c1 }; }, [] (Doc& d) { d.extra = R"({"lanes":[1,2]})"; },
          R"(future {"lanes": [1, 2]})" },
        { "only stamps and the writing time differ", [] (Doc& d) { d.modified = "2026-01-02T00:00:00"; }, none, "clips 1@1.000+1.0:Bass,2@2.000+1.0:Drums" },
    };

    for (const auto& c : cases)
    {
        Doc local = base, remote = base;
        c.local (local);
        c.remote (remote);

        // Each machine passes its own document as the local one, so the second call swaps both the
        // documents and their stamps. Swapping one without the other would attach an edit to the
        // wrong author.
        const auto onAlices = LiveShareMerge::merge (base.toVar(), local.toVar(), alice, remote.toVar(), bob);
        const auto onBobs = LiveShareMerge::merge (base.toVar(), remote.toVar(), bob, local.toVar(), alice);

        ASSERT_TRUE (onAlices.isObject()) << c.name;
        // Compares the whole text, including list and member order, which is stricter than the
        // sorted summary. A merge that kept the right items in an order depending on the caller
        // would fail here.
        EXPECT_EQ (juce::JSON::toString (onAlices), juce::JSON::toString (onBobs)) << c.name << ": not the same on both machines";
        EXPECT_TRUE (summary (onAlices).contains (c.expected)) << c.name << "\n"
                                                               << summary (onAlices);
    }
}

// Both sides change the tempo from the base's 120, so exactly one value can win and it shows which
// stamp ranked higher. Revision 6 from alice beats 5 from bob, giving 130; at equal revisions the
// later author id wins, so bob's value stands whichever side he is on.
TEST (LiveShareMerge, TheRevisionOutranksTheAuthorAndTheResultIsTheSameInBothOrders)
{
    Doc base, local, remote;
    local.tempo = 130.0;
    remote.tempo = 140.0;

    struct Case
    {
        Stamp localStamp, remoteStamp;
        double tempo;
    };
    const Case cases[] = {
        { { 6, "alice" }, { 5, "bob" }, 130.0 },
        { { 5, "alice" }, { 5, "bob" }, 140.0 },
        { { 5, "bob" }, { 5, "alice" }, 130.0 },
        { { 5, "bob" }, { 5, "bob" }, 140.0 }, // equal stamps: ordered by the documents, still symmetric
    };

    for (const auto& c : cases)
    {
        const auto forward = LiveShareMerge::merge (base.toVar(), local.toVar(), c.localStamp, remote.toVar(), c.remoteStamp);
        const auto backward = LiveShareMerge::merge (base.toVar(), remote.toVar(), c.remoteStamp, local.toVar(), c.localStamp);
        EXPECT_EQ (juce::JSON::toString (forward), juce::JSON::toString (backward));

        // With equal stamps neither side is newer, so only the agreement of both orders is
        // required and the last row's tempo is not compared.
        if (c.localStamp != c.remoteStamp)
        {
            EXPECT_EQ ((double) forward["tempoMap"]["defaultTempo"], c.tempo) << c.localStamp.revision << c.localStamp.author;
        }
    }
}

// Covers input a peer could send that the workspace would not write: a list over the limit,
// entries of the wrong type, and a document that is no object. Each must give a defined result
// instead of a throw.
TEST (LiveShareMerge, HostileDocumentsAreBoundedNotTrusted)
{
    auto base = makeDoc ({ c1 });
    Doc local = base;
    local.clips.push_back (c2);

    // More clips than a list may hold: no merge, the caller keeps to the newest state.
    juce::Array<juce::var> many;
    const auto clip = makeDoc ({ c3 }).toVar()["playlist"]["notes"][0];

    // The inclusive bound adds maxItemsPerList + 1 clips, one more than the limit, which is the
    // smallest list that must be refused.
    for (int i = 0; i <= LiveShareMerge::maxItemsPerList; ++i)
        many.add (clip);

    auto hostile = base.toVar();
    // The nested object is shared with the var that holds it, so setting the property here changes
    // hostile itself.
    hostile["playlist"].getDynamicObject()->setProperty ("notes", many);
    EXPECT_TRUE (LiveShareMerge::merge (base.toVar(), local.toVar(), { 1, "a" }, hostile, { 1, "b" }).isVoid());

    // Lists that are not lists, clips that are not objects, numbers that are not finite: merged
    // as values, without a throw.
    auto odd = base.toVar();
    // This list replaces the peer's whole clip list, so it also lacks c1 and reads as a deletion
    // of it. This side left c1 alone and added c2, hence 3 + 1 = 4 entries after the merge.
    odd["playlist"].getDynamicObject()->setProperty ("notes", juce::JSON::parse (R"([1, "x", {"track":"NaN","startBar":1e400}])"));
    // This side's markers equal the base's, so the peer's text is the one change and must come
    // through as it is.
    odd["markers"].getDynamicObject()->setProperty ("markers", "not a list");
    const auto merged = LiveShareMerge::merge (base.toVar(), local.toVar(), { 1, "a" }, odd, { 1, "b" });
    ASSERT_TRUE (merged.isObject());
    EXPECT_EQ (merged["playlist"]["notes"].size(), 4) << "the peer's three entries and this side's added clip";
    EXPECT_EQ (merged["markers"]["markers"], juce::var ("not a list"));

    // Revision 2 is above 1, so the text is the newer side and is returned whole, without this
    // side's added clip.
    EXPECT_EQ (LiveShareMerge::merge (base.toVar(), local.toVar(), { 1, "a" }, juce::var ("text"), { 2, "b" }), juce::var ("text"))
        << "a document that is not an object is no merge: the newer side stands";
}

namespace
{
/** A document as the partner receives it: the relay writes whole floating numbers (8.0) as
    integers (8). */
juce::var relayed (const juce::var& value)
{
    // Walks arrays and objects recursively and builds new ones, so the sender's document is left
    // unchanged.
    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> copy;

        for (const auto& item : *array)
            copy.add (relayed (item));

        return copy;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto copy = std::make_unique<juce::DynamicObject>();

        for (const auto& member : object->getProperties())
            copy->setProperty (member.name, relayed (member.value));

        return juce::var (copy.release());
    }

    // 8.0 becomes 8, while 2.004 stays a double. The cast needs whole values that fit an int; the
    // largest in these documents is the sample rate, 44100.0.
    if (value.isDouble() && (double) value == std::floor ((double) value))
        return (int) (double) value;

    return value;
}

// Counts raw entries, so a duplicate shows up as a higher number; a var that is not an array has
// size 0.
int countOf (const juce::var& document, const char* section, const char* list) { return document[section][list].size(); }
} // namespace

// Fault: two members whose updates crossed each merged the other's relayed copy into their own.
// The same marker then read as two markers (8.0 on one side, 8 on the other), so each round of
// crossing merges added a copy on both machines and the updates never stopped. Crossing merges
// must settle on one document, with every edit of both members in it once.
TEST (LiveShareMerge, CrossingMergesOfRelayedCopiesSettleWithoutGrowing)
{
    const auto base = makeDoc ({ c1, c2 });
    Doc aliceEdit = base, bobEdit = base;
    aliceEdit.clips.push_back (c3);
    // Bob moves Drums from track 2, bar 2 to track 5, bar 6, while Alice's copy still has it at
    // the old place. The old clip must go and the new one must appear once.
    bobEdit.clips = { c1, { 5, 6.0, "Drums" } };
    bobEdit.markers.add ("Bridge");
    bobEdit.tempo = 140.0;

    // The rounds below stop on this same comparison, so it has to ignore the difference between
    // 8.0 and 8; otherwise two agreeing machines would never count as settled.
    EXPECT_TRUE (LiveShareHistory::sameProject (bobEdit.toVar(), relayed (bobEdit.toVar()))) << "a relayed copy is the same project";

    Stamp aliceStamp { 7, "alice" }, bobStamp { 4, "bob" };
    auto alice = aliceEdit.toVar(), bob = bobEdit.toVar();
    // Alice's base is in relayed form and Bob's is not, so from the first merge on, her own
    // document holds doubles where her base holds integers. That must not read as an edit.
    auto aliceBase = relayed (base.toVar()), bobBase = base.toVar();
    // Ends at "tempo 140" without a fraction, so as a prefix it matches both 140 and 140.0. The
    // empty pattern list leaves the two spaces.
    const juce::String expected = "clips 1@1.000+1.0:Bass,3@3.000+1.0:Keys,5@6.000+1.0:Drums | markers Bridge | patterns  | tempo 140";

    // Each round both send, and each merges the other's update against the state it took last.
    for (int round = 0; round < 4 && ! LiveShareHistory::sameProject (alice, bob); ++round)
    {
        // Both copies are taken before either merge, so each side merges what the other had before
        // hearing of this round's update.
        const auto fromAlice = relayed (alice), fromBob = relayed (bob);
        const auto mergedOnAlices = LiveShareMerge::merge (aliceBase, alice, aliceStamp, fromBob, bobStamp);
        const auto mergedOnBobs = LiveShareMerge::merge (bobBase, bob, bobStamp, fromAlice, aliceStamp);
        ASSERT_TRUE (mergedOnAlices.isObject() && mergedOnBobs.isObject());

        // The copy just received becomes the base for the next round, so the next merge counts as
        // edits just what changed since then.
        aliceBase = fromBob;
        bobBase = fromAlice;
        // Both sides move to one shared revision above the higher of the two: 7 and 4 give 8. In
        // round 0 Alice's stamp is the newer; from then on the revisions tie and Bob's id ranks
        // later, so the result is tested under both rankings.
        const auto next = juce::jmax (aliceStamp.revision, bobStamp.revision) + 1;
        aliceStamp = { next, "alice" };
        bobStamp = { next, "bob" };
        alice = mergedOnAlices;
        bob = mergedOnBobs;

        for (const auto& merged : { alice, bob })
        {
            // The one marker is Bob's Bridge. Treating its position 6.0 and the relayed 6 as
            // different would leave two here.
            EXPECT_EQ (countOf (merged, "markers", "markers"), 1) << "round " << round << "\n"
                                                                  << summary (merged);
            // Three clips: Bass, Alice's Keys and the moved Drums.
            EXPECT_EQ (countOf (merged, "playlist", "notes"), 3) << "round " << round << "\n"
                                                                 << summary (merged);
            EXPECT_TRUE (summary (merged).startsWith (expected)) << "round " << round << "\n"
                                                                 << summary (merged);
        }
    }

    // The loop also ends after four rounds without agreement, so this check is what fails when the
    // two sides never settle.
    EXPECT_TRUE (LiveShareHistory::sameProject (alice, bob)) << summary (alice) << "\n---\n"
                                                             << summary (bob);
}
