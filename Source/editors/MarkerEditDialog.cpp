/*
 * Fills an edit form from a marker, or from defaults when there is none, and lets the user pick a
 * colour in a separate modal window. The form only holds values: the text stays in its editors and
 * the colour in selectedColour until the owner reads them after onOk. The colour window runs
 * without blocking and deletes itself when dismissed, so dialog, picker and window refer to each
 * other through SafePointers.
 */
#include "MarkerEditDialog.h"

#include "core/Palette.h"
#include "model/TrackMarker.h"

namespace
{
// The colour window's content: a selector above an OK and a Cancel button.
class ColorPickerComponent : public juce::Component
{
public:
    ColorPickerComponent()
        : selector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace, 4, 7)
    {
        selector.setName ("Marker Color");
        selector.setColour (juce::ColourSelector::backgroundColourId, Palette::transparent);
        // onOk is looked up at click time, so showColorPicker can assign it after construction.
        okButton.onClick = [this] {
            if (onOk)
                onOk();
        };
        cancelButton.onClick = [this] {
            if (onCancel)
                onCancel();
        };
        addAndMakeVisible (selector);
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
        setSize (400, 350);
    }

    ~ColorPickerComponent() override = default;

    void resized() override
    {
        // Of the 350 pixels of height, 330 remain inside the margin: 280 for the selector, a gap
        // of 10, 30 for the buttons and 10 spare.
        auto area = getLocalBounds().reduced (10);
        selector.setBounds (area.removeFromTop (280));
        area.removeFromTop (10);
        auto row = area.removeFromTop (30);
        cancelButton.setBounds (row.removeFromRight (100).reduced (5, 0));
        okButton.setBounds (row.removeFromRight (100).reduced (5, 0));
    }

    std::function<void()> onOk, onCancel;
    juce::ColourSelector selector;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
};

class ColorDialogWindow : public juce::DialogWindow
{
public:
    ColorDialogWindow()
        : juce::DialogWindow ("Select Color", Palette::dialogWindow, true, true) {}

    ~ColorDialogWindow() override = default;

    // Ending the modal state is what deletes the window, because showColorPicker enters it with
    // deletion on dismissal.
    void closeButtonPressed() override { exitModalState (0); }
};
} // namespace

MarkerEditDialog::MarkerEditDialog (const TrackMarker* marker)
{
    setSize (400, 250);
    // An opaque component must cover its whole area in paint, so the panel colour filled there
    // must have no transparency.
    setOpaque (true);

    nameLabel.setText ("Name:", juce::dontSendNotification);
    // An attached label follows its editor and joins the editor's parent by itself, which is why
    // the labels are missing from the list of children added below.
    nameLabel.attachToComponent (&nameEditor, true);
    positionLabel.setText ("Position (bars):", juce::dontSendNotification);
    positionLabel.attachToComponent (&positionEditor, true);
    endLabel.setText ("End Position (bars):", juce::dontSendNotification);
    endLabel.attachToComponent (&endPositionEditor, true);

    for (auto* label : { &nameLabel, &positionLabel, &endLabel })
        label->setColour (juce::Label::textColourId, Palette::textOnLight);

    isRegionToggle.setColour (juce::ToggleButton::textColourId, Palette::textOnLight);
    isRegionToggle.setColour (juce::ToggleButton::tickColourId, Palette::textOnLight);

    nameEditor.setText (marker != nullptr ? marker->name : juce::String ("Marker"), false);
    // Two decimals are shown, so a position of 3.3333 reads "3.33", and that is what the owner
    // gets back.
    positionEditor.setText (juce::String (marker != nullptr ? marker->position : 0.0, 2), false);
    // A plain marker has no end to show, so the field starts at 1.00, as it does without a marker.
    endPositionEditor.setText (juce::String (marker != nullptr && marker->isRegion ? marker->endPosition : 1.0, 2), false);

    isRegionToggle.setToggleState (marker != nullptr && marker->isRegion, juce::dontSendNotification);
    isRegionToggle.onClick = [this] { updateEndEnablement(); };
    // Setting the toggle silently does not run onClick, so the end field's first state is set
    // here.
    updateEndEnablement();

    colourButton.onClick = [this] { showColorPicker(); };

    // Without a marker the colour keeps its yellow default.
    if (marker != nullptr)
        selectedColour = marker->colour;

    okButton.onClick = [this] {
        if (onOk)
            onOk();
    };
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &nameEditor, &positionEditor, &endPositionEditor, &isRegionToggle, &colourButton, &okButton, &cancelButton })
        addAndMakeVisible (child);
}

MarkerEditDialog::~MarkerEditDialog()
{
    // Closes a colour window still open, so that it does not outlive the form it serves.
    if (auto* window = colourWindow.getComponent())
        window->exitModalState (0);
}

void MarkerEditDialog::updateEndEnablement()
{
    const auto region = isRegionToggle.getToggleState();
    endPositionEditor.setEnabled (region);
    endLabel.setEnabled (region);
}

void MarkerEditDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::lightPanel);
    // The button is a child and is drawn over this rectangle, so the chosen colour shows as a rim
    // 5 pixels wide around it.
    const auto frame = colourButton.getBounds().expanded (5);
    g.setColour (selectedColour);
    g.fillRect (frame);
    g.setColour (Palette::textOnLight);
    g.drawRect (frame, 1);
}

void MarkerEditDialog::resized()
{
    auto area = getLocalBounds().reduced (10);

    // The labels sit left of their editors, so the editors leave them the room their texts need.
    auto labelColumn = 0;

    for (auto* label : { &nameLabel, &positionLabel, &endLabel })
        labelColumn = juce::jmax (labelColumn, (int) std::ceil (getLookAndFeel().getLabelFont (*label).getStringWidthFloat (label->getText())) + label->getBorderSize().getLeftAndRight() + 2);

    auto fields = area.withTrimmedLeft (labelColumn);
    nameEditor.setBounds (fields.removeFromTop (25));
    fields.removeFromTop (5);
    positionEditor.setBounds (fields.removeFromTop (25));
    fields.removeFromTop (5);
    endPositionEditor.setBounds (fields.removeFromTop (25));
    // The fields were cut from a copy, so area has to catch up: 95 - 10 + 5 = 90 pixels, which
    // puts the toggle row at y = 100.
    area.removeFromTop (fields.getY() - area.getY() + 5);
    auto row = area.removeFromTop (30);
    isRegionToggle.setBounds (row.removeFromLeft (120));
    colourButton.setBounds (row.removeFromLeft (100));
    area.removeFromTop (10);
    auto buttons = area.removeFromBottom (30);
    cancelButton.setBounds (buttons.removeFromRight (100).reduced (5));
    okButton.setBounds (buttons.removeFromRight (100).reduced (5));
}

void MarkerEditDialog::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
    {
        selectedColour = selector->getCurrentColour();
        repaint();
    }
}

void MarkerEditDialog::showColorPicker()
{
    auto* picker = new ColorPickerComponent();
    picker->selector.setCurrentColour (selectedColour, juce::sendNotification);

    auto* window = new ColorDialogWindow();
    // The window owns the picker from here on and deletes it along with itself.
    window->setContentOwned (picker, true);
    window->setResizable (false, false);
    window->centreWithSize (400, 350);
    window->setVisible (true);
    // Becomes null by itself once the window is deleted.
    colourWindow = window;

    juce::Component::SafePointer<MarkerEditDialog> safeDialog (this);
    juce::Component::SafePointer<ColorPickerComponent> safePicker (picker);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);

    picker->onOk = [safeDialog, safePicker, safeWindow] {
        if (safeDialog != nullptr && safePicker != nullptr)
        {
            // Only OK writes the colour; Cancel and the close button leave the old one.
            safeDialog->selectedColour = safePicker->selector.getCurrentColour();
            safeDialog->repaint();
        }

        if (safeWindow != nullptr)
            safeWindow->exitModalState (1);
    };
    picker->onCancel = [safeWindow] {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
    };

    // Returns at once; the last argument has the window deleted when its modal state ends.
    window->enterModalState (true, nullptr, true);
}
