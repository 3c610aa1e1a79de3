#pragma once

#include "plugins/VSTIntegrationManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumivard::test
{
/** The fixture plug-ins the build makes (tests/plugins/fixtures). */
inline const char* const gainBundle = "Lumivard Test Gain.vst3";
inline const char* const synthBundle = "Lumivard Test Synth.vst3";
inline const char* const crashBundle = "Lumivard Test Crash.vst3";
inline const char* const throwBundle = "Lumivard Test Throw.vst3";
inline const char* const nonFiniteBundle = "Lumivard Test NonFinite.vst3";
inline const char* const monoBundle = "Lumivard Test Mono.vst3";
inline const char* const bigStateBundle = "Lumivard Test Big State.vst3";
inline const char* const slowBundle = "Lumivard Test Slow.vst3";
inline const char* const faultBundle = "Lumivard Test Fault.vst3";

inline juce::File fixtureFolder()
{
    return juce::File (LUMIVARD_FIXTURE_VST3_DIR);
}

/** Copies fixture bundles into a folder (by default the temporary HOME's "~/.vst3"). */
inline juce::File installFixtures (const juce::StringArray& bundles = { gainBundle, synthBundle, crashBundle },
                                   juce::File folder = temporaryHome().getChildFile (".vst3"))
{
    folder.createDirectory();

    for (const auto& bundle : bundles)
    {
        const auto source = fixtureFolder().getChildFile (bundle);
        EXPECT_TRUE (source.isDirectory()) << "fixture not built: " << source.getFullPathName();
        EXPECT_TRUE (source.copyDirectoryTo (folder.getChildFile (bundle)));
    }

    return folder;
}

/** The identifier of the known plug-in with that name, or empty. */
inline juce::String identifierOf (const PluginHost& host, const juce::String& name)
{
    for (const auto& info : host.getPluginInfos())
        if (info.name == name)
            return info.identifier;

    return {};
}

constexpr double testRate = 44100.0;
constexpr int testBlock = 512;

/** A manager with the gain and synth fixtures installed and scanned, prepared at 44.1 kHz / 512. */
struct ScannedManager
{
    ScannedManager()
    {
        manager->getPluginHost().scanAllPaths();
        gain = identifierOf (manager->getPluginHost(), "Lumivard Test Gain");
        synth = identifierOf (manager->getPluginHost(), "Lumivard Test Synth");
        manager->prepareToPlay (testRate, testBlock);
    }

    juce::AudioPluginInstance* plugin (int trackIndex, size_t slot)
    {
        auto* track = manager->getTrack (trackIndex);
        return track != nullptr ? track->getPluginInstance (slot) : nullptr;
    }

    /** A block of constant 1.0 through the engine's chains. */
    float process()
    {
        juce::AudioBuffer<float> buffer (2, testBlock);
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, testBlock);

        juce::MidiBuffer midi;
        manager->processBlock (buffer, midi);
        return buffer.getSample (1, testBlock - 1);
    }

    bool installed = (installFixtures ({ gainBundle, synthBundle }), true);
    std::unique_ptr<VSTIntegrationManager> manager = std::make_unique<VSTIntegrationManager>();
    juce::String gain, synth;
};

/** The gain fixture's "gain" parameter runs 0 to 2: the normalised value for a linear gain. */
inline float normalisedGain (float linear)
{
    return linear / 2.0f;
}
} // namespace lumivard::test
