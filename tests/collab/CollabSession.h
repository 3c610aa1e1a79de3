#pragma once

#include "app/MainComponent.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "collab/MultiCursorComponent.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationLane.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "sync/SyncTestSupport.h"

#include <algorithm>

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

/** A project of the first collaborator with the others as editors, opened by all of them. */
inline juce::String openSharedProject (std::initializer_list<Collaborator*> members)
{
    auto* owner = *members.begin();
    const auto projectId = createProject (owner->user, uniqueName ("collab"));

    for (auto* m : members)
        if (m != owner)
            addMember (owner->user, projectId, m->user, "editor");

    for (auto* m : members)
        m->open (projectId);

    return projectId;
}
} // namespace lumivard::test
