#pragma once

#include "app/MainComponent.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "collab/MultiCursorComponent.h"
#include "core/Json.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/PRESequence.h"
#include "model/Pattern.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationLane.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "sync/SyncTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lumivard::test
{
/** Generous bounds for waits on the backend: the suite must pass on a busy 2-core machine. */
static constexpr int collabWaitMs = 60000;

/** One collaborator: a signed-in user with a whole workspace of its own in this process. */
struct Collaborator
{
    explicit Collaborator (const juce::String& prefix)
        : user (registerAndSignIn (prefix))
    {
    }

    MainComponent* operator->() const { return workspace.main.get(); }
    PlaylistPianoRollComponent& arrangement() const { return workspace.playlist().playlistPianoRoll; }
    PlaylistPianoRollComponent::PlaylistGridComponent& grid() const { return arrangement().grid; }
    SyncSocket& socket() const { return workspace->getTopBar()->getSyncSocket(); }

    /** Signs in and opens the server project, as a project file of it would. */
    void open (const juce::String& projectId)
    {
        workspace->setToken (user.token, user.userId);
        auto* document = new juce::DynamicObject();
        document->setProperty ("name", "Shared");
        document->setProperty ("projectId", projectId);
        workspace->deserializeProjectFromJson (juce::var (document), false);
    }

    /** A clip dropped by this user, reported as the grid reports it. */
    void addClip (int track, float startBar, const juce::String& pattern) const { grid().handlePatternDrop (pattern, track, startBar); }

    PlaylistNoteComponent* findClip (int track, float startBar, const juce::String& pattern) const
    {
        for (auto* clip : grid().clips)
            if (clip->track == track && std::abs (clip->startBar - startBar) < 0.01f && clip->patternName == pattern)
                return clip;

        return nullptr;
    }

    /** A clip moved by this user's drag. */
    void moveClip (PlaylistNoteComponent* clip, int track, float startBar) const
    {
        clip->setTopLeftPosition ((int) std::round (startBar * (float) grid().getPixelsPerBar()), track * grid().getTrackHeight());
        clip->onPositionMoved (clip);
    }

    /** A clip resized by this user's drag of its right edge, by whole bars, and reported as the
        grid reports the end of a resize. */
    void resizeClip (PlaylistNoteComponent* clip, int bars) const
    {
        clip->onLengthChanged (clip, -bars * grid().getPixelsPerBar());
        grid().noteCompResizeComplete (clip);
        grid().resizeGestureEnded (clip);
    }

    void deleteClip (PlaylistNoteComponent* clip) const { grid().deleteClip (clip); }

    PlaylistDragDropComponent& patternList() const { return workspace.playlist().patternPanel; }

    /** Notes of these pitches and ticks in place of a pattern's, handed back as the piano roll
        hands them back when it closes. */
    void saveNotes (const juce::String& pattern, std::initializer_list<std::pair<int, int>> notesAtTicks) const
    {
        PRESequence sequence;

        for (const auto& [pitch, tick] : notesAtTicks)
            sequence.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) pitch, (juce::uint8) 100, (juce::uint32) tick, (juce::uint32) 480, NoteModel::Flags());

        workspace.playlist().savePianoNotesToPattern (*patternList().getPatternByName (pattern), sequence, 1.0f);
    }

    /** The pattern's notes of one pitch changed in the piano roll, handed back the same way. */
    void editNote (const juce::String& pattern, int pitch, const std::function<void (NoteModel&)>& change) const
    {
        auto* edited = patternList().getPatternByName (pattern);

        if (edited == nullptr)
            return;

        auto sequence = edited->getPianoNotes();

        for (auto& note : sequence.notes)
            if (note.note == pitch)
                change (note);

        workspace.playlist().savePianoNotesToPattern (*edited, sequence, 1.0f);
    }

    /** A pattern's notes, "pitch@start v velocity" in time order; "missing" without the pattern. */
    juce::String notesOf (const juce::String& pattern) const
    {
        const auto* found = patternList().getPatternByName (pattern);

        if (found == nullptr)
            return "missing";

        juce::StringArray lines;

        for (const auto& note : found->notes)
            lines.add (juce::String (note.note) + "@" + juce::String (note.startTime) + " v" + juce::String (note.velocity));

        return lines.joinIntoString (", ");
    }

    /** The clips of the playlist document, one line each, sorted: what a collaborator must see.
        Velocity and note number are left out (a collaborator's clip gets 60 and 100 by design). */
    juce::String playlist() const
    {
        juce::StringArray lines;
        const auto document = workspace.playlist().serializePlaylistToJson();

        if (const auto* notes = document["notes"].getArray())
            for (const auto& n : *notes)
                lines.add (n["track"].toString() + "@" + juce::String ((double) n["startBar"], 2) + "+" + juce::String ((double) n["lengthBars"], 2) + ":"
                           + n["patternName"].toString());

        lines.sort (false);
        return lines.joinIntoString ("\n");
    }

    /** The markers section as it is saved, one marker a line, in the member's own order: members
        keep one canonical order, so their saved files are equal, not only their values. */
    juce::String markers() const
    {
        juce::StringArray lines;
        const auto section = workspace->getTrackMarkerManager()->serializeToJson();

        if (const auto* list = section["markers"].getArray())
            for (const auto& marker : *list)
                lines.add (juce::JSON::toString (marker, true));

        return lines.joinIntoString ("\n");
    }

    /** Every clip whole, sorted: its id, place, length, note number and velocity, its pattern's name
        and the pattern it plays (bound), as a member must hold it. */
    juce::String clips() const
    {
        juce::StringArray lines;

        for (const auto* clip : grid().clips)
            lines.add (clip->clipId + " " + juce::String (clip->track) + "@" + juce::String (clip->startBar, 3) + "+" + juce::String (clip->lengthBars, 3) + " n"
                       + juce::String (clip->noteNumber) + " v" + juce::String (clip->velocity) + " " + clip->patternName + " bound:" + clip->getPatternId());

        lines.sort (false);
        return lines.joinIntoString ("\n");
    }

    /** The patterns with their notes, sorted by id (members may list them in another order). */
    juce::String patterns() const
    {
        juce::StringArray lines;
        auto& list = workspace.playlist().patternPanel;

        for (int i = 0; i < list.getNumPatterns(); ++i)
            lines.add (juce::JSON::toString (list.getPattern (i)->toJson (true), true));

        lines.sort (false);
        return lines.joinIntoString ("\n");
    }

    juce::String tempoMap() const { return juce::JSON::toString (workspace->getTempoMap()->toJson(), true) + " shown:" + juce::String (workspace->getTopBar()->getTempo()); }

    /** Track settings and the plug-in sections, as the project document holds them. */
    juce::String otherSections() const
    {
        const auto document = workspace->serializeProjectToJson();
        return juce::JSON::toString (document["playlist"]["trackSettings"], true) + "|" + juce::JSON::toString (document["pluginChains"], true) + "|"
               + juce::JSON::toString (document["vstPlugins"], true) + "|" + juce::JSON::toString (document["trackGroups"], true);
    }

    juce::String automation() const
    {
        auto* manager = workspace->getAutomationManager();
        auto ids = manager->getAllLaneIds();
        ids.sort (false);
        juce::StringArray lines;

        for (const auto& id : ids)
            if (const auto* lane = manager->getLane (id))
                lines.add (id + "=" + juce::JSON::toString (lane->toJson()["points"], true));

        return lines.joinIntoString ("\n");
    }

    juce::String everything() const { return clips() + "|" + patterns() + "|" + markers() + "|" + tempoMap() + "|" + automation() + "|" + otherSections(); }

    BackendUser user;
    TestWorkspace workspace;
};

/** Edits of one pattern that two members make at once, before either hears of the other's, from
    the start that begin() makes: the pattern "Keys" with the notes 60@0, 62@480 and 64@960 and a
    clip of it at track 0, bar 1. */
struct CrossingNoteEdits
{
    const char* name;
    std::function<void()> edits;
    const char* pattern;             // the pattern's name after the round
    juce::StringArray acceptedNotes; // its notes on both members: one of these
    bool bothKept;                   // both edits survive (else one of them wins)

    static constexpr const char* startingNotes = "60@0 v100, 62@480 v100, 64@960 v100";

    static void begin (const Collaborator& a)
    {
        a.patternList().addPattern ("Keys");
        a.saveNotes ("Keys", { { 60, 0 }, { 62, 480 }, { 64, 960 } });
        a.addClip (0, 1.0f, "Keys");
    }

    static std::vector<CrossingNoteEdits> rounds (const Collaborator& alice, const Collaborator& bob)
    {
        // The members by pointer: the rounds outlive this call's references.
        const auto* a = &alice;
        const auto* b = &bob;
        return {
            { "A changes one note, B another",
              [a, b] {
                  a->editNote ("Keys", 60, [] (NoteModel& n) { n.setVelocity (50); });
                  b->editNote ("Keys", 64, [] (NoteModel& n) { n.setStartTime (1440); });
              },
              "Keys",
              { "60@0 v50, 62@480 v100, 64@1440 v100" },
              true },
            { "A renames the pattern while B edits its notes",
              [a, b] {
                  a->patternList().editPattern (a->patternList().indexOfPatternId (a->patternList().getPatternByName ("Keys")->patternId), "Piano");
                  b->editNote ("Keys", 62, [] (NoteModel& n) { n.setVelocity (90); });
              },
              "Piano",
              { "60@0 v50, 62@480 v90, 64@1440 v100" },
              true },
            { "both change one note",
              [a, b] {
                  a->editNote ("Piano", 60, [] (NoteModel& n) { n.setVelocity (30); });
                  b->editNote ("Piano", 60, [] (NoteModel& n) { n.setVelocity (110); });
              },
              "Piano",
              { "60@0 v30, 62@480 v90, 64@1440 v100", "60@0 v110, 62@480 v90, 64@1440 v100" },
              false },
        };
    }

    /** One pattern of the round's name and no other added or left behind (no pattern of the old
        name), and the clip plays it. */
    void expectOnePatternPlayedByTheClip (const Collaborator& member, int patternCount) const
    {
        EXPECT_EQ (member.patternList().getNumPatterns(), patternCount) << name;
        EXPECT_TRUE (juce::String (pattern) == "Keys" || member.notesOf ("Keys") == "missing") << name << ": a pattern is left under the old name";
        const auto* clip = member.findClip (0, 1.0f, pattern);
        ASSERT_NE (clip, nullptr) << name << "\n"
                                  << member.playlist();
        EXPECT_EQ (clip->getPianoPattern(), member.patternList().getPatternByName (pattern)) << name;
    }
};

/** Waits until every pair of collaborators hears the other in the project room (their cursors
    arrive), so that no event is sent into a room that one of them has not joined yet. */
inline bool waitUntilInRoomTogether (std::initializer_list<Collaborator*> members)
{
    return runMessageLoopUntil (
        [&] {
            bool all = true;

            for (auto* m : members)
            {
                (*m)->broadcastCursorPosition ({ 0.5f, 0.5f }, "playlist");

                for (auto* other : members)
                    if (other != m && (*other)->getMultiCursorComponent()->getCursor (m->user.userId) == nullptr)
                        all = false;
            }

            return all;
        },
        collabWaitMs);
}

/** Whether the server has ordered an edit of the project: in a new project whose members made
    none, the owner's first copy. On a busy server the owner sends it only once its permissions are
    read, which may be after every member has joined and settled. */
inline bool serverHoldsAnEditOf (const Collaborator& member, const juce::String& projectId)
{
    int status = 0;
    const auto reply = backendCall ("GET", "/test/sync/seq/" + projectId, member.user.token, {}, &status);
    return status == 200 && (int) reply.getProperty ("seq", 0) > 0;
}

/** Whether a member shows what the server ordered: connected, caught up, and none of its own edits
    on the way. After a catch-up's whole state (a reconnect), an own edit already sent shows again
    only with its acknowledgement, so two members may look equal without it for a moment. */
inline bool settled (const Collaborator& member)
{
    const auto& stream = member.socket().getEditStream();
    return member.socket().isShareSocketConnected() && stream.isOrdered() && ! stream.isCatchingUp() && stream.getUnacknowledgedCount() == 0;
}

/** Waits until a new project's state is started and every member holds it, settled. Its owner's
    first copy starts it, and every member loads it whole; on a busy machine the owner sends it only
    once its permissions are read and its clips' audio stored, which may be well after all have
    joined. Called before a test's first edit, so that its edits cross no whole state. */
inline bool waitUntilStarted (std::initializer_list<Collaborator*> members, const juce::String& projectId)
{
    const auto* owner = *members.begin();

    return runMessageLoopUntil (
        [&] {
            for (auto* m : members)
                if (! settled (*m) || m->socket().getEditStream().getLastSeq() < 1)
                    return false;

            int status = 0;
            const auto reply = backendCall ("GET", "/test/sync/seq/" + projectId, owner->user.token, {}, &status);

            for (auto* m : members)
                if (status != 200 || m->socket().getEditStream().getLastSeq() != (juce::int64) reply.getProperty ("seq", -1))
                    return false;

            return true;
        },
        collabWaitMs);
}

/** Every read of the project's collaborator list by this member fails (the server answers 503),
    so that the member names nobody from a list: what it tells comes from the names stamped on edits. */
inline bool failCollaboratorListReads (const Collaborator& member, const juce::String& projectId)
{
    juce::Array<juce::var> failures;

    for (int i = 0; i < 20; ++i)
        failures.add (lumivard::json::makeObject ({ { "status", 503 } }));

    for (int batch = 0; batch < 3; ++batch)
    {
        int status = 0;
        backendCall ("POST", "/test/replies", member.user.token,
                     lumivard::json::makeObject ({ { "method", "GET" }, { "path", "/project/" + projectId + "/collaborators" }, { "replies", failures } }), &status);

        if (status != 201)
            return false;
    }

    return true;
}

/** A project of the first collaborator with the others as editors, opened by all of them; the
    members named in unlisted read no collaborator list. */
inline juce::String openSharedProject (std::initializer_list<Collaborator*> members, std::initializer_list<const Collaborator*> unlisted = {})
{
    auto* owner = *members.begin();
    const auto projectId = createProject (owner->user, uniqueName ("collab"));

    for (auto* m : members)
        if (m != owner)
            addMember (owner->user, projectId, m->user, "editor");

    for (const auto* m : unlisted)
        EXPECT_TRUE (failCollaboratorListReads (*m, projectId));

    for (auto* m : members)
        m->open (projectId);

    return projectId;
}
} // namespace lumivard::test
