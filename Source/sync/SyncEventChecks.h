#pragma once

#include "model/ProjectBounds.h"

#include <juce_core/juce_core.h>

/** The members of the collaboration events that peers send, checked before any handler applies
    them: their types, their ranges (tracks 0 to 499, finite numbers, automation values 0 to 1,
    places and counts within the project's bounds) and the names they give clips, patterns and
    markers (ProjectBounds, the rule documents and files are read by too). One check per event
    family; each takes D and returns why the event is refused, or an empty text when it may be
    applied. A D that is not an object passes: its handler drops it as it always did. Members a
    check does not name pass as they are (older and newer peers add their own). */
namespace SyncEventChecks
{
using ProjectBounds::maxNameLength;
using ProjectBounds::nameProblem;

/** The longest automation point id and track or plug-in id a lane names, in characters (a lane
    id is an ObjectId). */
constexpr int maxIdLength = 256;

juce::String playlistSync (const juce::var& d);
juce::String markerEvent (const juce::String& event, const juce::var& d);
juce::String undoRedo (const juce::var& d);
/** A lane create must name its lane by "laneId" (AutomationLane::idProblemIn). */
juce::String automation (const juce::String& event, const juce::var& d);
juce::String patternSync (const juce::var& d);

/** A tempo map of at most TempoMap::maxEvents events of each kind, in lists. */
juce::String tempoAutomation (const juce::var& d);
juce::String audioUploaded (const juce::var& d);
juce::String plugin (const juce::var& d);

/** The check of the event's family; an empty text for events that have none. */
juce::String check (const juce::String& event, const juce::var& d);
} // namespace SyncEventChecks
