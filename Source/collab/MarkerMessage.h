#pragma once

#include "model/TrackMarker.h"

#include <juce_graphics/juce_graphics.h>

/** The marker object of the "markerAdded" and "markerUpdated" events, both ways. */
namespace MarkerMessage
{
juce::var markerToJson (const TrackMarker& marker);

/** A peer's colour channels, each clamped to 0..255. */
juce::Colour markerColourFrom (const juce::var& marker);

/** A peer's position; anything that is not a finite number reads as 0. */
double finiteOrZero (const juce::var& value);
} // namespace MarkerMessage
