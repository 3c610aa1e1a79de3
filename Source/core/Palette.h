#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours of the user interface, by role. A colour used in more than one place, or that a
    reader needs to recognise, is named here rather than written inline. */
namespace Palette
{
// Surfaces
inline const juce::Colour dialogBackground { 0xff1e1e1e };
inline const juce::Colour panelBackground { 0xff2a2a2a };
inline const juce::Colour panelBorder { 0xff3a3a3a };
inline const juce::Colour browserPanel { 0xff2d2d30 };
inline const juce::Colour browserButton { 0xff3c3c3c };
inline const juce::Colour editorBackground { 0xff2d2d2d };
inline const juce::Colour editorOutline { 0xff505050 };
inline const juce::Colour secondaryButton { 0xff404040 };
inline const juce::Colour neutralGrey { 0xff808080 };

// Sign-in and server settings: a vertical gradient, and the dark text drawn on the accent
inline const juce::Colour signInTop { 0xff1a1a2e };
inline const juce::Colour signInBottom { 0xff16213e };

// Text
inline const juce::Colour secondaryText { 0xffaaaaaa };
inline const juce::Colour placeholderText { 0xff666666 };
inline const juce::Colour lightText { 0xffd3d3d3 };

// Accents and states
inline const juce::Colour accent { 0xff00d4ff };
inline const juce::Colour selection { 0xff007acc };
inline const juce::Colour strongSelection { 0xff0078d7 };
inline const juce::Colour online { 0xff51cf66 };
inline const juce::Colour cloudReady { 0xff00ffff };

// Track groups
inline const juce::Colour groupRow { 0xff555555 };
inline const juce::Colour groupMemberText { 0xff64ff64 };
inline const juce::Colour soloOn { 0xffffc800 };
inline const juce::Colour muteOn { 0xffdc3232 };

// Pattern list and sample browser
inline const juce::Colour dropTarget { 0xff008000 };
inline const juce::Colour pianoPattern { 0xff008000 };
inline const juce::Colour audioPattern { 0xffffa500 };
inline const juce::Colour audioFileIcon { 0xff2196f3 };
inline const juce::Colour patternFileIcon { 0xff9c27b0 };
inline const juce::Colour otherFileIcon { 0xff757575 };

// Marker regions by type
inline const juce::Colour markerIntro { 0xff6496ff };
inline const juce::Colour markerVerse { 0xff96ff96 };
inline const juce::Colour markerChorus { 0xffffc864 };
inline const juce::Colour markerBridge { 0xffff96c8 };
inline const juce::Colour markerOutro { 0xffc896ff };
inline const juce::Colour markerOther { 0xff0000ff };
} // namespace Palette
