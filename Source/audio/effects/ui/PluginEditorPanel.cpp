/*
 * Builds one slider per effect parameter and lays them out in a grid under a title. The
 * constructor creates the controls in parameter order and keeps them in an owning array; resized
 * turns the same index into a cell. The sliders write user changes to the effect themselves, while
 * updateControls pulls the effect's values back into them. The effect is held as a raw pointer, so
 * it must outlive the panel.
 */
#include "PluginEditorPanel.h"

#include "PluginKnob.h"
#include "PluginSlider.h"
#include "core/Palette.h"

namespace
{
constexpr int titleHeight = 30;
constexpr int titleGap = 10;
constexpr int cellInset = 5;
} // namespace

PluginEditorPanel::PluginEditorPanel (PluginInterface* effectToEdit)
    : effect (effectToEdit)
{
    // Opaque promises JUCE that paint covers the whole area, which its fillAll does.
    setOpaque (true);

    if (effect == nullptr)
        return;

    titleLabel.setText (effect->getName(), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, Palette::textOnLight);
    addAndMakeVisible (titleLabel);

    for (int i = 0; i < effect->getNumParameters(); ++i)
        if (auto control = createControlForParameter (i))
            addAndMakeVisible (controls.add (control.release()));
}

PluginEditorPanel::~PluginEditorPanel() = default;

std::unique_ptr<juce::Component> PluginEditorPanel::createControlForParameter (int parameterIndex)
{
    if (effect == nullptr)
        return nullptr;

    return std::make_unique<PluginSlider> (effect, parameterIndex);
}

void PluginEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::lightPanel);
}

void PluginEditorPanel::resized()
{
    auto area = getLocalBounds();

    if (titleLabel.isVisible())
    {
        titleLabel.setBounds (area.removeFromTop (titleHeight));
        area.removeFromTop (titleGap);
    }

    const auto count = controls.size();

    if (count == 0)
        return;

    // Rounds up so that an odd last control still gets a row. With 5 controls in a 400 x 340
    // panel, 300 px remain under the title, so there are 3 rows of 100 px, and control 3 lands in
    // column 1, row 1, at (200, 140) before the inset.
    const auto rows = (count + 1) / 2;
    const auto rowHeight = area.getHeight() / rows;
    const auto columnWidth = getWidth() / 2;

    for (int i = 0; i < count; ++i)
    {
        const juce::Rectangle<int> cell (area.getX() + (i % 2) * columnWidth, area.getY() + (i / 2) * rowHeight, columnWidth, rowHeight);
        controls[i]->setBounds (cell.reduced (cellInset));
    }
}

void PluginEditorPanel::updateControls()
{
    for (auto* control : controls)
    {
        // The array holds plain components, so the control's type has to be found at run time.
        if (auto* slider = dynamic_cast<PluginSlider*> (control))
            slider->updateFromPlugin();
        else if (auto* knob = dynamic_cast<PluginKnob*> (control))
            knob->updateFromPlugin();
    }
}
