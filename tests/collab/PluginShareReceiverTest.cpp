/*
 * Drives PluginShareReceiver with JSON messages against a fake host, so no real plug-in engine is
 * needed. The fake logs what the receiver asks of it in counters and string lists, and the tests
 * compare those logs with what each message should cause. One test checks how often the engine
 * gets prepared. The other checks which messages are turned away, and in what order the interface
 * is refreshed, partly once the message loop has run.
 */
#include "collab/PluginShareReceiver.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::var message (const juce::String& json)
{
    return juce::JSON::parse (json);
}

/** The plug-in engine reduced to its format and what reached it. */
struct FakeHost : PluginShareReceiver::Host
{
    bool engine = true, prepared = true;
    double engineRate = 44100.0, workspaceRate = 44100.0;
    int engineBlock = 512, workspaceBlock = 512;
    int prepares = 0;
    juce::StringArray applied, refreshes;

    bool hasPluginEngine() const override { return engine; }
    bool isPluginEnginePrepared() const override { return prepared; }
    double getPluginEngineSampleRate() const override { return engineRate; }
    int getPluginEngineBlockSize() const override { return engineBlock; }
    double getWorkspaceSampleRate() const override { return workspaceRate; }
    int getWorkspaceBlockSize() const override { return workspaceBlock; }
    // Stores the format it is given, so the next message finds an engine that matches the
    // workspace. Without this, the "not prepared" case would count 50 prepares, not 1.
    void preparePluginEngine (double rate, int block) override
    {
        ++prepares;
        prepared = true;
        engineRate = rate;
        engineBlock = block;
    }
    // Logs only the type, so the tests can check which messages got through and in what order.
    juce::String applyPeerPluginMessage (const juce::var& m) override
    {
        applied.add (m["type"].toString());
        return m["type"].toString();
    }
    // Id 7 maps to index 3, so a test can tell a translated id from one passed on as it came; -1
    // means no such track.
    int getTrackIndexForId (juce::int64 id) const override { return id == 7 ? 3 : -1; }
    void repaintTrackList (bool all) override { refreshes.add (all ? "list+arrangement" : "list"); }
    bool refreshChainWindow (int track, bool rebuild) override
    {
        refreshes.add ("window " + juce::String (track) + (rebuild ? " rebuilt" : ""));
        return true;
    }
};
} // namespace

// Fault: every received plug-in message re-prepared the whole engine.
TEST (PluginShareReceiver, PreparesOnlyAnUnpreparedEngineOrOneWhoseFormatChanged)
{
    struct Case
    {
        const char* name;
        bool prepared;
        double engineRate, workspaceRate;
        int engineBlock, workspaceBlock;
        int prepares;
    };
    const Case cases[] = {
        { "prepared, same format", true, 44100.0, 44100.0, 512, 512, 0 },
        { "not prepared", false, 44100.0, 44100.0, 512, 512, 1 },
        { "rate changed", true, 44100.0, 48000.0, 512, 512, 1 },
        { "block changed", true, 44100.0, 44100.0, 512, 256, 1 },
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        host.prepared = c.prepared;
        host.engineRate = c.engineRate;
        host.workspaceRate = c.workspaceRate;
        host.engineBlock = c.engineBlock;
        host.workspaceBlock = c.workspaceBlock;
        PluginShareReceiver receiver (host);

        // Repeats one message to tell a prepare per format change from a prepare per message.
        for (int i = 0; i < 50; ++i)
            receiver.handlePluginShareMessage (message (R"({"type": "setParam", "trackIndex": 1, "slotIndex": 0, "paramIndex": 2, "value": 0.5})"));

        EXPECT_EQ (host.prepares, c.prepares) << c.name;
        EXPECT_EQ (host.applied.size(), 50) << c.name;
    }
}

TEST (PluginShareReceiver, BadMessagesReachNoEngineAndRefreshesFollowTheType)
{
    FakeHost host;
    PluginShareReceiver receiver (host);

    // In turn: not an object, a fractional track index, an id the host doesn't know, a negative
    // index.
    for (const auto* bad : { R"("text")", R"({"type": "add", "trackIndex": 1.5, "slotIndex": 0, "pluginTypeId": "x"})", R"({"type": "move", "trackId": 8})",
                             R"({"type": "remove", "trackIndex": -2})" })
        receiver.handlePluginShareMessage (message (bad));

    EXPECT_TRUE (host.applied.isEmpty());

    receiver.handlePluginShareMessage (message (R"({"type": "move", "trackId": 7, "fromSlotIndex": 1, "toSlotIndex": 0})"));
    receiver.handlePluginShareMessage (message (R"({"type": "setParam", "trackIndex": 2})"));
    receiver.handlePluginShareMessage (message (R"({"type": "add", "trackIndex": 4, "slotIndex": 0, "pluginTypeId": "x"})"));
    EXPECT_EQ (host.applied, juce::StringArray ({ "move", "setParam", "add" }));
    // Read before the message loop runs, while the refresh for the added track is still waiting.
    EXPECT_EQ (receiver.getPendingRefreshTracks(), std::set<int> ({ 4 }));

    // The move accounts for window 3, its id 7 translated; setParam on track 2 leaves no window
    // entry.
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return host.refreshes.size() == 4; }, 30000));
    EXPECT_EQ (host.refreshes, juce::StringArray ({ "window 3", "list", "list+arrangement", "window 4 rebuilt" }));
    EXPECT_TRUE (receiver.getPendingRefreshTracks().empty());

    host.engine = false;
    receiver.handlePluginShareMessage (message (R"({"type": "add", "trackIndex": 4})"));
    // Still the three from above, as the list is never cleared.
    EXPECT_EQ (host.applied.size(), 3);
}
