/*
 * Checks how plug-in parameters are listed, addressed by text id and driven by automation lanes,
 * and how MIDI controllers record into lanes. The fixture joins a real engine, a lane manager and
 * the binding around one track with a test plug-in, so a lane value travels from the manager
 * through the binding into a parameter that the test can read back. The mapper test needs no
 * engine: controller messages go through the mapper straight into a lane. Several checks count log
 * lines, so the message texts are part of what is tested.
 */
#include "model/automation/MIDIAutomationMapper.h"
#include "model/automation/VSTAutomationBinding.h"
#include "plugins/SessionAudioEngine.h"
#include "support/LogCapture.h"
#include "support/SilentProcessor.h"

#include <gtest/gtest.h>

using namespace lumivard::automation;

namespace
{
/** A parameter as a hosted plug-in exposes it. */
class TestParameter : public juce::AudioPluginInstance::HostedParameter
{
public:
    TestParameter (juce::String idToUse, juce::String nameToUse, juce::String labelToUse, float defaultToUse, int stepsToUse)
        : id (std::move (idToUse)), name (std::move (nameToUse)), label (std::move (labelToUse)), defaultValue (defaultToUse), value (defaultToUse), steps (stepsToUse)
    {
    }

    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value; }
    // Stores the value as it comes, with no limit to 0..1. A value found in range after an
    // oversized write was therefore limited before it got here.
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override { return steps; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    juce::String id, name, label;
    float defaultValue, value;
    int steps;
};

/** A plug-in with three parameters, hosted in the engine's graph as a real plug-in would be. */
class ThreeParameterPlugin : public lumivard::test::SilentProcessor<juce::AudioPluginInstance>
{
public:
    ThreeParameterPlugin()
    {
        // The order of these calls sets the parameter indices 0, 1 and 2 that the ids and checks
        // below use.
        addHostedParameter (std::make_unique<TestParameter> ("cutoff", "Cutoff", "Hz", 0.25f, 0x7fffffff));
        addHostedParameter (std::make_unique<TestParameter> ("voices", "Voices", "", 0.5f, 8));
        addHostedParameter (std::make_unique<TestParameter> ("bypass", "Bypass", "", 0.0f, 2));
    }

    void fillInPluginDescription (juce::PluginDescription& description) const override { description.name = getName(); }
    const juce::String getName() const override { return "Three Parameters"; }
};

// Track 3 with an empty slot 0 and the test plug-in in slot 1. Members are destroyed in reverse
// order, so the binding goes before the manager and engine it was given pointers to, and the
// engine before the catalogue it was built with.
struct Fixture
{
    Fixture()
    {
        binding.setAutomationManager (&manager);
        binding.setSessionAudioEngine (&engine);
        track = engine.createTrack (3);
        track->ensureSlot (0); // slot 0 stays empty
        // A fatal ASSERT can't be used in a constructor, so a failure here is reported but the
        // test goes on.
        EXPECT_TRUE (track->addPluginAt ("three-params", 1, std::make_unique<ThreeParameterPlugin>()));
    }

    // Looks the plug-in up in slot 1 on each call and checks nothing: the slot must still hold its
    // plug-in and the index must be 0 to 2.
    juce::AudioProcessorParameter* parameter (int index) { return track->getPluginInstance (1)->getParameters()[index]; }

    lumivard::PluginHost catalogue;
    lumivard::SessionAudioEngine engine { catalogue };
    AutomationManager manager;
    VSTAutomationBinding binding;
    lumivard::SessionTrack* track = nullptr;
};
} // namespace

TEST (VSTAutomationBindingTest, ListsTheParametersOfEveryOccupiedSlot)
{
    Fixture f;
    // Capturing starts after the fixture is built, so messages from the setup don't enter the
    // counts.
    lumivard::test::LogCapture log;
    const auto parameters = f.binding.getAutomatableParameters (3);

    ASSERT_EQ (parameters.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (parameters[(size_t) i].trackId, "3");
        EXPECT_EQ (parameters[(size_t) i].pluginInstanceId, "track_3_slot_1");
        EXPECT_EQ (parameters[(size_t) i].parameterIndex, i);
        EXPECT_FLOAT_EQ (parameters[(size_t) i].minValue, 0.0f);
        EXPECT_FLOAT_EQ (parameters[(size_t) i].maxValue, 1.0f);
    }

    EXPECT_EQ (parameters[0].name, "Cutoff");
    EXPECT_EQ (parameters[0].label, "Hz");
    EXPECT_FLOAT_EQ (parameters[0].defaultValue, f.parameter (0)->getDefaultValue());
    EXPECT_EQ (parameters[1].numSteps, 8);
    EXPECT_EQ (parameters[2].numSteps, 2);
    // The id joins the track, the plug-in instance and the parameter index. The instance part
    // repeats the track and adds the slot.
    EXPECT_EQ (parameters[1].getFullParameterId(), "plugin:3:track_3_slot_1:param:1");

    EXPECT_EQ (log.count ("VSTAutomationBinding: Track 3 has 2 plugin slots"), 1);
    EXPECT_EQ (log.count ("VSTAutomationBinding: Slot 0 is empty"), 1);
    EXPECT_EQ (log.count ("VSTAutomationBinding: Slot 1 plugin has 3 parameters"), 1);
    EXPECT_EQ (log.count ("VSTAutomationBinding: Returning 3 total automatable parameters for TrackId 3"), 1);

    EXPECT_TRUE (f.binding.getAutomatableParameters (9).empty());
    EXPECT_EQ (log.count ("VSTAutomationBinding: Track with TrackId 9 not found"), 1);

    // A slot whose node the graph no longer has is skipped.
    f.track->getSlot (1)->nodeId = 4242;
    EXPECT_TRUE (f.binding.getAutomatableParameters (3).empty());
    EXPECT_EQ (log.countStartingWith ("VSTAutomationBinding: WARNING - Slot 1 has stale nodeId=4242."), 1);

    VSTAutomationBinding withoutEngine;
    EXPECT_TRUE (withoutEngine.getAutomatableParameters (3).empty());
    EXPECT_TRUE (withoutEngine.getAllAutomatableParameters().empty());
    // Both calls without an engine return an empty list, but between them they log this line once.
    EXPECT_EQ (log.count ("VSTAutomationBinding: audioEngine is null"), 1);
}

TEST (VSTAutomationBindingTest, ParsesPluginParameterIds)
{
    struct Case
    {
        const char* id;
        bool accepted;
        juce::uint64 track, slot;
        int parameter;
    };

    // The track is read from the second field, not from the instance id: the first row gives 2
    // although the instance says track_3. An instance id without a slot gives slot 0, and a fourth
    // field other than param leaves the parameter at 0, yet both are accepted. A wrong prefix or
    // fewer than five fields is refused.
    const Case cases[] = {
        { "plugin:2:track_3_slot_1:param:7", true, 2, 1, 7 },
        { "plugin:2:abc:param:7", true, 2, 0, 7 },
        { "plugin:2:track_3_slot_1:other:7", true, 2, 1, 0 },
        { "track:1:volume", false, 99, 99, 99 },
        { "master:volume", false, 99, 99, 99 },
        { "plugin:2:track_3_slot_1:param", false, 99, 99, 99 },
    };

    for (const auto& c : cases)
    {
        // 99 appears in no id, so a refused id must leave all three outputs exactly as they were.
        juce::uint64 track = 99, slot = 99;
        int parameter = 99;
        EXPECT_EQ (VSTAutomationBinding::parseParameterId (c.id, track, slot, parameter), c.accepted) << c.id;
        EXPECT_EQ (track, c.track) << c.id;
        EXPECT_EQ (slot, c.slot) << c.id;
        EXPECT_EQ (parameter, c.parameter) << c.id;
    }

    EXPECT_EQ (VSTAutomationBinding::generatePluginInstanceId (4, 2), "track_4_slot_2");
}

TEST (VSTAutomationBindingTest, KeepsATableOfPluginLanesAndAppliesThem)
{
    Fixture f;
    const auto laneId = f.manager.createLaneForPluginParam ("3", "track_3_slot_1", 0, "");
    // A volume lane on the same track, which must not show up among the plug-in parameter ids.
    f.manager.createLaneForTrack ("3", AutomationTargetType::TrackVolume, "");
    EXPECT_EQ (f.binding.getAutomatedParameterIds(), juce::StringArray ("plugin:3:track_3_slot_1:param:0"));
    EXPECT_TRUE (f.binding.hasAutomationLane ("plugin:3:track_3_slot_1:param:0"));

    f.manager.addPointToLane (laneId, 0, 0.75f, CurveShape::Step);
    // The only point is at tick 0 with a step shape, so its 0.75 still holds at tick 100. The
    // parameter started at 0.25, so the value can only have come from the lane.
    f.binding.applyAutomationAtTime (100);
    EXPECT_FLOAT_EQ (f.parameter (0)->getValue(), 0.75f);

    // A lane made for a listed parameter is found again rather than made twice.
    VSTParameterInfo info;
    // The track, instance and index are enough to find the existing lane; the name is still unset
    // at this point and plays no part in the match.
    info.trackId = "3";
    info.pluginInstanceId = "track_3_slot_1";
    info.parameterIndex = 0;
    EXPECT_EQ (f.binding.createLaneForParameter (info), laneId);
    info.parameterIndex = 2;
    info.name = "Bypass";
    const auto second = f.binding.createLaneForParameter (info);
    EXPECT_EQ (f.manager.getLane (second)->displayName, "Bypass");
    EXPECT_EQ (f.binding.getAutomatedParameterIds().size(), 2);

    f.manager.deleteLane (laneId);
    // The binding follows a deletion made through the manager, without being told by the test.
    EXPECT_EQ (f.binding.getAutomatedParameterIds(), juce::StringArray ("plugin:3:track_3_slot_1:param:2"));

    // Recording needs global writing.
    f.binding.recordParameterChange (3, 1, 2, 1.0f, 10);
    EXPECT_TRUE (f.manager.getLane (second)->points.empty());

    // Out of range and missing targets are left alone.
    f.engine.setPluginParameter (3, 1, 17, 0.5f);
    f.engine.setPluginParameter (3, 0, 0, 0.5f);
    f.engine.setPluginParameter (8, 1, 0, 0.5f);
    // The test parameter doesn't limit its value itself, so reading 1.0 back shows that the engine
    // limits 7.0 first.
    f.engine.setPluginParameter (3, 1, 1, 7.0f);
    EXPECT_FLOAT_EQ (f.parameter (1)->getValue(), 1.0f);
}

TEST (MIDIAutomationMapperTest, MapsControllersAndRecordsTheirValues)
{
    lumivard::test::LogCapture log;
    AutomationManager manager;
    // Writing is switched on both globally and for the lane.
    manager.fromJson (juce::JSON::parse (R"({"globalReadEnabled": true, "globalWriteEnabled": true,
        "lanes": [{"id": "cc", "targetType": 0, "ownerTrackId": "0", "readEnabled": true, "writeEnabled": true, "writeMode": 1}]})"));

    MIDIAutomationMapper mapper;
    mapper.automationManager = &manager;
    // Controller numbers run from 0 to 127, so 128 and -1 lie just outside on either side and are
    // ignored.
    mapper.mapCCToLane (128, "cc");
    mapper.mapCCToLane (-1, "cc");
    EXPECT_FALSE (mapper.isCCMapped (128));
    mapper.mapCCToLane (7, "other");
    // A controller drives one lane at a time: the second mapping replaces the first.
    mapper.mapCCToLane (7, "cc");
    EXPECT_EQ (mapper.getLaneForCC (7), "cc");
    EXPECT_EQ (mapper.getLaneForCC (8), "");

    // With no tempo map set, the mapper counts 1920 ticks to a second, as at 120 BPM: 1.5 * 1920 =
    // 2880.
    EXPECT_EQ (mapper.secondsToTicks (1.5), 2880);

    // The 7-bit value is divided by 127, so 127 records 1.0 and 64 records about 0.504.
    mapper.processMIDICC (juce::MidiMessage::controllerEvent (1, 7, 127), 1.5);
    mapper.processMIDICC (juce::MidiMessage::controllerEvent (1, 7, 64), 2.0);
    mapper.processMIDICC (juce::MidiMessage::controllerEvent (1, 8, 64), 2.0); // not mapped
    // The note number equals the mapped controller number, so this would add a third point if the
    // mapper looked at the number without the message type.
    mapper.processMIDICC (juce::MidiMessage::noteOn (1, 7, 1.0f), 2.0);

    const auto& points = manager.getLane ("cc")->points;
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (points[0].timeTicks, 2880);
    EXPECT_FLOAT_EQ (points[0].value, 1.0f);
    EXPECT_NEAR (points[1].value, 0.504f, 0.001f);
    EXPECT_EQ (log.count ("MIDI Automation: CC 7 -> lane cc = 1.000 at 1.500s"), 1);

    TempoMap tempo;
    tempo.setDefaultTempo (60.0);
    mapper.tempoMap = &tempo;
    // Once a tempo map is set it decides the conversion: at 60 BPM a second is 960 ticks, so 1.5 s
    // is 1440.
    EXPECT_EQ (mapper.secondsToTicks (1.5), 1440);

    mapper.unmapCC (7);
    // Nothing is mapped to 7 any more, so this second call must stay silent; the log count of 1
    // below depends on it. Clearing, in contrast, logs its line even after the mapping is gone.
    mapper.unmapCC (7);
    mapper.clearMappings();
    EXPECT_EQ (log.count ("MIDI Automation: Unmapped CC 7"), 1);
    EXPECT_EQ (log.count ("MIDI Automation: Cleared all CC mappings"), 1);
    EXPECT_EQ (log.count ("MIDI Automation: Mapped CC 7 to lane cc"), 1);
}
