#pragma once

#include "EditorTestSupport.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"

#include "core/Json.h"

#include <map>

namespace lumivard::test
{
/** A JSON object with its members in the given order. */
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members) { return json::makeObject (members); }

inline juce::String oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

/** The clip object of the edit actions, built member by member. */
inline juce::var clipObject (int index, int track, float startBar, float lengthBars, int noteNumber, int velocity, const juce::String& name)
{
    return object ({ { "index", index }, { "track", track }, { "startBar", (double) startBar }, { "lengthBars", (double) lengthBars }, { "noteNumber", noteNumber }, { "velocity", velocity }, { "patternName", name } });
}

inline juce::var withMember (juce::var o, const char* name, const juce::var& value)
{
    o.getDynamicObject()->setProperty (name, value);
    return o;
}

/** A copy of a clip edit payload without the members that name the clip, its pattern and its
    audio in the cache ("clipId", "patternId", "audioHash", "audioFileId", "sampleRate",
    "audioLength"), in it and in its "reverseData": what remains is exact whatever ids were made. */
inline juce::var withoutIds (const juce::var& payload)
{
    auto copy = juce::JSON::parse (juce::JSON::toString (payload));

    for (auto* o : { copy.getDynamicObject(), copy["reverseData"].getDynamicObject() })
        if (o != nullptr)
            for (const auto* name : { "clipId", "patternId", "audioHash", "audioFileId", "sampleRate", "audioLength" })
                o->removeProperty (name);

    return copy;
}

/** An arrangement view at its default geometry with its own patterns to find by name. */
struct ArrangementFixture
{
    ArrangementFixture()
    {
        PlaylistPianoRollComponent::PlaylistGridComponent::clearClipboards();
        view.patternLookup = [this] (const juce::String& name) -> Pattern* {
            const auto it = patterns.find (name);
            return it != patterns.end() ? it->second.get() : nullptr;
        };
        view.setSize (1200, 800);
        view.setOnActionPerformed (actions.callback());
    }

    virtual ~ArrangementFixture()
    {
        PlaylistPianoRollComponent::PlaylistGridComponent::clearClipboards();
    }

    Pattern& pianoPattern (const juce::String& name, std::initializer_list<std::pair<int, int>> startsAndLengths)
    {
        auto& p = patterns[name];
        p = std::make_unique<Pattern> (name);

        for (const auto& [start, length] : startsAndLengths)
            p->notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 60, (juce::uint8) 100, (juce::uint32) start, (juce::uint32) length, NoteModel::Flags());

        return *p;
    }

    /** A clip added as the collaboration layer adds one: nothing is reported. */
    PlaylistNoteComponent* addClip (int track, float start, float length, const juce::String& name, int velocity = 100)
    {
        auto* clip = grid().createClip (true);
        clip->setValues (track, start, length, 60, velocity, name);

        if (auto* p = view.findPattern (name); p != nullptr && ! p->notes.empty())
            clip->setPianoPattern (p);

        grid().addClip (clip);
        return clip;
    }

    PlaylistPianoRollComponent::PlaylistGridComponent& grid() { return view.grid; }
    PlaylistNoteComponent* clip (int i) { return view.grid.clips[i]; }

    std::map<juce::String, std::unique_ptr<Pattern>> patterns;
    PlaylistPianoRollComponent view;
    ActionLog actions;
};
} // namespace lumivard::test
