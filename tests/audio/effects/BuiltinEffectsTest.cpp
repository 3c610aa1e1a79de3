/*
 * Checks the five built-in effects, first through the interface they share and then one by one
 * against values worked out by hand. Tests choose settings through setParameter, which takes
 * normalised values from 0 to 1, or through setState, which takes natural units such as Hz, ms or
 * dB; they call initialize before any audio is processed. Test signals are constants, sines,
 * single impulses or seeded noise, so expected samples can be calculated or repeated exactly.
 * Effects keep their history between process calls, which is why most checks start from a fresh
 * instance.
 */
#include "audio/effects/CompressorPlugin.h"
#include "audio/effects/DelayPlugin.h"
#include "audio/effects/GainPlugin.h"
#include "audio/effects/LowPassFilterPlugin.h"
#include "audio/effects/ReverbPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
constexpr double rate = 44100.0;

// A steady level makes gain directly readable: the output divided by the value is the gain at that
// sample.
juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    return buffer;
}

// Starts at phase 0 with an amplitude of 1, the same in each channel.
juce::AudioBuffer<float> sine (double hz, int samples, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return buffer;
}

// Hands over the whole buffer in one call, whatever its length. Several tests initialise for 512
// samples and then pass thousands, so an effect must not rely on the prepared block size as a
// limit.
void process (PluginInterface& effect, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    effect.processBlock (buffer, midi);
}

// Returns the steady-state gain in dB. A sine of amplitude 1 has an RMS of sqrt(0.5), so dividing
// by that makes an unchanged signal read 0 dB. The effect must be initialised already, and it
// keeps this tone in its history afterwards.
double gainDbOfSineThrough (PluginInterface& effect, double hz)
{
    auto buffer = sine (hz, 44100);
    process (effect, buffer);
    // Skip the first half second so the filter has settled.
    return juce::Decibels::gainToDecibels ((double) buffer.getRMSLevel (0, 22050, 22050) / std::sqrt (0.5));
}

// Returns factories rather than effects, so each caller builds its own instance with untouched
// state. The order matters: the metadata test matches its parameter counts by position.
std::vector<std::function<std::unique_ptr<BuiltinEffect>()>> allEffects()
{
    return { [] { return std::make_unique<GainPlugin>(); },
             [] { return std::make_unique<LowPassFilterPlugin>(); },
             [] { return std::make_unique<DelayPlugin>(); },
             [] { return std::make_unique<ReverbPlugin>(); },
             [] { return std::make_unique<CompressorPlugin>(); } };
}

// Builds a state object like the ones effects load, keyed by parameter name. The returned var
// takes over the new DynamicObject through its reference count, so nothing has to delete it.
juce::var stateOf (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (auto& m : members)
        object->setProperty (m.first, m.second);
    return juce::var (object);
}
} // namespace

TEST (BuiltinEffects, MetadataAndOutOfRangeIndices)
{
    // One count per factory, in the order of allEffects: gain, low-pass, delay, reverb,
    // compressor. A new effect needs its entry at the same position in both.
    const int expectedCounts[] = { 1, 2, 3, 4, 5 };
    int i = 0;

    for (auto& make : allEffects())
    {
        auto effect = make();
        EXPECT_EQ (effect->getManufacturer(), "Lumivard");
        EXPECT_EQ (effect->getVersion(), "1.0.0");
        EXPECT_EQ (effect->getCategory(), "Effect");
        EXPECT_EQ (effect->getNumParameters(), expectedCounts[i++]);
        // Valid indices end at 4 even for the compressor, so 5, −1 and 9 are out of range for each
        // effect. They must give empty text or zero rather than fail.
        EXPECT_TRUE (effect->getParameterText (5).isEmpty());
        EXPECT_TRUE (effect->getParameterName (-1).isEmpty());
        EXPECT_EQ (effect->getParameter (9), 0.0f);
        EXPECT_FALSE (effect->hasEditor());

        for (int p = 0; p < effect->getNumParameters(); ++p)
        {
            // Defaults are normalised like the values setParameter takes. The small tolerance
            // allows for rounding when a value is converted and read back.
            effect->setParameter (p, effect->getParameterDefaultValue (p));
            EXPECT_NEAR (effect->getParameter (p), effect->getParameterDefaultValue (p), 1.0e-5f) << effect->getName() << " " << p;
        }
    }
}

TEST (BuiltinEffects, ParameterTexts)
{
    struct Case
    {
        std::function<std::unique_ptr<BuiltinEffect>()> make;
        int index;
        float normalised;
        const char* text;
    };

    // Each row pins one point of a parameter's scale. Gain is linear in amplitude, twice the
    // normalised value, so 0.5 is unity and 1.0 is a factor of 2, or 6 dB; zero shows as −80 dB.
    // Cutoff is logarithmic: 20 × 1000^0.5 = 632.456 Hz. Threshold is linear: −60 + 0.8 × 60 = −12
    // dB. Ratio is 1 + 0.15789473 × 19 = 4.
    const Case cases[] = {
        { [] { return std::make_unique<GainPlugin>(); }, 0, 0.5f, "0.0 dB" },
        { [] { return std::make_unique<GainPlugin>(); }, 0, 1.0f, "6.0 dB" },
        { [] { return std::make_unique<GainPlugin>(); }, 0, 0.0f, "-80.0 dB" },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, 0, 0.0f, "20 Hz" },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, 0, 1.0f, "20000 Hz" },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, 0, 0.5f, "632.456 Hz" },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, 1, 1.0f, "100.0%" },
        { [] { return std::make_unique<DelayPlugin>(); }, 0, 0.125f, "250.0 ms" },
        { [] { return std::make_unique<DelayPlugin>(); }, 1, 1.0f, "95.0%" },
        { [] { return std::make_unique<CompressorPlugin>(); }, 0, 0.8f, "-12.0 dB" },
        { [] { return std::make_unique<CompressorPlugin>(); }, 1, 0.15789473f, "4.0:1" },
        { [] { return std::make_unique<CompressorPlugin>(); }, 3, 1.0f / 3.0f, "10 ms" },
        { [] { return std::make_unique<CompressorPlugin>(); }, 4, 1.0f, "12.0 dB" },
    };

    for (auto& c : cases)
    {
        auto effect = c.make();
        effect->setParameter (c.index, c.normalised);
        EXPECT_EQ (effect->getParameterText (c.index), juce::String (c.text)) << effect->getName();
    }
}

TEST (GainPlugin, AppliesTheGainAndRampsChangesOver50ms)
{
    GainPlugin gain;
    gain.initialize (rate, 512);

    auto buffer = constant (2, 100, 0.5f);
    process (gain, buffer);
    EXPECT_EQ (buffer.getSample (1, 99), 0.5f) << "unity at the default";

    gain.setParameter (0, 0.25f); // linear 0.5
    // An input of 1.0 makes each output sample equal to the gain in force at that moment.
    buffer = constant (2, 3000, 1.0f);
    process (gain, buffer);

    // 50 ms is 0.05 × 44100 = 2205 steps, and the first sample already takes one. Sample 1102 has
    // taken 1103 steps, about half, so the gain there is close to 0.75. The second channel must
    // follow the same ramp, not continue it.
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f - 0.5f / 2205.0f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 1102), 0.75f, 1.0e-3f);
    EXPECT_GT (buffer.getSample (0, 2203), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 2204), 0.5f) << "the ramp ends on the target after 2205 samples";
    EXPECT_EQ (buffer.getSample (0, 2999), 0.5f);
}

TEST (LowPassFilterPlugin, PassesBelowAndAttenuatesAnOctaveAboveTheCutoff)
{
    LowPassFilterPlugin filter;
    filter.setState (stateOf ({ { "cutoffFreq", 1000.0 }, { "resonance", 0.5 } }));
    filter.initialize (rate, 512);

    // A second-order low-pass with Q = 1 / (2 − 0.5) = 2/3 at twice its cutoff: 1 / sqrt(9 + 4 / Q²).
    const auto q = 2.0 / 3.0;
    // Here 4 / Q² is also 9, so the expected gain is 1 / sqrt(18), about −12.6 dB. The
    // half-decibel tolerance covers the difference between this analogue formula and a digital
    // filter.
    const auto expectedDb = juce::Decibels::gainToDecibels (1.0 / std::sqrt (9.0 + 4.0 / (q * q)));

    EXPECT_NEAR (gainDbOfSineThrough (filter, 2000.0), expectedDb, 0.5);
    // Clears what the 2000 Hz tone left in the filter, so the second measurement starts from
    // silence.
    filter.reset();
    EXPECT_NEAR (gainDbOfSineThrough (filter, 100.0), 0.0, 0.1);
}

TEST (LowPassFilterPlugin, FiltersEachChannelWithItsOwnHistory)
{
    LowPassFilterPlugin filter;
    filter.initialize (rate, 512);

    auto stereo = sine (5000.0, 2048, 2);
    // The right channel is the left one inverted. A linear filter must return it inverted too; if
    // the channels shared history, each would disturb the other and neither would match the mono
    // reference.
    stereo.applyGain (1, 0, 2048, -1.0f);
    auto mono = sine (5000.0, 2048, 1);
    process (filter, stereo);

    LowPassFilterPlugin reference;
    reference.initialize (rate, 512);
    process (reference, mono);

    // Spot-checks every 97th sample, which lands on different phases of the 5000 Hz tone.
    for (int i = 0; i < 2048; i += 97)
    {
        EXPECT_FLOAT_EQ (stereo.getSample (0, i), mono.getSample (0, i));
        EXPECT_FLOAT_EQ (stereo.getSample (1, i), -mono.getSample (0, i));
    }
}

TEST (DelayPlugin, EchoesAnImpulseAtTheDelayWithFeedbackDecay)
{
    DelayPlugin delay;
    delay.setState (stateOf ({ { "delayTimeMs", 10.0 }, { "feedback", 0.5 }, { "wetLevel", 1.0 } }));
    delay.initialize (rate, 512);

    // 10 ms is 441 samples, so the echoes fall at 441, 882 and 1323, all within 1500. Each pass
    // through the feedback of 0.5 halves the level.
    juce::AudioBuffer<float> buffer (2, 1500);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    process (delay, buffer);

    // A wet level of 1 leaves none of the dry signal, so the impulse itself disappears from sample
    // 0.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 441), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 882), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 1323), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 1500), 0.0f) << "the right channel has its own line";
    // A tolerance of zero demands complete silence between the impulse and its first echo.
    EXPECT_NEAR (buffer.getRMSLevel (0, 1, 440), 0.0f, 0.0f);
}

// Regression: a delay time of 0 ms delayed by the whole 2-second memory.
TEST (DelayPlugin, ZeroDelayIsOneSample)
{
    DelayPlugin delay;
    delay.setState (stateOf ({ { "delayTimeMs", 0.0 }, { "feedback", 0.0 }, { "wetLevel", 1.0 } }));
    delay.initialize (rate, 512);

    juce::AudioBuffer<float> buffer (1, 8);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    process (delay, buffer);
    EXPECT_EQ (buffer.getSample (0, 1), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);

    // Parameter 1 is the feedback. Its normalised maximum maps to 0.95, below 1, so that echoes
    // die away instead of building up.
    delay.setParameter (1, 1.0f);
    EXPECT_FLOAT_EQ (delay.getNaturalValue (1), 0.95f) << "feedback never exceeds 0.95";
}

TEST (ReverbPlugin, MonoImpulseReachesTheOutputThroughTheShortestComb)
{
    ReverbPlugin reverb;
    reverb.setState (stateOf ({ { "wetLevel", 1.0 }, { "dryLevel", 0.0 } }));
    reverb.initialize (rate, 512);

    // Long enough to hold sample 1116, where the first reflection is due. With the dry level at 0,
    // anything heard earlier would be a fault in the timing.
    juce::AudioBuffer<float> buffer (1, 1200);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    process (reverb, buffer);

    // The impulse written into comb 1 comes out after 1116 samples, averaged over the four combs
    // (0.25) and passed through both all-passes unchanged in its first sample.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 1116), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1116), 0.25f);
}

// Regression: the right channel ran through the delay lines after the left one, so the sound
// depended on the block size.
TEST (ReverbPlugin, StereoFeedsTheMeanAndDoesNotDependOnTheBlockSize)
{
    // Runs the same noise through a fresh reverb in blocks of the given size and returns the
    // result. The fixed seed, drawn before any processing, makes the input identical for each
    // block size.
    auto render = [] (int blockSize) {
        ReverbPlugin reverb;
        reverb.initialize (rate, blockSize);
        juce::AudioBuffer<float> all (2, 8192);
        juce::Random random (42);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8192; ++i)
                all.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        for (int start = 0; start < 8192; start += blockSize)
        {
            // This buffer refers to a stretch of the large one instead of copying it, so
            // processing writes straight into the result. jmin keeps a last, shorter block inside
            // the 8192 samples.
            juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, 8192 - start));
            juce::MidiBuffer midi;
            reverb.processBlock (block, midi);
        }
        return all;
    };

    const auto whole = render (8192);
    const auto small = render (64);

    // The comparison is exact: splitting the signal must not change even the rounding.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ (whole.getSample (ch, i), small.getSample (ch, i)) << ch << " " << i;

    ReverbPlugin reverb;
    reverb.setState (stateOf ({ { "wetLevel", 1.0 }, { "dryLevel", 0.0 } }));
    reverb.initialize (rate, 512);
    juce::AudioBuffer<float> buffer (2, 1200);
    buffer.clear();
    // The impulse is on the left only, so the mean fed to the reverb is 0.5. A quarter of that,
    // 0.125, arrives at sample 1116 on both sides.
    buffer.setSample (0, 0, 1.0f);
    process (reverb, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1116), 0.125f) << "the mean of the channels feeds the reverb";
    EXPECT_FLOAT_EQ (buffer.getSample (1, 1116), 0.125f) << "and its output reaches both";
}

TEST (CompressorPlugin, SettlesAtTheRatioAboveTheThresholdAndLeavesQuietSignals)
{
    struct Case
    {
        float level, makeupDb, expectedGainDb;
    };

    // A steady signal 12 dB above a −12 dB threshold at ratio 4: 12 / 4 − 12 = −9 dB, plus makeup.
    const Case cases[] = { { 1.0f, 0.0f, -9.0f }, { 1.0f, 6.0f, -3.0f }, { 0.1f, 6.0f, 0.0f } };

    for (auto& c : cases)
    {
        CompressorPlugin compressor;
        compressor.setState (stateOf ({ { "threshold", -12.0 }, { "ratio", 4.0 }, { "makeupGain", (double) c.makeupDb } }));
        compressor.initialize (rate, 512);

        // Two seconds give the envelope time to settle; only the very last sample is judged.
        auto buffer = constant (2, 88200, c.level);
        process (compressor, buffer);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (buffer.getSample (1, 88199) / c.level), c.expectedGainDb, 0.05);
    }
}

// Regression: the envelope started at 0 dB, so every start began with gain reduction.
TEST (CompressorPlugin, StartsWithoutGainReduction)
{
    CompressorPlugin compressor;
    compressor.initialize (rate, 512);
    EXPECT_EQ (compressor.getEnvelopeDb(), -120.0f);

    // 0.5 is about −6 dB. The envelope must climb from −120 dB first, so these 64 samples, about
    // 1.5 ms, have to come out unchanged in both channels.
    auto buffer = constant (2, 64, 0.5f);
    process (compressor, buffer);
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 63), 0.5f);
}

// Regression: states from files and peers were applied unclamped; a feedback of 1.5, a ratio of 0,
// a cutoff at Nyquist or a huge gain filled the mix with NaN or infinity.
TEST (BuiltinEffects, HostileStatesAreClampedAndStayFinite)
{
    // NaN needs cases of its own because it compares false with everything, so an ordinary clamp
    // between two limits lets it through.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        std::function<std::unique_ptr<BuiltinEffect>()> make;
        juce::var state;
    };

    // Each row goes outside the accepted range in its own way: too large, negative, infinite or
    // not a number. 22050 Hz is exactly half the sample rate.
    const Case cases[] = {
        { [] { return std::make_unique<GainPlugin>(); }, stateOf ({ { "gain", 1.0e30 } }) },
        { [] { return std::make_unique<GainPlugin>(); }, stateOf ({ { "gain", inf } }) },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, stateOf ({ { "cutoffFreq", 30000.0 }, { "resonance", 5.0 } }) },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, stateOf ({ { "cutoffFreq", 22050.0 }, { "resonance", -3.0 } }) },
        { [] { return std::make_unique<LowPassFilterPlugin>(); }, stateOf ({ { "cutoffFreq", nan } }) },
        { [] { return std::make_unique<DelayPlugin>(); }, stateOf ({ { "feedback", 1.5 }, { "delayTimeMs", -5.0 }, { "wetLevel", 9.0 } }) },
        { [] { return std::make_unique<ReverbPlugin>(); }, stateOf ({ { "roomSize", 10.0 }, { "damping", -1.0 }, { "wetLevel", 1.0e9 } }) },
        { [] { return std::make_unique<CompressorPlugin>(); }, stateOf ({ { "ratio", 0.0 }, { "attack", -1.0 }, { "release", 0.0 }, { "makeupGain", 1.0e6 } }) },
        { [] { return std::make_unique<CompressorPlugin>(); }, stateOf ({ { "threshold", nan }, { "ratio", -inf } }) },
    };

    for (auto& c : cases)
    {
        auto effect = c.make();
        effect->initialize (rate, 512);
        // The state arrives after initialize here, the reverse of the tests above, so limits must
        // hold on an effect that is already set up.
        effect->setState (c.state);

        for (int p = 0; p < effect->getNumParameters(); ++p)
        {
            // Both comparisons are false for NaN, so these checks also catch a stored value that
            // is not a number.
            EXPECT_GE (effect->getParameter (p), -1.0e-6f) << effect->getName() << " " << p;
            EXPECT_LE (effect->getParameter (p), 1.0f + 1.0e-6f) << effect->getName() << " " << p;
        }

        juce::Random random (7);
        // 200 blocks of 512 samples are about 2.3 seconds, long enough for a feedback path with a
        // gain above 1 to grow. The limit of 100 catches such growth while the samples are still
        // finite.
        for (int block = 0; block < 200; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            process (*effect, buffer);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) < 100.0f)
                        << effect->getName() << " " << juce::JSON::toString (c.state, true);
        }
    }
}

TEST (BuiltinEffects, StateRoundTripsTheNaturalValues)
{
    CompressorPlugin compressor;
    // Sets the threshold to the middle of its range and the attack to its minimum; the ratio stays
    // at its default of 4.
    compressor.setParameter (0, 0.5f);
    compressor.setParameter (2, 0.0f);

    const auto state = compressor.getState();
    // The state holds natural units, not normalised ones: −60 + 0.5 × 60 = −30 dB.
    EXPECT_FLOAT_EQ ((float) state["threshold"], -30.0f);
    EXPECT_FLOAT_EQ ((float) state["attack"], 0.1f);
    EXPECT_FLOAT_EQ ((float) state["ratio"], 4.0f);

    CompressorPlugin restored;
    // Goes through JSON text and back, so the values must also survive being written out and
    // parsed.
    restored.setState (juce::JSON::parse (juce::JSON::toString (state)));
    for (int p = 0; p < 5; ++p)
        EXPECT_FLOAT_EQ (restored.getParameter (p), compressor.getParameter (p));

    restored.setState ("not an object");
    // A known name with a value of the wrong type. The restored threshold has to stay as it was,
    // neither zeroed nor reset to its default.
    restored.setState (stateOf ({ { "threshold", "loud" } }));
    EXPECT_FLOAT_EQ (restored.getNaturalValue (0), -30.0f) << "non-numbers change nothing";
}
