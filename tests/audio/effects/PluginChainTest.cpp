/*
 * Drives the effect registry, single chains, the per-track store and the playback engine's view of
 * it, mostly through real effects rather than fakes. A registry turns exact names into effects, a
 * chain holds and runs them in order, and the store writes chains out as JSON and puts them back.
 * Preparation (sample rate and block size) can reach an effect from the registry, the chain or the
 * engine, so several tests set different rates to see which one wins. The last test runs an edit
 * on a second thread and uses static events to stop it half way while a block is processed.
 */
#include "audio/AudioPlaybackManager.h"
#include "audio/effects/GainPlugin.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginChainStore.h"
#include "audio/effects/PluginManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
juce::StringArray namesOf (const PluginChain& chain)
{
    juce::StringArray names;
    for (int i = 0; i < chain.getNumPlugins(); ++i)
        names.add (chain.getPlugin (i)->getPluginName());
    return names;
}

/** An effect that refuses to be prepared, to see the chain pass it over. */
class UnpreparableEffect : public GainPlugin
{
public:
    // The three overrides work together: initialize fails, so the chain should leave the effect
    // out, and processBlock silences the buffer, so running it anyway would turn the expected 0.75
    // into 0.
    juce::String getName() const override { return "Broken"; }
    bool initialize (double, int) override { return false; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
};
} // namespace

TEST (PluginManager, ListsFiltersAndCreatesByExactName)
{
    PluginManager registry;
    // Compared as a whole list, so the order counts as well as the content: a new built-in effect
    // has to be entered here at its alphabetical place.
    const juce::StringArray all { "Compressor", "Delay", "Gain", "Low Pass Filter", "Reverb" };

    EXPECT_EQ (registry.getAvailablePlugins(), all);
    EXPECT_EQ (registry.getPluginsByCategory ("Effect"), all);

    // The lower-case "effect" shows that categories, like names, are matched with case; the other
    // two are categories without a built-in effect.
    for (auto* other : { "Instrument", "Utility", "effect" })
        EXPECT_TRUE (registry.getPluginsByCategory (other).isEmpty()) << other;

    EXPECT_EQ (registry.createPlugin ("gain"), nullptr);
    EXPECT_NE (registry.createPlugin ("Gain"), nullptr);

    const auto info = registry.getPluginInfo ("Reverb");
    EXPECT_EQ (info.name, "Reverb");
    EXPECT_EQ (info.manufacturer, "Lumivard");
    EXPECT_EQ (info.version, "1.0.0");
    EXPECT_EQ (info.category, "Effect");
    // An unknown name gives a blank description instead of a failure, so callers can tell by the
    // empty name.
    EXPECT_TRUE (registry.getPluginInfo ("Chorus").name.isEmpty());
}

TEST (PluginManager, ARateOfZeroTurnsPreparationOff)
{
    PluginManager registry;
    // The registry would otherwise prepare what it creates; with a rate of 0 the delay comes back
    // unprepared.
    registry.initialize (0.0, 512);
    auto delay = registry.createPlugin ("Delay");

    // An unprepared delay has no memory, so it leaves the signal as it is.
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // A single impulse in sample 0 is enough: a prepared delay would mix its wet level into that
    // sample and change it.
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    delay->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
}

TEST (PluginChain, AddsRemovesAndMoves)
{
    PluginManager registry;
    // Deliberately not 44100 Hz, so that the rate check below can tell the registry's rate from
    // the one the effect gets when it joins a chain.
    registry.initialize (96000.0, 64);
    PluginChain chain;

    // Both failures, an unknown name and a missing registry, return -1 and must leave the chain
    // empty; a success returns the index of the new effect.
    EXPECT_EQ (chain.addPlugin ("gain", &registry), -1);
    EXPECT_EQ (chain.addPlugin ("Gain", nullptr), -1);
    EXPECT_EQ (chain.getNumPlugins(), 0);

    EXPECT_EQ (chain.addPlugin ("Gain", &registry), 0);
    EXPECT_EQ (chain.getPlugin (0)->getSampleRate(), 44100.0) << "a chain never prepared leaves the effect at 44100 Hz";
    EXPECT_TRUE (chain.getPlugin (0)->isInitialized());

    // Here `to` is the index the effect has after the move, counted once it has been taken out.
    // Moving 0 to 2 in Gain, Delay, Reverb leaves Delay, Reverb and then puts Gain at 2, giving
    // Delay, Reverb, Gain. A move onto itself or with an index outside 0 to 2 returns false and
    // changes nothing.
    const struct
    {
        int from, to;
        bool result;
        juce::StringArray after;
    } cases[] = {
        { 0, 1, true, { "Delay", "Gain", "Reverb" } },
        { 1, 2, true, { "Gain", "Reverb", "Delay" } },
        { 2, 1, true, { "Gain", "Reverb", "Delay" } },
        { 2, 0, true, { "Reverb", "Gain", "Delay" } },
        { 0, 2, true, { "Delay", "Reverb", "Gain" } },
        { 1, 1, false, { "Gain", "Delay", "Reverb" } },
        { 1, 3, false, { "Gain", "Delay", "Reverb" } },
        { -1, 0, false, { "Gain", "Delay", "Reverb" } },
    };

    for (auto& c : cases)
    {
        // A fresh chain for each case, since a successful move would alter the starting order of
        // the next one.
        PluginChain abc;
        abc.addPlugin ("Gain", &registry);
        abc.addPlugin ("Delay", &registry);
        abc.addPlugin ("Reverb", &registry);
        EXPECT_EQ (abc.movePlugin (c.from, c.to), c.result) << c.from << "->" << c.to;
        EXPECT_EQ (namesOf (abc), c.after) << c.from << "->" << c.to;
    }

    chain.addPlugin ("Delay", &registry);
    // The chain holds Gain and Delay, so 2 is one past the end; the refusal must not disturb the
    // removal of index 0 that follows.
    EXPECT_FALSE (chain.removePlugin (2));
    EXPECT_TRUE (chain.removePlugin (0));
    EXPECT_EQ (namesOf (chain), juce::StringArray ("Delay"));
    EXPECT_EQ (chain.getPlugin (1), nullptr);
}

TEST (PluginChain, StateRoundTripAndRestoreRules)
{
    PluginManager registry;
    PluginChain chain;
    // An empty chain still writes its "plugins" array, which is what lets a restore tell it from a
    // missing value.
    EXPECT_EQ (juce::JSON::toString (chain.getState (&registry), true), "{\"plugins\": []}");

    chain.addPlugin ("Gain", &registry);
    chain.addPlugin ("Compressor", &registry);
    chain.getPlugin (0)->getPlugin()->setParameter (0, 0.25f);
    chain.getPlugin (1)->getPlugin()->setParameter (1, 1.0f);

    // Comparing the text of both states covers names, order and every saved value at once, without
    // listing the parameters here.
    const auto saved = juce::JSON::toString (chain.getState (&registry));
    PluginChain restored;
    restored.setState (juce::JSON::parse (saved), &registry);
    EXPECT_EQ (juce::JSON::toString (restored.getState (&registry)), saved);

    // Unknown names are skipped with their state; empty names and non-objects are skipped; an
    // entry without a state keeps the defaults.
    restored.setState (juce::JSON::parse (R"({"plugins": [{"name": "Chorus", "state": {"gain": 0.1}},
                                                          {"name": "Gain", "state": {"gain": 1.5}},
                                                          {"name": "", "state": {}}, 7,
                                                          {"name": "Delay"}]})"),
                       &registry);
    EXPECT_EQ (namesOf (restored), juce::StringArray ("Gain", "Delay"));
    // The state holds the real gain while the parameter runs from 0 to 1: a gain of 1.5 is read
    // back as 0.75, half of it. That the first effect has this value also shows that the skipped
    // "Chorus" did not pass its state on.
    EXPECT_FLOAT_EQ (restored.getPlugin (0)->getPlugin()->getParameter (0), 0.75f);
    // The default delay of 250 ms on a scale where 0.5 is 1000 ms, so 250 / 2000 = 0.125.
    EXPECT_FLOAT_EQ (restored.getPlugin (1)->getPlugin()->getParameter (0), 0.125f);

    const auto before = juce::JSON::toString (restored.getState (&registry));
    restored.setState (juce::JSON::parse (saved), nullptr);
    restored.setState ("text", &registry);
    EXPECT_EQ (juce::JSON::toString (restored.getState (&registry)), before) << "null registry or non-object: unchanged";

    // Prepares the chain first, so that the last check proves that restoring an object without
    // "plugins" drops the preparation along with the effects.
    restored.initialize (44100.0, 512);
    restored.setState (juce::JSON::parse ("{}"), &registry);
    EXPECT_EQ (restored.getNumPlugins(), 0);
    EXPECT_FALSE (restored.isInitialized());
}

TEST (PluginChain, RestoredChainKeepsItsPreparation)
{
    PluginManager registry;
    PluginChain chain;
    // Must come before setState: the restored effects take their rate and block size from the
    // chain, as the registry is given none in this test.
    chain.initialize (48000.0, 256);
    chain.setState (juce::JSON::parse (R"({"plugins": [{"name": "Delay"}, {"name": "Gain"}]})"), &registry);

    EXPECT_TRUE (chain.isInitialized());
    for (int i = 0; i < chain.getNumPlugins(); ++i)
    {
        EXPECT_EQ (chain.getPlugin (i)->getSampleRate(), 48000.0);
        EXPECT_EQ (chain.getPlugin (i)->getBlockSize(), 256);
    }
}

TEST (PluginChain, ProcessesInOrderAndPassesOverUnpreparedEffects)
{
    PluginManager registry;
    registry.registerBuiltinPlugin ("Broken", [] { return std::make_unique<UnpreparableEffect>(); });

    PluginChain chain;
    chain.addPlugin ("Gain", &registry);
    chain.addPlugin ("Broken", &registry);
    chain.addPlugin ("Gain", &registry);
    // The return value is false as soon as one effect fails, yet the two gains are still prepared
    // and must go on working.
    EXPECT_FALSE (chain.initialize (44100.0, 512));

    // Two independent gains: 0.5 then 1.5.
    chain.getPlugin (0)->getPlugin()->setParameter (0, 0.25f);
    chain.getPlugin (2)->getPlugin()->setParameter (0, 0.75f);
    // The checks below include sample 0, so the new gains have to be in force from the start of
    // the block; a ramp from the earlier values would show up there.
    chain.getPlugin (0)->getPlugin()->reset();
    chain.getPlugin (2)->getPlugin()->reset();
    chain.initialize (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 1.0f, 64);
    juce::MidiBuffer midi;
    chain.processAudio (buffer, midi);
    // 1.0 * 0.5 * 1.5 = 0.75 in both channels, with the broken effect between the gains passed
    // over.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 63), 0.75f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), 0.75f);
}

// Regression: chains of tracks 32 and above, and every chain when no device had started, were
// dropped on save.
TEST (PluginChainStore, SavesEveryChainAndRestoresThemBeforeAnyDevice)
{
    PluginManager registry;
    AudioPlaybackManager engine;
    // Each key is a track number and each value a chain. "x" reads as 0 and is kept, while the
    // negative track and the value that is not an object are left out, so five entries give three
    // chains.
    const auto section = juce::JSON::parse (R"({"40": {"plugins": [{"name": "Gain", "state": {"gain": 0.5}}]},
                                                "3": {"plugins": [{"name": "Delay"}]},
                                                "x": {"plugins": []},
                                                "-2": {"plugins": [{"name": "Gain"}]},
                                                "7": "not a chain"})");
    {
        // Lives in its own block so that it is destroyed before the engine, whose lookup after the
        // block shows that no pointer to a dead chain remains.
        PluginChainStore store (registry, engine);
        ASSERT_TRUE (store.restoreFromJson (section));
        EXPECT_EQ (store.getNumChains(), 3) << "tracks 40, 3 and 0 (a name that is not a number)";
        EXPECT_EQ (engine.getPluginChainForTrack (40), store.getChain (40)) << "installed at once";
        EXPECT_EQ (engine.getPluginChainForTrack (0), store.getChain (0));

        const auto saved = store.toJson();
        // Tracks come out in numeric order, although 40 was read first. The delay had no state and
        // is written with its defaults; 0.3 shows extra digits because a float is widened to
        // double.
        EXPECT_EQ (juce::JSON::toString (saved, true),
                   R"({"0": {"plugins": []}, "3": {"plugins": [{"name": "Delay", "state": {"delayTimeMs": 250.0, "feedback": 0.300000011920929, "wetLevel": 0.5}}]}, "40": {"plugins": [{"name": "Gain", "state": {"gain": 0.5}}]}})");

        EXPECT_FALSE (store.restoreFromJson (juce::JSON::parse ("{}")));
        EXPECT_EQ (store.getNumChains(), 3) << "an empty section changes nothing";
        EXPECT_FALSE (store.restoreFromJson ("text"));

        engine.prepareToPlay (256, 48000.0);
        EXPECT_EQ (store.getChain (40)->getSampleRate(), 48000.0) << "the device start prepares them";
        EXPECT_TRUE (store.getChain (40)->isInitialized());
    }

    EXPECT_EQ (engine.getPluginChainForTrack (40), nullptr) << "the store's destruction takes its chains out of the engine";
}

namespace
{
/** A gain whose next preparation or reset waits until the test lets it go, so that the chain's
    edit is caught half way. */
class HeldEffect : public GainPlugin
{
public:
    juce::String getName() const override { return "Held"; }

    bool initialize (double rate, int block) override
    {
        holdIfArmed();
        return GainPlugin::initialize (rate, block);
    }

    void reset() override
    {
        holdIfArmed();
        GainPlugin::reset();
    }

    // Static, because the registry's factory creates the effect and the test controls it from
    // outside. Both events are manual-reset: once signalled they stay so until reset, so each case
    // has to reset them.
    static inline std::atomic<bool> armed { false };
    static inline juce::WaitableEvent entered { true }, release { true };

private:
    static void holdIfArmed()
    {
        // The exchange lets exactly one call through to the wait; later preparations or resets run
        // straight on until the test arms the effect again.
        if (armed.exchange (false))
        {
            entered.signal();
            release.wait (-1);
        }
    }
};
} // namespace

TEST (PluginChain, ABlockDuringAnEditPassesTheMixThroughInsteadOfSilencingIt)
{
    // A missed try-lock cleared the whole mix, and preparing the chain held that lock while the
    // delay reallocated its memory.
    struct Case
    {
        const char* edit;
        std::function<void (PluginChain&)> run;
        // Expected count of blocks that could not get at the effects. Preparation gives 0 because
        // the block still gets in while the effect is held; a reset gives 1 because the block
        // misses its try-lock and goes through unprocessed.
        int bypassedBlocks; // the lock is held only for a swap, never while effects are prepared
    };

    const Case cases[] = {
        { "prepare", [] (PluginChain& chain) { chain.initialize (44100.0, 256); }, 0 },
        { "reset", [] (PluginChain& chain) { chain.reset(); }, 1 },
    };

    PluginManager registry;
    registry.registerBuiltinPlugin ("Held", [] { return std::make_unique<HeldEffect>(); });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        PluginChain chain;
        chain.initialize (48000.0, 256);
        // Added before arming, because adding to a prepared chain prepares the effect, and an
        // armed one would wait here with nobody to release it.
        ASSERT_EQ (chain.addPlugin ("Held", &registry), 0);

        HeldEffect::entered.reset();
        HeldEffect::release.reset();
        HeldEffect::armed = true;
        std::thread editor ([&] { c.run (chain); });
        // From here on the editor is known to be inside the effect, so the block below runs in the
        // middle of the edit and not before or after it.
        ASSERT_TRUE (HeldEffect::entered.wait (30000));

        juce::AudioBuffer<float> mix (2, 256);
        mix.clear();
        mix.setSample (0, 10, 0.5f);
        mix.setSample (1, 20, -0.25f);
        juce::MidiBuffer midi;
        chain.processAudio (mix, midi);

        // Has to precede the join: the held effect waits without a time limit, so joining first
        // would never return.
        HeldEffect::release.signal();
        editor.join();

        EXPECT_EQ (mix.getSample (0, 10), 0.5f);
        EXPECT_EQ (mix.getSample (1, 20), -0.25f);
        EXPECT_EQ (chain.getNumBypassedBlocks(), c.bypassedBlocks);
    }
}
