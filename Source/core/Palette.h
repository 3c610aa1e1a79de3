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
inline const juce::Colour neutralGrey { 0xff808080 }; // also the dim bar counter and buttons that are off
inline const juce::Colour transparent { 0x00000000 };
inline const juce::Colour darkSurface { 0xff555555 }; // dark windows, fields, the track list, plug-in rows
inline const juce::Colour selectedDarkSurface { 0xff696969 };
inline const juce::Colour sideToggleButton { editorOutline };
inline const juce::Colour topBarBackground { 0xff2d2d32 };
inline const juce::Colour topBarBorder { 0xff3c3c41 };
inline const juce::Colour listBackground { 0xffffffff };
inline const juce::Colour listRowOdd { 0xfff5f5f5 };
inline const juce::Colour listRowSelected { 0xff6496c8 };
inline const juce::Colour chosenTab { 0xffffffff };

// Sign-in and server settings: a vertical gradient, and the dark text drawn on the accent
inline const juce::Colour signInTop { 0xff1a1a2e };
inline const juce::Colour signInBottom { 0xff16213e };

// Text
inline const juce::Colour text { 0xffffffff };        // on dark surfaces
inline const juce::Colour textOnLight { 0xff000000 }; // on lit buttons and pale notes; also dark outlines
inline const juce::Colour secondaryText { 0xffaaaaaa };
inline const juce::Colour placeholderText { 0xff666666 };
inline const juce::Colour lightText { 0xffd3d3d3 };   // also field outlines
inline const juce::Colour dialogWindow { lightText }; // the frame of the workspace's dialog windows
inline const juce::Colour lightPanel { lightText };   // the built-in effects' dialogs
inline const juce::Colour link { 0xff4da6ff };

// Accents and states
inline const juce::Colour accent { 0xff00d4ff };
inline const juce::Colour selection { 0xff007acc };
inline const juce::Colour strongSelection { 0xff0078d7 };
inline const juce::Colour online { 0xff51cf66 };
inline const juce::Colour cloudReady { 0xff00ffff };
inline const juce::Colour overlay { text };       // white drawn with alpha: grid lines, bevels, hover fills
inline const juce::Colour shadow { textOnLight }; // black drawn with alpha: shadows, tooltips

// Signals: offline states, the record button, notification badges
inline const juce::Colour signalRed { 0xffff0000 };
inline const juce::Colour connected { 0xff90ee90 };
inline const juce::Colour invitationSender { 0xff4ecdc4 };

// Role badges
inline const juce::Colour roleOwner { 0xffffd700 };
inline const juce::Colour roleEditor { 0xff008000 };
inline const juce::Colour roleCommenter { 0xffffa500 };

// Track list buttons (solo and mute below)
inline const juce::Colour trackHasClipsOutline { 0xffc85050 };
inline const juce::Colour trackWithoutClips { 0xff969696 };
inline const juce::Colour chainHover { 0xff6496c8 };
inline const juce::Colour chainIcon { 0xff96c8ff };
inline const juce::Colour pluginCountBadge { 0xffff3c3c };
inline const juce::Colour automationOn { 0xff64c8ff };

// Notes: piano roll notes, and the clips and previews of the playlist
inline const juce::Colour note { 0xfffc615c };
inline const juce::Colour noteCustomDefault { roleEditor };
inline const juce::Colour playlistNote { 0xffff6464 }; // also the track list's "has clips" dot
inline const juce::Colour notePreview { 0xffe67e7e };
inline const juce::Colour clipLoadingTop { 0xff1e5096 };
inline const juce::Colour clipLoadingBottom { 0xff3c78c8 };
inline const juce::Colour clipLoadingOutline { 0xff64b4ff };
inline const juce::Colour clipBodyTop { 0xff781e1e };
inline const juce::Colour clipBodyBottom { 0xffb43c3c };
inline const juce::Colour clipBodyLitTop { 0xff963232 };
inline const juce::Colour clipBodyLitBottom { 0xffdc5050 };
inline const juce::Colour clipHeaderTop { 0xff501414 };
inline const juce::Colour clipHeaderLitTop { 0xff641e1e };
inline const juce::Colour waveformFrame { 0xffffff00 };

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

// Editors: the piano roll, the playlist, the timelines, tempo and automation lanes
inline const juce::Colour editorCanvas { darkSurface }; // shaded with darker() and brighter()
inline const juce::Colour whiteKey { lightText };       // keys and their rows in the note grid
inline const juce::Colour blackKey { darkSurface };
inline const juce::Colour keyHighlight { 0xffadd8e6 }; // hovered and pressed keys
inline const juce::Colour chosenPitchRow { roleCommenter };
inline const juce::Colour playhead { signalRed };
inline const juce::Colour tempoLine { waveformFrame };
inline const juce::Colour transportPlay { roleEditor };
inline const juce::Colour transportStop { signalRed };
inline const juce::Colour transportPause { roleCommenter }; // the play button while playing
inline const juce::Colour transportPaused { waveformFrame };
inline const juce::Colour chosenPattern { markerOther }; // the playlist's pattern list

// Social lists and the chat: white text reads on each of these (contrast 4.5:1 or more)
inline const juce::Colour chosenDarkRow { 0xff005a9e };  // the chosen row of a dark list
inline const juce::Colour chatAccent { 0xffc2255c };     // the chat's header and own messages
inline const juce::Colour chatAccentDark { 0xffa61e4d }; // the far end of the chat's gradients; Send and back buttons
inline const juce::Colour chatOffline { neutralGrey };   // the chat's connection dot while not joined
// On the pale conversation and white bubbles: dark text reads on each of these (4.5:1 or more)
inline const juce::Colour chatTime { 0xff4a5568 };   // a message's time under its bubble
inline const juce::Colour chatSender { 0xff4c51bf }; // the sender's name in a friend's bubble

// Cloud lists: invitations, permissions, snapshots and the activity feed
inline const juce::Colour chosenRow { keyHighlight }; // also the automation lane manager
inline const juce::Colour rowTitle { keyHighlight };  // user and project names
inline const juce::Colour accepted { roleEditor };
inline const juce::Colour rejected { signalRed };
inline const juce::Colour pending { roleCommenter }; // also the button that cancels an invitation
inline const juce::Colour changeRoleButton { chosenPattern };

/** The contrast ratio of two colours by their relative luminance, from 1 to 21. */
double contrastRatio (juce::Colour, juce::Colour);

/** The colour nearest to `wanted` of the same hue that reads on `background` with at least the
    given contrast: darker on a light background, lighter on a dark one. A text keeps the colour
    that says what it means (green for accepted, red for refused) and stays legible. The default
    is a little over the 4.5:1 that small text needs, for the edges that anti-aliasing softens. */
juce::Colour readableOn (juce::Colour background, juce::Colour wanted, double minimumContrast = 5.0);
} // namespace Palette
