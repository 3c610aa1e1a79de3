#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The invitation dialog's message area: one attributed text, laid out at the component's width. */
class InvitationMessageComponent : public juce::Component
{
public:
    explicit InvitationMessageComponent (juce::AttributedString textToShow);
    ~InvitationMessageComponent() override;

    void paint (juce::Graphics& g) override;

private:
    juce::AttributedString text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvitationMessageComponent)
};
