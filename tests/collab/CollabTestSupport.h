/*
 * Builds one in-process arrangement with its pattern list, markers, undo history and cursor
 * overlay, and wires them into a collaboration context through callbacks. Code under test reaches
 * these objects through the context, and whatever it sends or the arrangement reports lands in two
 * lists that a test reads back. The callbacks capture the fixture's address, so it must stay where
 * it was constructed.
 */
#pragma once

#include "collab/CollabContext.h"
#include "collab/MultiCursorComponent.h"
#include "collab/UndoRedoManager.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/TrackMarkerManager.h"
#include "model/ui/PlaylistDragDropComponent.h"

#include "core/Json.h"

#include <map>

namespace lumivard::test
{
/** A JSON object with its members in the given order. */
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members) { return json::makeObject (members); }

// Malformed text gives a void var without an error, so a typo in a test's JSON shows up only as
// missing properties.
inline juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}

/** An arrangement, a pattern list, markers and a history as the collaboration classes reach them,
    with every event sent recorded instead of leaving the machine. */
struct CollabFixture
{
    CollabFixture()
    {
        // The clipboards are static and outlive any one fixture; clearing them here and in the
        // destructor keeps copied clips from leaking between tests.
        PlaylistPianoRollComponent::PlaylistGridComponent::clearClipboards();
        // Looks only in the patterns map, not in patternList; an unknown name gives null.
        view.patternLookup = [this] (const juce::String& name) -> Pattern* {
            const auto it = patterns.find (name);
            return it != patterns.end() ? it->second.get() : nullptr;
        };
        view.setSize (1200, 800);
        view.setOnActionPerformed ([this] (const juce::String& type, const juce::var& payload) { reported.emplace_back (type, payload); });

        // Read at each call, so a test can change userId or projectId midway and the context
        // follows.
        context.getUserId = [this] { return userId; };
        context.getProjectId = [this] { return projectId; };
        context.send = [this] (const juce::String& event, const juce::var& data) { sent.emplace_back (event, data); };
        context.getHistory = [this] { return &history; };
        context.getArrangement = [this] { return &view; };
        context.getPatternList = [this] { return &patternList; };
        context.getMarkers = [this] { return &markers; };
        context.getCursorOverlay = [this] { return &overlay; };
    }

    ~CollabFixture() { PlaylistPianoRollComponent::PlaylistGridComponent::clearClipboards(); }

    Pattern& pianoPattern (const juce::String& name)
    {
        auto& p = patterns[name];
        // Calling this again with the same name destroys the earlier Pattern, so references to it
        // dangle.
        p = std::make_unique<Pattern> (name);
        p->notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 60, (juce::uint8) 100, (juce::uint32) 0, (juce::uint32) 480, NoteModel::Flags());
        return *p;
    }

    /** A clip added without a report, as a document or a collaborator adds one. */
    PlaylistNoteComponent* addClip (int track, float start, float length, const juce::String& name)
    {
        auto* clip = view.grid.createClip (true);
        clip->setValues (track, start, length, 60, 100, name);
        view.grid.addClip (clip);
        return clip;
    }

    juce::StringArray places() const
    {
        juce::StringArray result;

        for (const auto* c : view.grid.clips)
            result.add (juce::String (c->track) + "@" + juce::String (c->startBar, 2) + ":" + c->patternName + "/" + juce::String (c->lengthBars, 2));

        return result;
    }

    /** Track, start and pattern of each clip, in array order. */
    juce::StringArray spots() const
    {
        juce::StringArray result;

        for (const auto* c : view.grid.clips)
            result.add (juce::String (c->track) + "@" + juce::String (c->startBar, 2) + ":" + c->patternName);

        return result;
    }

    // Names only, in sending order and with repeats kept.
    juce::StringArray sentEvents() const
    {
        juce::StringArray names;

        for (const auto& e : sent)
            names.add (e.first);

        return names;
    }

    juce::String userId { "me" }, projectId { "P" };
    // Declared before the view so that it is destroyed after it: clips may still point at these
    // patterns.
    std::map<juce::String, std::unique_ptr<Pattern>> patterns;
    PlaylistPianoRollComponent view;
    PlaylistDragDropComponent patternList;
    TrackMarkerManager markers;
    UndoRedoManager history;
    MultiCursorComponent overlay;
    CollabContext context;
    std::vector<std::pair<juce::String, juce::var>> reported, sent;
};
} // namespace lumivard::test
