#pragma once

#include <juce_core/juce_core.h>

/** The members of the collaboration events that peers send, checked before any handler applies
    them: their types, their ranges (tracks 0 to 499, finite numbers, automation values 0 to 1)
    and the names they give clips, patterns and markers. One check per event family; each takes D
    and returns why the event is refused, or an empty text when it may be applied. A D that is not
    an object passes: its handler drops it as it always did. Members a check does not name pass
    as they are (older and newer peers add their own). */
namespace SyncEventChecks
{
/** The longest name a clip, pattern or marker may get from a peer, in characters (the backend's
    bound on pattern names). */
constexpr int maxNameLength = 256;

/** The longest automation lane or point id, in characters. */
constexpr int maxIdLength = 256;

/** Why a name from a peer is refused, or an empty text: it must be a text of 1 to maxNameLength
    characters, not only white space, without control characters or U+FFFD (what the JSON reader
    makes of bytes that are not text). */
juce::String nameProblem (const juce::var& name);

juce::String playlistSync (const juce::var& d);
juce::String markerEvent (const juce::String& event, const juce::var& d);
juce::String undoRedo (const juce::var& d);
juce::String automation (const juce::var& d);
juce::String audioUploaded (const juce::var& d);
juce::String plugin (const juce::var& d);

/** The check of the event's family; an empty text for events that have none. */
juce::String check (const juce::String& event, const juce::var& d);
} // namespace SyncEventChecks
