#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::automation
{
/** What an automation parameter id drives, parsed once when a lane is published so that the
    audio thread needs no string work:
    - "track:<n>:volume", ":pan", ":mute", ":solo" (at least three parts, <n> a decimal track
      index) drive the mixer;
    - "plugin:<track>:track_<id>_slot_<s>:param:<p>" drives a plug-in parameter;
    - anything else (sends, master, tempo) is `other`.
*/
struct AutomationTarget
{
    enum class Kind
    {
        trackVolume,
        trackPan,
        trackMute,
        trackSolo,
        pluginParameter,
        other
    };

    Kind kind = Kind::other;
    int trackIndex = -1;     // the mixer track, or for plug-in ids the number after "plugin:"
    int slotIndex = -1;      // plug-in ids only
    int parameterIndex = -1; // plug-in ids only

    static AutomationTarget parse (const juce::String& parameterId);
};
} // namespace lumivard::automation
