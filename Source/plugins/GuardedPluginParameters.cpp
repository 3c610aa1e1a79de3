/*
 * Presents a plug-in's parameters as those of a stand-alone AudioProcessor, so a generic editor
 * can work on them without calling the plug-in directly. Each wrapper forwards reads, writes and
 * gestures through callPlugin and passes value changes back to its own listeners. The wrappers
 * hold references to the plug-in's parameters, so the plug-in must outlive this object.
 */
#include "GuardedPluginParameters.h"

namespace lumivard
{
/** One of the plug-in's parameters: reads and writes go to it behind the guard; what it tells its
    listeners is passed on to this one's (the generic editor's). */
class GuardedPluginParameters::Parameter : public juce::AudioProcessorParameter,
                                           private juce::AudioProcessorParameter::Listener
{
public:
    Parameter (juce::AudioProcessorParameter& pluginParameter, std::shared_ptr<SlotHealth> slotHealth)
        : target (pluginParameter), health (std::move (slotHealth)), gestures (*this)
    {
        // Two links: this object hears the target's value changes, and gestures hears those begun
        // on this wrapper. The destructor undoes both, which needs the target to be still alive.
        target.addListener (this);
        addListener (&gestures);
    }

    ~Parameter() override
    {
        removeListener (&gestures);
        target.removeListener (this);
    }

    float getValue() const override
    {
        return read (0.0f, [this] { return target.getValue(); });
    }

    void setValue (float newValue) override
    {
        // What a plug-in's own editor would do, behind the guard: a throw is the slot's, not the app's.
        callPlugin (health.get(), PluginCall::parameter, [&] { target.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, newValue)); });
    }

    float getDefaultValue() const override
    {
        return read (0.0f, [this] { return target.getDefaultValue(); });
    }

    juce::String getName (int maximumLength) const override
    {
        // The fallback numbers from 1: the parameter at index 0 becomes "Parameter 1".
        return read ("Parameter " + juce::String (getParameterIndex() + 1), [&] { return target.getName (maximumLength); });
    }

    juce::String getLabel() const override
    {
        return read (juce::String(), [this] { return target.getLabel(); });
    }
    int getNumSteps() const override
    {
        return read (AudioProcessor::getDefaultNumParameterSteps(), [this] { return target.getNumSteps(); });
    }
    bool isDiscrete() const override
    {
        return read (false, [this] { return target.isDiscrete(); });
    }
    bool isBoolean() const override
    {
        return read (false, [this] { return target.isBoolean(); });
    }
    bool isOrientationInverted() const override
    {
        return read (false, [this] { return target.isOrientationInverted(); });
    }
    bool isAutomatable() const override
    {
        return read (true, [this] { return target.isAutomatable(); });
    }
    bool isMetaParameter() const override
    {
        return read (false, [this] { return target.isMetaParameter(); });
    }
    Category getCategory() const override
    {
        return read (genericParameter, [this] { return target.getCategory(); });
    }
    juce::StringArray getAllValueStrings() const override
    {
        return read (juce::StringArray(), [this] { return target.getAllValueStrings(); });
    }

    juce::String getText (float value, int maximumLength) const override
    {
        // If the plug-in fails, the plain number stands in, so 0.5 reads "0.50"; getValueForText
        // falls back to parsing the text as a number.
        return read (juce::String (value, 2), [&] { return target.getText (value, maximumLength); });
    }

    float getValueForText (const juce::String& text) const override
    {
        return read (text.getFloatValue(), [&] { return target.getValueForText (text); });
    }

private:
    /** The gestures of the generic editor's controls, passed on to the plug-in's parameter. */
    struct Gestures : public juce::AudioProcessorParameter::Listener
    {
        explicit Gestures (Parameter& p) : owner (p) {}

        void parameterValueChanged (int, float) override {}

        void parameterGestureChanged (int, bool starting) override
        {
            callPlugin (owner.health.get(), PluginCall::parameter, [this, starting] {
                if (starting)
                    owner.target.beginChangeGesture();
                else
                    owner.target.endChangeGesture();
            });
        }

        Parameter& owner;
    };

    // The result starts as the fallback and is replaced only when the call returns, so a call that
    // throws leaves the fallback. Unlike writes and gestures, reads do not hand the slot's health
    // to callPlugin.
    template <typename Value, typename Call>
    Value read (Value fallback, Call&& call) const
    {
        auto result = fallback;
        callPlugin ([&] { result = call(); });
        return result;
    }

    // The plug-in's parameter changed (any thread): the generic editor shows it.
    void parameterValueChanged (int, float newValue) override { sendValueChangedMessageToListeners (newValue); }
    // Left empty because gestures travel one way, to the plug-in. Repeating one here would reach
    // the gestures member, which would start it on the target again, in a circle.
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& target;
    std::shared_ptr<SlotHealth> health;
    Gestures gestures;
};

GuardedPluginParameters::GuardedPluginParameters (juce::AudioProcessor& pluginToGuard, std::shared_ptr<SlotHealth> slotHealth)
    : juce::AudioProcessor (BusesProperties()), plugin (pluginToGuard)
{
    // Asked once and kept, so getName() never has to call the plug-in.
    callPlugin ([this] { pluginName = plugin.getName(); });

    // The host's own list of the plug-in's parameters, flat: no group of the plug-in's is followed.
    for (auto* parameter : plugin.getParameters())
        if (parameter != nullptr)
            addParameter (new Parameter (*parameter, slotHealth));
}

GuardedPluginParameters::~GuardedPluginParameters() = default;

const juce::String GuardedPluginParameters::getName() const
{
    return pluginName;
}
} // namespace lumivard
