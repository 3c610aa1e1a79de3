/*
 * Ties a vertical slider to one effect parameter and lays two labels over it for name and value.
 * User changes go through sliderValueChanged to the effect, and the value text is then read back
 * from it, so the label shows the effect's own formatting. updateFromPlugin refreshes value and
 * text silently, which keeps a refresh from being written back as an edit.
 */
#include "PluginSlider.h"

#include "core/Palette.h"

namespace
{
constexpr double step = 0.001;
constexpr int nameWidth = 100;
constexpr int valueWidth = 60;
} // namespace

PluginSlider::PluginSlider (PluginInterface* effectToControl, int index)
    : effect (effectToControl),
      parameterIndex (index)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    if (effect != nullptr)
    {
        // Set before the value, which setValue would otherwise clamp to the slider's default
        // range.
        setRange (effect->getParameterMinValue (index), effect->getParameterMaxValue (index), step);
        setValue (effect->getParameter (index), juce::dontSendNotification);
        nameLabel.setText (effect->getParameterName (index), juce::dontSendNotification);
        valueLabel.setText (effect->getParameterText (index), juce::dontSendNotification);
    }

    nameLabel.setJustificationType (juce::Justification::centredLeft);
    valueLabel.setJustificationType (juce::Justification::centredRight);

    for (auto* label : { &nameLabel, &valueLabel })
    {
        // The labels cover part of the slider, so mouse events must pass through them for dragging
        // to work there.
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::textColourId, Palette::textOnLight);
        addAndMakeVisible (*label);
    }

    // Listening starts after the set-up above, so the initial value is not sent to the effect.
    addListener (this);
}

PluginSlider::~PluginSlider()
{
    removeListener (this);
}

void PluginSlider::updateFromPlugin()
{
    if (effect == nullptr)
        return;

    setValue (effect->getParameter (parameterIndex), juce::dontSendNotification);
    valueLabel.setText (effect->getParameterText (parameterIndex), juce::dontSendNotification);
}

void PluginSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
}

void PluginSlider::resized()
{
    juce::Slider::resized();
    nameLabel.setBounds (0, 0, juce::jmin (nameWidth, getWidth()), getHeight());
    // The clamps keep the label inside a narrow slider: at 190 px wide it spans 130 to 190, and at
    // 50 px it starts at 0 and is 50 wide.
    valueLabel.setBounds (juce::jmax (0, getWidth() - valueWidth), 0, juce::jmin (valueWidth, getWidth()), getHeight());
}

void PluginSlider::sliderValueChanged (juce::Slider*)
{
    if (effect == nullptr)
        return;

    effect->setParameter (parameterIndex, (float) getValue());
    valueLabel.setText (effect->getParameterText (parameterIndex), juce::dontSendNotification);
}
