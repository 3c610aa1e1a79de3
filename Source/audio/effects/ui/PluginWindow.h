/*
 * Declares an effect window and the content component inside it. The window owns the content and
 * the content owns the editor panel, while both hold the sandbox as a raw pointer that must stay
 * valid as long as they use it.
 */
#pragma once

#include "PluginEditorPanel.h"
#include "audio/effects/PluginSandbox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The window of one opened effect: its name, its metadata and its generic editor panel. */
class PluginWindow : public juce::DialogWindow
{
public:
    /* Can also stand in another dialog: its Close button then ends that dialog's modal state. */
    class PluginWindowContent : public juce::Component
    {
    public:
        PluginWindowContent (PluginSandbox* sandbox, PluginWindow* window);
        ~PluginWindowContent() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        PluginEditorPanel* getEditorPanel() const { return editorPanel.get(); }
        juce::String getNameText() const { return nameLabel.getText(); }
        juce::String getInfoText() const { return infoLabel.getText(); }
        juce::TextButton& getCloseButton() { return closeButton; }

    private:
        PluginSandbox* sandbox;
        /* The window to close, not owned; null makes the Close button search the parents for a
           dialog. */
        PluginWindow* window;
        /* Null when the sandbox or its effect was missing at construction. */
        std::unique_ptr<PluginEditorPanel> editorPanel;
        juce::Label nameLabel, infoLabel;
        juce::TextButton closeButton { "Close" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindowContent)
    };

    explicit PluginWindow (PluginSandbox* sandbox);
    ~PluginWindow() override;

    /** Ends the window's modal state with 0. */
    void close();

    /** Whether this window is the foremost modal component. */
    bool isShowing() const;

    void show() {}
    /* Makes the open editor show parameter values that were changed outside it. */
    void updateControls();

    void closeButtonPressed() override;

    PluginWindowContent* getWindowContent() const;
    PluginSandbox* getSandbox() const { return sandbox; }

private:
    PluginSandbox* sandbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
