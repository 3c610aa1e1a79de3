#pragma once

#include "audio/effects/PluginInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The generic editor of a built-in effect: its name and one slider per parameter in two columns. */
class PluginEditorPanel : public juce::Component
{
public:
    explicit PluginEditorPanel (PluginInterface* effect);
    ~PluginEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Makes every control re-read its parameter. */
    void updateControls();

    /** A new slider for the parameter, or null without an effect. */
    std::unique_ptr<juce::Component> createControlForParameter (int parameterIndex);

    int getNumControls() const { return controls.size(); }
    juce::Component* getControl (int index) const { return controls[index]; }

private:
    PluginInterface* effect;
    juce::OwnedArray<juce::Component> controls;
    juce::Label titleLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorPanel)
};
