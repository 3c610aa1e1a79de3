/*
 * Declares a slider that listens to itself, so that value changes arrive in sliderValueChanged and
 * go on to the effect.
 */
#pragma once

#include "audio/effects/PluginInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary control bound to one normalised effect parameter. */
class PluginKnob : public juce::Slider,
                   private juce::Slider::Listener
{
public:
    PluginKnob (PluginInterface* effect, int parameterIndex);
    ~PluginKnob() override;

    void updateFromPlugin();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void updateSuffix();

    /* Not owned and may be null; otherwise it must outlive the knob, which calls it on each value
       change. */
    PluginInterface* effect;
    int parameterIndex;
    juce::Label nameLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginKnob)
};
