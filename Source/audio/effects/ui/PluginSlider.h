#pragma once

#include "audio/effects/PluginInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical slider bound to one normalised effect parameter, with its name and value text. */
class PluginSlider : public juce::Slider,
                     private juce::Slider::Listener
{
public:
    PluginSlider (PluginInterface* effect, int parameterIndex);
    ~PluginSlider() override;

    /** Takes the parameter's value and text from the effect without a change notification. */
    void updateFromPlugin();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getNameText() const { return nameLabel.getText(); }
    juce::String getValueText() const { return valueLabel.getText(); }
    int getParameterIndex() const { return parameterIndex; }

private:
    void sliderValueChanged (juce::Slider*) override;

    PluginInterface* effect;
    int parameterIndex;
    juce::Label nameLabel, valueLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlider)
};
