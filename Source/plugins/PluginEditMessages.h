#pragma once

#include <juce_core/juce_core.h>

namespace lumivard
{
namespace net
{
    /** Opens every plug-in edit message: what the message asks for. */
    enum class PluginMessageType : juce::uint8
    {
        addPlugin = 0,
        removePlugin = 1,
        movePlugin = 2,
        setParam = 3,
        setState = 4,
        bypass = 5,
        lockPlugin = 6,
        unlockPlugin = 7
    };

    // Track ids are the engine's track ids; slot indices are positions in that track's chain.
    struct MsgAddPlugin
    {
        PluginMessageType type = PluginMessageType::addPlugin;
        juce::uint64 trackId = 0;
        juce::uint64 slotIndex = 0;
        juce::String pluginTypeId;
    };

    struct MsgRemovePlugin
    {
        PluginMessageType type = PluginMessageType::removePlugin;
        juce::uint64 trackId = 0;
        juce::uint64 slotIndex = 0;
    };

    struct MsgMovePlugin
    {
        PluginMessageType type = PluginMessageType::movePlugin;
        juce::uint64 trackId = 0;
        juce::uint64 fromSlot = 0;
        juce::uint64 toSlot = 0;
    };

    struct MsgSetParam
    {
        PluginMessageType type = PluginMessageType::setParam;
        juce::uint64 trackId = 0;
        juce::uint64 slotIndex = 0;
        juce::int32 paramIndex = 0;
        float value = 0.0f;
    };

    struct MsgBypass
    {
        PluginMessageType type = PluginMessageType::bypass;
        juce::uint64 trackId = 0;
        juce::uint64 slotIndex = 0;
        bool bypassed = false;
    };

    struct MsgSetState
    {
        PluginMessageType type = PluginMessageType::setState;
        juce::uint64 trackId = 0;
        juce::uint64 slotIndex = 0;
        juce::uint64 word = 0;
    };

    struct MsgLockPlugin
    {
        PluginMessageType type = PluginMessageType::lockPlugin;
    };

    struct MsgUnlockPlugin
    {
        PluginMessageType type = PluginMessageType::unlockPlugin;
    };
} // namespace net

/** One entry of the real-time queue: plain data, copied whole between the threads. */
struct RealtimeEvent
{
    static constexpr juce::uint8 setParameterKind = 0;
    static constexpr juce::uint8 setStateKind = 1;
    static constexpr juce::uint8 bypassKind = 5;

    juce::uint8 kind = 0;
    juce::uint64 trackId = 0;
    juce::uint64 slotIndex = 0;
    juce::int32 paramIndex = -1; // -1 in events that are not parameter events
    float value = 0.0f;          // bypass: 1 = bypassed, 0 = not
    juce::uint64 word = 0;       // set-state events only
};
} // namespace lumivard
