#include "CollabSession.h"
#include "HeldBackEdit.h"
#include "OwnBackendTest.h"
#include "RunRecord.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "core/Json.h"
#include "editors/PianoRollWindow.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/BackendWorkspaceTest.h"
#include "support/OwnBackend.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int numClients = 3;
constexpr int editsPerClient = 60;
constexpr int maxPauseMs = 12;
constexpr int numTracks = 12;

/** Seeds that once failed stay here, so the fault they found stays found. */
const juce::int64 fixtureSeeds[] = {
    1,        // a clip added of a pattern whose delete crossed the add, kept or lost on one member only
    20261216, // a tempo change made offline kept the whole of an earlier tempo map
    20261217, // a move made offline lost against an earlier delete and undo of its clip
    9435,     // on a busy machine: the owner's permissions read brought no answer and was never made again, so its first copy never went
};

PlaylistDragDropComponent& patternsOf (Collaborator& c) { return c.workspace.playlist().patternPanel; }

/** Drives one collaborator's random edits, on anything of the project: the members' edits cross on
    purpose, and some of them are made twice at once by two members (see conflict()). */
struct RandomEditor
{
    RandomEditor (Collaborator& collaborator, int clientSlot, juce::Random& r)
        : c (collaborator), slot (clientSlot), random (r)
    {
    }

    Collaborator& c;
    int slot;
    juce::Random& random;
    int counter = 0;
    juce::String lane;

    float freeBar() const { return (float) random.nextInt (64) * 0.5f; }

    PlaylistNoteComponent* anyClip() const
    {
        const auto& clips = c.grid().clips;
        return clips.isEmpty() ? nullptr : clips[random.nextInt (clips.size())];
    }

    Pattern* anyPattern() const
    {
        auto& list = patternsOf (c);
        return list.getNumPatterns() == 0 ? nullptr : list.getPattern (random.nextInt (list.getNumPatterns()));
    }

    /** Makes one edit and says which kind. */
    juce::String edit()
    {
        const auto choice = random.nextInt (100);
        auto* clip = anyClip();

        if (clip == nullptr || choice < 20)
            return addClip();

        if (choice < 34)
        {
            c.moveClip (clip, random.nextInt (numTracks), freeBar());
            return "moved clip " + clip->clipId + " to " + juce::String (clip->track) + "@" + juce::String (clip->startBar);
        }

        if (choice < 40)
        {
            c.resizeClip (clip, 1 + random.nextInt (3));
            return "resized clip " + clip->clipId;
        }

        if (choice < 45)
        {
            setVelocity (clip, 1 + random.nextInt (127));
            return "set the velocity of clip " + clip->clipId;
        }

        if (choice < 50)
        {
            const auto id = clip->clipId;
            c.deleteClip (clip);
            return "deleted clip " + id;
        }

        if (choice < 55)
            return undoOrRedo();

        if (choice < 65)
        {
            editMarker();
            return "edited a marker";
        }

        if (choice < 73)
        {
            editNotes (anyPattern());
            return "edited notes";
        }

        if (choice < 77)
        {
            addOrRenamePattern();
            return "added or renamed a pattern";
        }

        if (choice < 90)
        {
            editAutomation();
            return "edited automation";
        }

        if (choice < 95)
        {
            const auto bpm = 60 + random.nextInt (120);
            c->getTopBar()->setTempo (bpm, true);
            return "set the tempo to " + juce::String (bpm);
        }

        c->getTempoMap()->addTempoEvent ({ (juce::int64) random.nextInt (64) * 3840, 60.0 + random.nextInt (120), random.nextBool() });
        c->tempoAutomationChanged();
        return "added a tempo event";
    }

    juce::String addClip()
    {
        const auto* pattern = anyPattern();
        const auto name = pattern != nullptr ? pattern->name : juce::String ("Pattern1");
        const auto track = random.nextInt (numTracks);
        const auto bar = freeBar();
        c.addClip (track, bar, name);
        return "added a clip of " + name + " at " + juce::String (track) + "@" + juce::String (bar);
    }

    void setVelocity (PlaylistNoteComponent* clip, int velocity)
    {
        const auto old = clip->velocity;
        clip->velocity = velocity;
        c.grid().noteCompVelocityChanged (clip, old);
    }

    juce::String undoOrRedo()
    {
        auto* history = c->getUndoRedoManager();
        const auto id = c.user.userId;

        if (random.nextBool() ? history->canUndo (id) : ! history->canRedo (id))
        {
            history->undo (id);
            return "undo";
        }

        history->redo (id);
        return "redo";
    }

    void editMarker()
    {
        auto* markers = c->getTrackMarkerManager();
        const auto choice = random.nextInt (3);

        if (markers->getNumMarkers() == 0 || choice == 0)
        {
            const auto index = markers->addMarker ("M" + juce::String (slot) + "-" + juce::String (counter++), random.nextInt (200) * 0.25, juce::Colours::orange);
            c->broadcastMarkerAdded (index, *markers->getMarker (index));
        }
        else if (choice == 1)
        {
            const auto index = random.nextInt (markers->getNumMarkers());
            const auto previous = *markers->getMarker (index);
            auto moved = previous;
            moved.position = random.nextInt (200) * 0.25;
            const auto now = markers->updateMarker (index, moved);
            c->broadcastMarkerUpdated (index, *markers->getMarker (now), previous);
        }
        else
        {
            const auto index = random.nextInt (markers->getNumMarkers());
            const auto previous = *markers->getMarker (index);
            markers->removeMarker (index);
            c->broadcastMarkerDeleted (index, previous);
        }
    }

    /** A piano-roll session on the pattern: a note added, one moved, one removed, handed back as
        the window hands them back when it closes. */
    void editNotes (Pattern* pattern)
    {
        if (pattern == nullptr || pattern->isAudioPattern)
            return;

        auto sequence = pattern->getPianoNotes();
        sequence.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) (48 + random.nextInt (24)), (juce::uint8) (40 + random.nextInt (80)),
                                     (juce::uint32) (random.nextInt (16) * 120), (juce::uint32) 240, NoteModel::Flags());

        if (sequence.notes.size() > 2 && random.nextBool())
            sequence.notes[(size_t) random.nextInt ((int) sequence.notes.size() - 1)].startTime = (juce::uint32) (random.nextInt (16) * 120);

        if (sequence.notes.size() > 3 && random.nextBool())
            sequence.notes.erase (sequence.notes.begin());

        c.workspace.playlist().savePianoNotesToPattern (*pattern, sequence, 1.0f);
    }

    void addOrRenamePattern()
    {
        auto& list = patternsOf (c);

        if (list.getNumPatterns() < 4 || random.nextBool())
            list.addPattern ("P" + juce::String (slot) + "-" + juce::String (counter++));
        else
            list.editPattern (random.nextInt (list.getNumPatterns()), "R" + juce::String (slot) + "-" + juce::String (counter++));
    }

    void editAutomation()
    {
        if (! hasLane())
        {
            lane = c->getAutomationManager()->createLaneForTrack ("track_" + juce::String (slot), lumivard::automation::AutomationTargetType::TrackVolume, "Volume");
            return;
        }

        addAutomationPoint();
    }

    bool hasLane() const { return lane.isNotEmpty() && c->getAutomationManager()->getLane (lane) != nullptr; }

    void addAutomationPoint()
    {
        c->getAutomationManager()->addPointToLane (lane, (juce::int64) random.nextInt (1000) * 480, random.nextFloat(), lumivard::automation::CurveShape::Linear);
    }
};

/** Two members make crossing edits of one thing, before either hears of the other's; says which. */
juce::String conflict (RandomEditor& first, RandomEditor& second, juce::Random& random)
{
    auto& a = first.c;
    auto& b = second.c;
    static const char* const kinds[] = { "the same clip moved by both", "the same tempo", "the same pattern's notes", "a rename during note edits", "a delete against a move" };
    const auto kind = random.nextInt (5);

    switch (kind)
    {
        case 0: // the same clip moved by both
            if (auto* clip = a.grid().clips.isEmpty() ? nullptr : a.grid().clips[0])
                if (auto* same = b.findClip (clip->track, clip->startBar, clip->patternName))
                {
                    a.moveClip (clip, random.nextInt (numTracks), first.freeBar());
                    b.moveClip (same, random.nextInt (numTracks), second.freeBar());
                }
            break;
        case 1: // the same tempo
            a->getTopBar()->setTempo (70 + random.nextInt (100), true);
            b->getTopBar()->setTempo (70 + random.nextInt (100), true);
            break;
        case 2: // the same pattern's notes
            first.editNotes (patternsOf (a).getPattern (0));
            second.editNotes (patternsOf (b).getPattern (0));
            break;
        case 3: // a rename during another member's note edits
            if (patternsOf (a).getNumPatterns() > 0 && patternsOf (b).getNumPatterns() > 0)
            {
                patternsOf (a).editPattern (0, "Renamed-" + juce::String (first.counter++));
                second.editNotes (patternsOf (b).getPattern (0));
            }
            break;
        default: // a delete against a move
            if (auto* clip = a.grid().clips.isEmpty() ? nullptr : a.grid().clips.getLast())
                if (auto* same = b.findClip (clip->track, clip->startBar, clip->patternName))
                {
                    a.deleteClip (clip);
                    b.moveClip (same, random.nextInt (numTracks), second.freeBar());
                }
            break;
    }

    return juce::String ("crossing edit with the next member: ") + kinds[kind];
}

// Its own backend, which it ends and starts again in the middle of the editing.
class ConvergenceBase : public OwnBackendTest
{
};

class ConvergenceTest : public ConvergenceBase,
                        public ::testing::WithParamInterface<juce::int64>
{
};

using Clients = std::vector<std::unique_ptr<Collaborator>>;

bool allEqual (const Clients& clients)
{
    for (auto& c : clients)
        if (c->everything() != clients.front()->everything())
            return false;

    return true;
}

/** Every member is in the room again, caught up, with nothing of its own still on its way. */
bool allSettled (const Clients& clients)
{
    for (auto& c : clients)
    {
        const auto& stream = c->socket().getEditStream();

        if (! c->socket().isShareSocketConnected() || stream.isCatchingUp() || stream.getUnacknowledgedCount() > 0 || stream.getLastSeq() < 0)
            return false;
    }

    // The same last edit everywhere: nothing is still on its way to anyone.
    for (auto& c : clients)
        if (c->socket().getEditStream().getLastSeq() != clients.front()->socket().getEditStream().getLastSeq())
            return false;

    return true;
}

/** What differs between the members, part by part: for the message of a wait that timed out. */
juce::String differences (const Clients& clients)
{
    using Part = juce::String (Collaborator::*)() const;
    const std::pair<const char*, Part> parts[] = { { "clips", &Collaborator::clips }, { "patterns", &Collaborator::patterns }, { "markers", &Collaborator::markers }, { "tempo map", &Collaborator::tempoMap }, { "automation", &Collaborator::automation }, { "sections", &Collaborator::otherSections } };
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

/** Three members edit everything at random, some edits crossing on purpose within a few
    milliseconds; each is cut off by the server once in the middle of editing and goes on editing
    meanwhile, and the server itself is ended and started again in the middle. The owner restores
    the snapshot of the start in the middle too, and every member adds an automation point at once,
    before it hears of the restore: each takes the restored state with an add of its own on its way,
    which it applies again once the server has ordered it (a point kept twice, before). Once everyone is
    back and nothing is on its way, every member's whole project is the same: clips with their
    bindings, lengths and velocities, patterns and notes, markers, tempo and tempo map, automation,
    track settings and plug-in sections. */
static void runConvergence (OwnBackend& backend, juce::int64 seed)
{
    juce::Random random (seed);
    // The cloud sync clients outlive the workspaces that use them.
    std::vector<std::unique_ptr<CloudSyncManager>> clouds;
    Clients clients;

    for (int i = 0; i < numClients; ++i)
    {
        clouds.push_back (std::make_unique<CloudSyncManager>());
        clients.push_back (std::make_unique<Collaborator> ("conv" + juce::String (i)));
        (*clients.back())->useCloudSyncClient (*clouds.back());
    }

    // Kept for a run that fails (written beside the test's output).
    RunRecord record (clients);
    const auto failed = [&] { return "seed " + juce::String (seed) + ": the logs are in " + record.write ("convergence-seed-" + juce::String (seed), backend).getFullPathName(); };

    const auto projectId = openSharedProject ({ clients[0].get(), clients[1].get(), clients[2].get() });
    ASSERT_TRUE (waitUntilInRoomTogether ({ clients[0].get(), clients[1].get(), clients[2].get() })) << failed();
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            record.look();
            return allSettled (clients);
        },
        collabWaitMs))
        << failed();

    // The snapshot holds the owner's first copy, which starts the project's state.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (*clients[0], projectId); }, collabWaitMs)) << failed();
    const auto snapshotId = takeSnapshot (*clients[0], projectId);
    ASSERT_TRUE (snapshotId.isNotEmpty()) << failed();

    std::vector<RandomEditor> editors;

    for (int i = 0; i < numClients; ++i)
        editors.emplace_back (*clients[(size_t) i], i, random);

    const auto steps = editsPerClient * numClients;
    std::vector<int> disconnectAt;

    for (int i = 0; i < numClients; ++i)
        disconnectAt.push_back (random.nextInt (steps));

    const auto restartAt = steps / 3 + random.nextInt (steps / 3);
    const auto restoreAt = steps / 4 + random.nextInt (steps / 2);

    for (int step = 0; step < steps; ++step)
    {
        for (int i = 0; i < numClients; ++i)
        {
            // Cut off in the middle of editing: what is on its way is lost with the connection.
            if (disconnectAt[(size_t) i] == step)
            {
                int status = 0;
                backendCall ("POST", "/test/sync/disconnect", clients[(size_t) i]->user.token, {}, &status);
                record.note ((size_t) i, "step " + juce::String (step) + ": cut off by the server (" + juce::String (status) + ")");
                ASSERT_EQ (status, 200) << failed();
            }
        }

        if (step == restartAt)
        {
            record.noteForAll ("step " + juce::String (step) + ": the server ends and starts again");
            ASSERT_TRUE (backend.restart()) << failed();
        }

        if (step == restoreAt)
        {
            // Every member has a lane for its point, which is ordered after the restore.
            for (auto& editor : editors)
                if (! editor.hasLane())
                    editor.editAutomation();

            int status = 0;
            backendCall ("POST", "/project/" + projectId + "/restore/" + snapshotId, clients[0]->user.token, lumivard::json::makeObject ({}), &status);
            record.noteForAll ("step " + juce::String (step) + ": the owner restores the snapshot of the start");
            ASSERT_EQ (status, 200) << failed();

            for (auto& editor : editors)
                editor.addAutomationPoint();
        }

        const auto editor = (size_t) (step % numClients);
        const auto what = step % 17 == 5 ? conflict (editors[editor], editors[(editor + 1) % numClients], random) : editors[editor].edit();
        record.note (editor, "step " + juce::String (step) + ": " + what);
        pumpMessages (random.nextInt (maxPauseMs));
        record.look();
    }

    // A piano roll left open hands its notes back, as closing it would.
    for (auto& c : clients)
        if (auto* window = (*c)->getPianoRollWindow())
            window->closeButtonPressed();

    // The end: every member has applied everything up to the server's last edit, its own included.
    // The server is asked only once the members agree among themselves, and at most five times a second.
    auto nextAsk = juce::Time::getMillisecondCounter();
    const auto settled = runMessageLoopUntil (
        [&] {
            record.look();

            if (! allSettled (clients) || juce::Time::getMillisecondCounter() < nextAsk)
                return false;

            nextAsk = juce::Time::getMillisecondCounter() + 200;
            return clients.front()->socket().getEditStream().getLastSeq() == serverSeqOf (*clients.front(), projectId) && allEqual (clients);
        },
        collabWaitMs);

    const auto logs = settled && allEqual (clients) ? juce::String() : failed();

    for (size_t i = 1; i < clients.size(); ++i)
        EXPECT_EQ (clients[i]->everything(), clients[0]->everything()) << "seed " << seed << ", client " << i << "; " << logs;

    ASSERT_TRUE (settled) << logs << differences (clients);
    EXPECT_FALSE (clients[0]->playlist().isEmpty());
    EXPECT_FALSE (clients[0]->patterns().isEmpty());
}

TEST_P (ConvergenceTest, ThreeClientsCrossingEditsThroughOutagesEndEqual)
{
    runConvergence (*backend, GetParam());
}

INSTANTIATE_TEST_SUITE_P (Seeds, ConvergenceTest, ::testing::ValuesIn (fixtureSeeds));

// Another seed to try: LUMIVARD_CONVERGENCE_SEED=<n> ctest -R Convergence (a failing one goes into
// fixtureSeeds).
TEST_F (ConvergenceBase, ASeedFromTheEnvironment)
{
    const auto seed = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_CONVERGENCE_SEED", {});

    if (seed.isEmpty())
        GTEST_SKIP() << "LUMIVARD_CONVERGENCE_SEED is not set";

    runConvergence (*backend, seed.getLargeIntValue());
}

/** Members who add markers at once, each before it hears the others' adds, end with the same
    markers: seed 20261216 did so in steps 3 to 5. Fault: each list kept the order its member heard
    of the adds, so the members' saved files differed; every list now has the same order. */
TEST_F (ConvergenceBase, MarkersAddedAtOnceEndEqual)
{
    Clients clients;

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

    // An update and a delete find their marker by its id wherever it sits in each list.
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
