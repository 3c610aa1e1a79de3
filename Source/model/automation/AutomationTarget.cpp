/*
 * Splits a parameter id at its colons and recognises the mixer and plug-in forms; whatever fits
 * neither comes back with the default kind and indices of -1.
 */
#include "AutomationTarget.h"

namespace lumivard::automation
{
namespace
{
    bool isDecimal (const juce::String& text)
    {
        // At most nine digits, so the largest index, 999999999, fits an int.
        return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9;
    }
} // namespace

AutomationTarget AutomationTarget::parse (const juce::String& parameterId)
{
    AutomationTarget target;
    const auto parts = juce::StringArray::fromTokens (parameterId, ":", {});

    if (parts.size() >= 3 && parts[0] == "track" && isDecimal (parts[1]))
    {
        const auto& what = parts[2];
        target.trackIndex = parts[1].getIntValue();

        if (what == "volume")
            target.kind = Kind::trackVolume;
        else if (what == "pan")
            target.kind = Kind::trackPan;
        else if (what == "mute")
            target.kind = Kind::trackMute;
        else if (what == "solo")
            target.kind = Kind::trackSolo;
        else
            target.trackIndex = -1;

        // An unknown third part, as in "track:3:send", leaves kind as other and resets trackIndex
        // to -1.
        return target;
    }

    if (parts.size() >= 5 && parts[0] == "plugin" && parts[3] == "param")
    {
        const auto instance = juce::StringArray::fromTokens (parts[2], "_", {});

        target.kind = Kind::pluginParameter;
        target.trackIndex = parts[1].getIntValue();
        // "plugin:2:track_7_slot_3:param:12" gives track 2, slot 3 and parameter 12; the 7 is not
        // used. An instance part of another form gives slot 0.
        target.slotIndex = instance.size() >= 4 && instance[0] == "track" && instance[2] == "slot" ? instance[3].getIntValue() : 0;
        target.parameterIndex = parts[4].getIntValue();
    }

    return target;
}
} // namespace lumivard::automation
