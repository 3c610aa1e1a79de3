/*
 * Declares the dialog's content component, whose getters answer from plain fields and not from the
 * controls. What the user changes by hand is therefore invisible to other code until Save copies
 * it over. The load, save and reset methods also work on the fields alone, and updateUI() is the
 * step that makes the controls follow.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The six collaboration preferences, kept under "sync." keys in the settings file.

    Of these the running system acts on the cursor toggle; the conflict strategy is read by the
    conflict handling, and the others are stored and shown. The workspace owns one instance and
    shows it in a dialog window that does not own it.
*/
class SyncSettingsModal : public juce::Component,
                          private juce::Button::Listener,
                          private juce::ComboBox::Listener,
                          private juce::Slider::Listener
{
public:
    // Names of the stored entries. Renaming one makes loadSettings() miss the value saved under
    // the old name and fall back to the default.
    static constexpr const char* autoSyncKey = "sync.autoSyncEnabled";
    static constexpr const char* syncIntervalKey = "sync.syncInterval";
    static constexpr const char* conflictResolutionKey = "sync.conflictResolution";
    static constexpr const char* realTimeSyncKey = "sync.realTimeSyncEnabled";
    static constexpr const char* syncCursorKey = "sync.syncCursorPosition";
    static constexpr const char* syncPlaybackKey = "sync.syncPlaybackState";

    SyncSettingsModal();
    ~SyncSettingsModal() override;

    // Called on Save, after the fields are updated and before the window is hidden; Cancel and
    // Reset do not call it. May be left empty.
    std::function<void()> onSettingsSaved;

    // Follow with updateUI() when the controls should show the result; the same holds for
    // resetToDefaults().
    void loadSettings();
    void saveSettings();
    void updateUI();
    void resetToDefaults();

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isAutoSyncEnabled() const { return autoSyncEnabled; }
    // In milliseconds. Does not follow the slider while it is being dragged.
    int getSyncInterval() const { return syncInterval; }
    // 0 is last write wins, 1 manual resolution, 2 auto-merge: one less than the combo's item id.
    int getConflictResolution() const { return conflictResolution; }
    bool isRealTimeSyncEnabled() const { return realTimeSyncEnabled; }
    bool isCursorSyncEnabled() const { return syncCursorPosition; }
    bool isPlaybackSyncEnabled() const { return syncPlaybackState; }

    // The controls, for tests.
    juce::ToggleButton& getAutoSyncToggle() { return autoSyncToggle; }
    juce::Slider& getIntervalSlider() { return intervalSlider; }
    juce::Label& getIntervalValueLabel() { return intervalValueLabel; }
    juce::ComboBox& getConflictCombo() { return conflictCombo; }
    juce::ToggleButton& getRealTimeToggle() { return realTimeToggle; }
    juce::ToggleButton& getCursorToggle() { return cursorToggle; }
    juce::ToggleButton& getPlaybackToggle() { return playbackToggle; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::TextButton& getResetButton() { return resetButton; }

private:
    // The listener bases are private, so only this class can register itself with the controls,
    // which the constructor does.
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void hideParent();

    juce::Label titleLabel { {}, "Sync Settings" };
    // The toggles carry no text; each has its caption in a separate label, which lets resized()
    // line up all captions in one column.
    juce::ToggleButton autoSyncToggle;
    juce::Label autoSyncLabel { {}, "Enable Auto-Sync:" };
    juce::Slider intervalSlider;
    juce::Label intervalLabel { {}, "Sync Interval (ms):" };
    // Shows the slider's value with its unit. It is written by the constructor, updateUI() and
    // sliderValueChanged().
    juce::Label intervalValueLabel;
    juce::ComboBox conflictCombo;
    juce::Label conflictLabel { {}, "Conflict Resolution:" };
    juce::ToggleButton realTimeToggle;
    juce::Label realTimeLabel { {}, "Enable Real-Time Sync:" };
    juce::ToggleButton cursorToggle;
    juce::Label cursorLabel { {}, "Sync Cursor Position:" };
    juce::ToggleButton playbackToggle;
    juce::Label playbackLabel { {}, "Sync Playback State:" };
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" }, resetButton { "Reset to Defaults" };

    // These initial values last only until the constructor calls loadSettings(). A key missing
    // from the file takes its default from the constants in the .cpp, not from here.
    bool autoSyncEnabled = true;
    int syncInterval = 100; // milliseconds
    int conflictResolution = 0;
    bool realTimeSyncEnabled = true;
    bool syncCursorPosition = true;
    bool syncPlaybackState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncSettingsModal)
};
