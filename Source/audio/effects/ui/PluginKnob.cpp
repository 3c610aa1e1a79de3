/*
 * Draws a round dial for one effect parameter and keeps the two in step. A drag reaches
 * sliderValueChanged, which writes to the effect and then reads its text back into the suffix;
 * updateFromPlugin goes the other way without notifying, so nothing is written back. With a null
 * effect the knob still draws and moves but controls nothing.
 */
#include "PluginKnob.h"

#include "core/Palette.h"

namespace
{
constexpr int nameHeight = 20;
constexpr int dialBottomMargin = 25;
} // namespace

PluginKnob::PluginKnob (PluginInterface* effectToControl, int index)
    : effect (effectToControl),
      parameterIndex (index)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);

    if (effect != nullptr)
    {
        // The range goes first because setValue clamps to the current range, and a slider's
        // default range need not contain the parameter's value.
        setRange (effect->getParameterMinValue (index), effect->getParameterMaxValue (index), 0.001);
        setValue (effect->getParameter (index), juce::dontSendNotification);
        nameLabel.setText (effect->getParameterName (index), juce::dontSendNotification);
        updateSuffix();
    }

    nameLabel.setJustificationType (juce::Justification::centred);
    // Lets clicks on the name fall through to the slider.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);
    // Registered last, so setting the initial value cannot write to the effect.
    addListener (this);
}

PluginKnob::~PluginKnob()
{
    removeListener (this);
}

void PluginKnob::updateSuffix()
{
    if (effect != nullptr)
        setTextValueSuffix (" " + effect->getParameterText (parameterIndex));
}

void PluginKnob::updateFromPlugin()
{
    if (effect == nullptr)
        return;

    setValue (effect->getParameter (parameterIndex), juce::dontSendNotification);
    updateSuffix();
}

void PluginKnob::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().withTrimmedBottom (dialBottomMargin).toFloat();
    g.setColour (Palette::darkSurface);
    g.fillEllipse (area);
    g.setColour (Palette::lightText);
    g.drawEllipse (area, 2.0f);

    const auto range = getMaximum() - getMinimum();
    // An empty range would divide by zero, so the hand then rests at the start.
    const auto proportion = range > 0.0 ? (getValue() - getMinimum()) / range : 0.0;
    // Angle 0 points right and y grows downwards, so the minimum points straight up and the hand
    // turns clockwise. At a quarter of the range, a half pi minus a half pi gives 0 and the hand
    // points right.
    const auto angle = (float) (juce::MathConstants<double>::twoPi * proportion - juce::MathConstants<double>::halfPi);
    const auto centre = area.getCentre();
    const auto length = 0.4f * (float) getWidth();
    g.setColour (Palette::text);
    g.drawLine (centre.x, centre.y, centre.x + length * std::cos (angle), centre.y + length * std::sin (angle), 2.0f);
}

void PluginKnob::resized()
{
    juce::Slider::resized();
    nameLabel.setBounds (0, getHeight() - nameHeight, getWidth(), nameHeight);
}

void PluginKnob::sliderValueChanged (juce::Slider*)
{
    if (effect == nullptr)
        return;

    effect->setParameter (parameterIndex, (float) getValue());
    updateSuffix();
}
