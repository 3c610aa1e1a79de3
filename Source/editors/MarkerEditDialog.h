#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

struct TrackMarker;

/** The form in which a marker or region is edited or defined: name, position and end in bars,
    the region flag and the colour (picked in its own window). It reports OK and Cancel; its owner
    reads the fields and changes the markers. */
class MarkerEditDialog : public juce::Component,
                         public juce::ChangeListener
{
public:
    explicit MarkerEditDialog (const TrackMarker* marker);
    ~MarkerEditDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Opens the colour window; OK there takes its colour. */
    void showColorPicker();

    /** The colour window while it is open (null otherwise). */
    juce::Component* getColourWindow() const { return colourWindow.getComponent(); }

    std::function<void()> onOk;
    std::function<void()> onCancel;
    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::Label positionLabel;
    juce::TextEditor positionEditor;
    juce::Label endLabel;
    juce::TextEditor endPositionEditor;
    juce::ToggleButton isRegionToggle { "Is Region" };
    juce::TextButton colourButton { "Color" };
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
    juce::Colour selectedColour { juce::Colours::yellow };

private:
    void updateEndEnablement();

    juce::Component::SafePointer<juce::Component> colourWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerEditDialog)
};
