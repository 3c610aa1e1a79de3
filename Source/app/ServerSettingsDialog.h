#pragma once

#include "core/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Edits the backend address that ServerConfig holds. */
class ServerSettingsDialog : public juce::Component
{
public:
    explicit ServerSettingsDialog (std::function<void()> onSettingsChanged);

    /** Launches the dialog as an asynchronous modal window, centred on the screen. */
    static void show (juce::Component* parent, std::function<void()> onSettingsChanged);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Validates the editor's address and stores it; returns true when it was stored. */
    bool saveSettings();

    juce::TextEditor& getUrlEditor() { return urlEditor; }
    juce::Button& getSaveButton() { return saveButton; }
    juce::Button& getCancelButton() { return cancelButton; }

    AlertSink showAlert = makeDefaultAlertSink();

private:
    void styleComponents();
    void closeDialog (int result);

    juce::Label titleLabel { {}, "Server Settings" };
    juce::Label descriptionLabel;
    juce::Label urlLabel { {}, "Authentication Server URL:" };
    juce::TextEditor urlEditor;
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" };
    std::function<void()> onSettingsChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerSettingsDialog)
};
