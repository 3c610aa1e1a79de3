#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A placeholder panel that only paints its name; not part of the running workspace. */
class RightSideBar : public juce::Component
{
public:
    RightSideBar() = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightSideBar)
};
