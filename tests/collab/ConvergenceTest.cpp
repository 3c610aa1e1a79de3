#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "support/BackendWorkspaceTest.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int numClients = 3;
constexpr int editsPerClient = 100;
constexpr int tracksPerClient = 10;
constexpr int maxPauseMs = 15;

/** Seeds that once failed stay here, so the fault they found stays found. */
const juce::int64 fixtureSeeds[] = { 20261216 };

/** Drives one collaborator's random edits: only its own tracks, markers and lanes, so that no two
    members edit the same thing. */
struct RandomEditor
{
    RandomEditor (Collaborator& collaborator, int clientSlot, juce::Random& r)
        : c (collaborator), slot (clientSlot), random (r)
    {
    }

    Collaborator& c;
    int slot;
    juce::Random& random;
    int markerCount = 0;
    juce::String lane;

    int ownTrack() const { return slot * tracksPerClient + random.nextInt (tracksPerClient); }
    float freeBar() const { return (float) random.nextInt (64) * 0.5f; }

    juce::Array<PlaylistNoteComponent*> ownClips() const
    {
        juce::Array<PlaylistNoteComponent*> own;

        for (auto* clip : c.grid().clips)
            if (clip->track / tracksPerClient == slot)
                own.add (clip);

        return own;
    }

    bool isFree (int track, float bar, const juce::String& name) const { return c.findClip (track, bar, name) == nullptr; }

    void edit()
    {
        const auto own = ownClips();
        const auto choice = random.nextInt (100);
        const auto name = "P" + juce::String (slot);

        if (own.isEmpty() || choice < 30)
        {
            const auto track = ownTrack();
            const auto bar = freeBar();

            if (isFree (track, bar, name))
                c.addClip (track, bar, name);
        }
        else if (choice < 50)
        {
            const auto track = ownTrack();
            const auto bar = freeBar();

            if (isFree (track, bar, name))
                c.moveClip (own[random.nextInt (own.size())], track, bar);
        }
        else if (choice < 60)
        {
            c.resizeClip (own[random.nextInt (own.size())], 1 + random.nextInt (3));
        }
        else if (choice < 70)
        {
            c.deleteClip (own[random.nextInt (own.size())]);
        }
        else if (choice < 76)
        {
            auto* history = c->getUndoRedoManager();
            const auto id = c.user.userId;

            if (random.nextBool() ? history->canUndo (id) : ! history->canRedo (id))
                history->undo (id);
            else
                history->redo (id);
        }
        else if (choice < 88)
        {
            editMarker();
        }
        else if (choice < 96 || slot != 0)
        {
            editAutomation();
        }
        else if (random.nextBool())
        {
            // One member changes the tempo and the tempo map: a whole map replaces the others'.
            c->getTopBar()->setTempo (60 + random.nextInt (120), true);
        }
        else
        {
            c->getTempoMap()->addTempoEvent ({ (juce::int64) random.nextInt (64) * 3840, 60.0 + random.nextInt (120), random.nextBool() });
            c->tempoAutomationChanged();
        }
    }

    void editMarker()
    {
        auto* markers = c->getTrackMarkerManager();
        juce::Array<int> own;

        for (int i = 0; i < markers->getNumMarkers(); ++i)
            if (markers->getMarker (i)->name.startsWith ("M" + juce::String (slot) + "-"))
                own.add (i);

        const auto choice = random.nextInt (3);

        if (own.isEmpty() || choice == 0)
        {
            const auto index = markers->addMarker ("M" + juce::String (slot) + "-" + juce::String (markerCount++), random.nextInt (200) * 0.25, juce::Colours::orange);
            c->broadcastMarkerAdded (index, *markers->getMarker (index));
        }
        else if (choice == 1)
        {
            const auto index = own[random.nextInt (own.size())];
            const auto previous = *markers->getMarker (index);
            auto moved = previous;
            moved.position = random.nextInt (200) * 0.25;
            const auto now = markers->updateMarker (index, moved); // the marker takes its new place in the order
            c->broadcastMarkerUpdated (index, *markers->getMarker (now), previous);
        }
        else
        {
            const auto index = own[random.nextInt (own.size())];
            const auto previous = *markers->getMarker (index);
            markers->removeMarker (index);
            c->broadcastMarkerDeleted (index, previous);
        }
    }

    void editAutomation()
    {
        auto* automation = c->getAutomationManager();

        if (lane.isEmpty() || automation->getLane (lane) == nullptr)
        {
            lane = automation->createLaneForTrack ("track_" + juce::String (slot), lumivard::automation::AutomationTargetType::TrackVolume, "Volume");
            return;
        }

        automation->addPointToLane (lane, (juce::int64) random.nextInt (1000) * 480, random.nextFloat(), lumivard::automation::CurveShape::Linear);
    }
};

class ConvergenceBase : public BackendWorkspaceTest
{
protected:
};

class ConvergenceTest : public ConvergenceBase,
                        public ::testing::WithParamInterface<juce::int64>
{
};

bool allEqual (const std::vector<std::unique_ptr<Collaborator>>& clients)
{
    for (auto& c : clients)
        if (c->everything() != clients.front()->everything())
            return false;

    return true;
}

/** What differs between the members, part by part: for the message of a wait that timed out. */
juce::String differences (const std::vector<std::unique_ptr<Collaborator>>& clients)
{
    using Part = juce::String (Collaborator::*)() const;
    const std::pair<const char*, Part> parts[] = { { "playlist", &Collaborator::playlist },
                                                   { "markers", &Collaborator::markers },
                                                   { "tempo map", &Collaborator::tempoMap },
                                                   { "automation", &Collaborator::automation } };
    juce::String report;
    const auto& first = *clients.front();

    for (size_t i = 1; i < clients.size(); ++i)
        for (const auto& [name, part] : parts)
            if (const auto mine = (first.*part)(), theirs = ((*clients[i]).*part)(); mine != theirs)
                report << "\nclient " << (int) i << " differs from client 0 in the " << name << ":\n  client 0: " << mine << "\n  client " << (int) i
                       << ": " << theirs;

    return report;
}
} // namespace

/** Three members edit at random, apart from each other, with pauses and one forced disconnect each;
    at the end every member's playlist, markers, tempo map and automation are equal. */
static void runConvergence (juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<std::unique_ptr<Collaborator>> clients;

    for (int i = 0; i < numClients; ++i)
        clients.push_back (std::make_unique<Collaborator> ("conv" + juce::String (i)));

    openSharedProject ({ clients[0].get(), clients[1].get(), clients[2].get() });
    ASSERT_TRUE (waitUntilInRoomTogether ({ clients[0].get(), clients[1].get(), clients[2].get() }));

    std::vector<RandomEditor> editors;

    for (int i = 0; i < numClients; ++i)
        editors.emplace_back (*clients[(size_t) i], i, random);

    // Each client is cut off by the server once, at a random point of the run.
    std::vector<int> disconnectAt;

    for (int i = 0; i < numClients; ++i)
        disconnectAt.push_back (random.nextInt (editsPerClient * numClients));

    for (int step = 0; step < editsPerClient * numClients; ++step)
    {
        for (int i = 0; i < numClients; ++i)
        {
            if (disconnectAt[(size_t) i] != step)
                continue;

            // Quiet first: events in flight to a socket that is cut are lost by design.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return allEqual (clients); }, collabWaitMs)) << "seed " << seed << " step " << step << differences (clients);
            auto& client = *clients[(size_t) i];
            int status = 0;
            backendCall ("POST", "/test/sync/disconnect", client.user.token, {}, &status);
            ASSERT_EQ (status, 200);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! client.socket().isShareSocketConnected(); }, collabWaitMs));
            ASSERT_TRUE (runMessageLoopUntil ([&] { return client.socket().isShareSocketConnected(); }, collabWaitMs));

            for (auto& c : clients)
                (*c)->getMultiCursorComponent()->clearAllCursors();

            ASSERT_TRUE (waitUntilInRoomTogether ({ clients[0].get(), clients[1].get(), clients[2].get() }));
        }

        editors[(size_t) (step % numClients)].edit();
        pumpMessages (random.nextInt (maxPauseMs));
    }

    const auto converged = runMessageLoopUntil ([&] { return allEqual (clients); }, collabWaitMs);

    for (size_t i = 1; i < clients.size(); ++i)
        EXPECT_EQ (clients[i]->everything(), clients[0]->everything()) << "seed " << seed << ", client " << i;

    ASSERT_TRUE (converged) << "seed " << seed << differences (clients);
    EXPECT_FALSE (clients[0]->playlist().isEmpty());
}

TEST_P (ConvergenceTest, ThreeClientsEditingApartEndEqual)
{
    runConvergence (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Seeds, ConvergenceTest, ::testing::ValuesIn (fixtureSeeds));

// Another seed to try: LUMIVARD_CONVERGENCE_SEED=<n> ctest -R Convergence (a failing one goes into
// fixtureSeeds).
TEST_F (ConvergenceBase, ASeedFromTheEnvironment)
{
    const auto seed = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_CONVERGENCE_SEED", {});

    if (seed.isEmpty())
        GTEST_SKIP() << "LUMIVARD_CONVERGENCE_SEED is not set";

    runConvergence (seed.getLargeIntValue());
}

/** Members who add markers at once, each before it hears the others' adds, end with the same
    markers: seed 20261216 did so in steps 3 to 5. Fault: each list kept the order its member heard
    of the adds, so the members' saved files differed; every list now has the same order. */
TEST_F (ConvergenceBase, MarkersAddedAtOnceEndEqual)
{
    std::vector<std::unique_ptr<Collaborator>> clients;

    for (int i = 0; i < numClients; ++i)
        clients.push_back (std::make_unique<Collaborator> ("convm" + juce::String (i)));

    openSharedProject ({ clients[0].get(), clients[1].get(), clients[2].get() });
    ASSERT_TRUE (waitUntilInRoomTogether ({ clients[0].get(), clients[1].get(), clients[2].get() }));

    // No message is handled between the adds: every member adds its marker before it hears the others'.
    for (int i = 0; i < numClients; ++i)
    {
        auto& member = *clients[(size_t) i];
        auto* markers = member->getTrackMarkerManager();
        const auto index = markers->addMarker ("M" + juce::String (i) + "-0", 4.0 * (numClients - i), juce::Colours::orange);
        member->broadcastMarkerAdded (index, *markers->getMarker (index));
    }

    const auto allHeard = [&] {
        for (auto& c : clients)
            if ((*c)->getTrackMarkerManager()->getNumMarkers() != numClients)
                return false;

        return true;
    };

    ASSERT_TRUE (runMessageLoopUntil ([&] { return allHeard() && allEqual (clients); }, collabWaitMs)) << differences (clients);

    // An update and a delete find their marker by its value wherever it sits in each list.
    auto& first = *clients.front();
    auto* markers = first->getTrackMarkerManager();
    const auto previous = *markers->getMarker (2);
    auto moved = previous;
    moved.position = 20.0;
    first->broadcastMarkerUpdated (2, *markers->getMarker (markers->updateMarker (2, moved)), previous);
    const auto removed = *markers->getMarker (1);
    markers->removeMarker (1);
    first->broadcastMarkerDeleted (1, removed);

    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            for (auto& c : clients)
                if ((*c)->getTrackMarkerManager()->getNumMarkers() != numClients - 1)
                    return false;

            return allEqual (clients);
        },
        collabWaitMs))
        << differences (clients);
}
