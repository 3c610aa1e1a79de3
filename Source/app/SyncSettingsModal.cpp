/*
 * Edits six sync preferences held in three places: the settings file, the member fields and the
 * controls. loadSettings() fills the fields from the file, and updateUI() carries the fields on to
 * the controls. Save goes the other way, from controls to fields to file, then runs the callback
 * and hides the window. Until Save, an edit made by hand lives in its control alone, while Reset
 * changes fields and controls but not the file. Cancel reads the file again, which drops both
 * kinds of change.
 */
#include "SyncSettingsModal.h"

#include "SettingsFile.h"
#include "core/Palette.h"

namespace
{
// These serve twice: as the fallback for a key the settings file lacks, and as the values Reset
// restores. The member initialisers in the header repeat them, so change both together.
constexpr bool defaultAutoSync = true;
constexpr int defaultInterval = 100;
// A zero-based index into the combo's items, so 0 is "Last Write Wins".
constexpr int defaultConflict = 0;
constexpr bool defaultRealTime = true;
constexpr bool defaultCursor = true;
constexpr bool defaultPlayback = false;
} // namespace

SyncSettingsModal::SyncSettingsModal()
{
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    for (auto* label : { &autoSyncLabel, &intervalLabel, &intervalValueLabel, &conflictLabel, &realTimeLabel, &cursorLabel, &playbackLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }

    autoSyncToggle.setToggleState (autoSyncEnabled, juce::dontSendNotification);
    realTimeToggle.setToggleState (realTimeSyncEnabled, juce::dontSendNotification);
    cursorToggle.setToggleState (syncCursorPosition, juce::dontSendNotification);
    playbackToggle.setToggleState (syncPlaybackState, juce::dontSendNotification);

    for (auto* toggle : { &autoSyncToggle, &realTimeToggle, &cursorToggle, &playbackToggle })
    {
        toggle->addListener (this);
        addAndMakeVisible (toggle);
    }

    // The range must come before the value, because a slider clamps to the range it has: under its
    // initial range of 0 to 10 the default of 100 would become 10.
    intervalSlider.setRange (50.0, 1000.0, 10.0);
    // The asynchronous callback arrives from the message loop after this constructor has ended. It
    // rewrites the value label from whatever the slider holds by then.
    intervalSlider.setValue (syncInterval, juce::sendNotificationAsync);
    intervalSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    intervalSlider.addListener (this);
    addAndMakeVisible (intervalSlider);
    intervalValueLabel.setText (juce::String (syncInterval) + " ms", juce::dontSendNotification);

    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". The field is the id
    // minus one: "Auto-Merge" has id 3 and is stored as 2.
    conflictCombo.addItem ("Last Write Wins", 1);
    conflictCombo.addItem ("Manual Resolution", 2);
    conflictCombo.addItem ("Auto-Merge", 3);
    conflictCombo.setSelectedId (conflictResolution + 1, juce::sendNotificationAsync);
    conflictCombo.addListener (this);
    addAndMakeVisible (conflictCombo);

    for (auto* button : { &saveButton, &cancelButton, &resetButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    // Up to here the controls show the header's initial values; these two calls, in this order,
    // replace them with the stored ones.
    loadSettings();
    updateUI();
}

SyncSettingsModal::~SyncSettingsModal() = default;

// Changes the fields only. The controls keep their old state until updateUI() is called.
void SyncSettingsModal::loadSettings()
{
    SettingsFile::read ([this] (juce::PropertiesFile& settings) {
        autoSyncEnabled = settings.getBoolValue (autoSyncKey, defaultAutoSync);
        syncInterval = settings.getIntValue (syncIntervalKey, defaultInterval);
        conflictResolution = settings.getIntValue (conflictResolutionKey, defaultConflict);
        realTimeSyncEnabled = settings.getBoolValue (realTimeSyncKey, defaultRealTime);
        syncCursorPosition = settings.getBoolValue (syncCursorKey, defaultCursor);
        syncPlaybackState = settings.getBoolValue (syncPlaybackKey, defaultPlayback);
    });
}

// Writes the fields, not the controls, so a caller must first copy the controls into the fields,
// as the Save branch does.
void SyncSettingsModal::saveSettings()
{
    SettingsFile::write ([this] (juce::PropertiesFile& settings) {
        settings.setValue (autoSyncKey, autoSyncEnabled);
        settings.setValue (syncIntervalKey, syncInterval);
        settings.setValue (conflictResolutionKey, conflictResolution);
        settings.setValue (realTimeSyncKey, realTimeSyncEnabled);
        settings.setValue (syncCursorKey, syncCursorPosition);
        settings.setValue (syncPlaybackKey, syncPlaybackState);
    });
}

// Sends no notifications, so sliderValueChanged() does not run for the new slider value; that is
// why the value label is set here as well.
void SyncSettingsModal::updateUI()
{
    autoSyncToggle.setToggleState (autoSyncEnabled, juce::dontSendNotification);
    intervalSlider.setValue (syncInterval, juce::dontSendNotification);
    conflictCombo.setSelectedId (conflictResolution + 1, juce::dontSendNotification);
    realTimeToggle.setToggleState (realTimeSyncEnabled, juce::dontSendNotification);
    cursorToggle.setToggleState (syncCursorPosition, juce::dontSendNotification);
    playbackToggle.setToggleState (syncPlaybackState, juce::dontSendNotification);
    intervalValueLabel.setText (juce::String (syncInterval) + " ms", juce::dontSendNotification);
}

// Neither the file nor the controls are touched. The getters report the defaults from this moment,
// even before Save.
void SyncSettingsModal::resetToDefaults()
{
    autoSyncEnabled = defaultAutoSync;
    syncInterval = defaultInterval;
    conflictResolution = defaultConflict;
    realTimeSyncEnabled = defaultRealTime;
    syncCursorPosition = defaultCursor;
    syncPlaybackState = defaultPlayback;
}

// The four toggles share this listener, but their clicks match no branch: their state is read when
// Save is pressed.
void SyncSettingsModal::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        // All six controls are copied before saveSettings(), which sees only the fields.
        autoSyncEnabled = autoSyncToggle.getToggleState();
        // The slider snaps to steps of 10 counted from 50, so the cast drops no fraction: 104
        // would already have become 100.
        syncInterval = (int) intervalSlider.getValue();
        conflictResolution = conflictCombo.getSelectedId() - 1;
        realTimeSyncEnabled = realTimeToggle.getToggleState();
        syncCursorPosition = cursorToggle.getToggleState();
        syncPlaybackState = playbackToggle.getToggleState();
        saveSettings();

        // Runs after the fields and the write, so the callback gets the new values from the
        // getters.
        if (onSettingsSaved)
            onSettingsSaved();

        hideParent();
    }
    else if (button == &cancelButton)
    {
        // Reloading also undoes a Reset that was not saved, since that had already changed the
        // fields.
        loadSettings();
        updateUI();
        hideParent();
    }
    else if (button == &resetButton)
    {
        // The dialog stays open and nothing is written, so the user can still cancel.
        resetToDefaults();
        updateUI();
    }
}

// Hides the direct parent only, and does nothing when there is none. This component is not
// deleted, so it can be shown again.
void SyncSettingsModal::hideParent()
{
    // The dialog window is the parent; hiding it also ends its modal state.
    if (auto* parent = getParentComponent())
        parent->setVisible (false);
}

// The listener interface demands this method; the selection is read on Save.
void SyncSettingsModal::comboBoxChanged (juce::ComboBox*)
{
}

// Keeps the label in step while the slider moves; syncInterval itself waits for Save.
void SyncSettingsModal::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &intervalSlider)
        intervalValueLabel.setText (juce::String ((int) intervalSlider.getValue()) + " ms", juce::dontSendNotification);
}

void SyncSettingsModal::paint (juce::Graphics& g)
{
    g.fillAll (Palette::dialogBackground);
    g.setColour (Palette::panelBorder);
    g.drawRect (getLocalBounds(), 2);
    g.setColour (Palette::panelBackground);

    // The heights are fixed numbers, not derived from the rows in resized(). The width leaves 20
    // px at either side and stops at zero in a component narrower than 40 px.
    for (auto y : { 120, 200 })
        g.fillRect (juce::Rectangle<int> (20, y, juce::jmax (0, getWidth() - 40), 1));
}

void SyncSettingsModal::resized()
{
    static constexpr int rowHeight = 30, rowGap = 10, minimumLabelWidth = 150;
    auto area = getLocalBounds().reduced (20);

    // The labels' column is as wide as the longest of them needs.
    auto labelWidth = minimumLabelWidth;

    // Text width is measured in the font the look and feel gives the label, rounded up, then
    // widened by the borders and 2 px to spare. A text of 171.3 px with 10 px of borders needs 172
    // + 10 + 2 = 184; anything below 150 keeps the minimum.
    for (auto* label : { &autoSyncLabel, &intervalLabel, &conflictLabel, &realTimeLabel, &cursorLabel, &playbackLabel })
        labelWidth = juce::jmax (labelWidth, (int) std::ceil (getLookAndFeel().getLabelFont (*label).getStringWidthFloat (label->getText())) + label->getBorderSize().getLeftAndRight() + 2);

    titleLabel.setBounds (area.removeFromTop (40));
    area.removeFromTop (rowGap);

    // Cuts from the shared area, so the order of the calls is the order of the rows. Each call
    // moves 40 px down: the first row starts at y = 70, the second at 110.
    auto nextRow = [&] {
        auto row = area.removeFromTop (rowHeight);
        area.removeFromTop (rowGap);
        return row;
    };

    // Takes the row by value and returns what is left to the right of the control. Only the
    // interval row uses that rest, for its value label.
    auto placeRow = [labelWidth] (juce::Rectangle<int> row, juce::Label& label, juce::Component& control, int controlWidth) {
        label.setBounds (row.removeFromLeft (labelWidth));
        control.setBounds (row.removeFromLeft (controlWidth));
        return row;
    };

    placeRow (nextRow(), autoSyncLabel, autoSyncToggle, 30);
    auto intervalRow = placeRow (nextRow(), intervalLabel, intervalSlider, 200);
    intervalValueLabel.setBounds (intervalRow.removeFromLeft (100));
    placeRow (nextRow(), conflictLabel, conflictCombo, 200);
    placeRow (nextRow(), realTimeLabel, realTimeToggle, 30);
    placeRow (nextRow(), cursorLabel, cursorToggle, 30);
    placeRow (nextRow(), playbackLabel, playbackToggle, 30);

    // The last row's trailing gap is part of the 20 px gap below the rows.
    area.removeFromTop (20 - rowGap);
    // Taken from the bottom, so extra height opens up between the rows and the buttons. At a
    // height of 380 px the two just meet.
    auto buttons = area.removeFromBottom (40);
    resetButton.setBounds (buttons.removeFromLeft (150));
    // Cancel is cut from the right edge first, which puts Save to its left after a 20 px gap.
    cancelButton.setBounds (buttons.removeFromRight (100));
    buttons.removeFromRight (20);
    saveButton.setBounds (buttons.removeFromRight (100));
}
