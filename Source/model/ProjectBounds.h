#pragma once

#include "ClipBars.h"

#include <juce_core/juce_core.h>

/** What a project holds at most, and the form of the names and places in it: one rule for every
    way they come in (collaborators' events, live-share documents, the server's project state,
    project and library files). A collaborator's event that breaks it is refused whole (the sync
    event checks); a document or file is read with what breaks it repaired or left out (each
    reader says which), so that nothing this member keeps or saves breaks it.

    The counts are those the server keeps of a project's merged state, so that a member who loads
    it holds what one who took the edits one by one holds; each is far above what a user draws by
    hand (a marker every five bars of the longest arrangement, a lane for every track's volume, a
    point every half bar).
*/
namespace ProjectBounds
{
/** The longest name of a clip, pattern or marker, in characters (the server's bound on names). */
constexpr int maxNameLength = 256;

/** Why a name is refused, or an empty text: it must be a text of 1 to maxNameLength characters,
    not only white space, without control characters or U+FFFD (what the JSON reader makes of
    bytes that are not text). */
juce::String nameProblem (const juce::var& name);

/** The name with every character nameProblem refuses replaced by a space and cut to
    maxNameLength characters: what a document's name is read as (every name in it alike, so that
    clips still name their patterns). May be empty or blank. */
juce::String usableName (const juce::String& name);

/** Places are in bars from the start of the arrangement, as clips take them: 0 to this. */
constexpr double maxBars = ClipBars::maxBars;

/** A place a collaborator may name: a finite number of bars from 0 to maxBars. */
bool isPlace (double bars) noexcept;

/** A place from a document: non-finite reads as 0, then clamped to 0..maxBars. */
double place (double bars) noexcept;

/** A region from a document spans from its start to its end: ends given before starts are
    swapped, each a place. */
std::pair<double, double> region (double start, double end) noexcept;

/** Markers and regions of one project. */
constexpr int maxMarkers = 2000;

/** Automation lanes of one project, and points of one lane. */
constexpr int maxAutomationLanes = 512;
constexpr int maxAutomationPoints = 20000;

/** Automation points sit at 0 to this tempo tick (960 a quarter note), the end of the longest arrangement. */
constexpr juce::int64 maxAutomationTicks = (juce::int64) maxBars * 4 * 960;

/** Patterns of one project, and notes of one pattern, taken from collaborators. */
constexpr int maxPatterns = 2000;
constexpr int maxPatternNotes = 20000;

/** Notes start and last at most this many note ticks (480 a quarter note): the longest arrangement. */
constexpr juce::int64 maxNoteTicks = (juce::int64) maxBars * 4 * 480;
} // namespace ProjectBounds
