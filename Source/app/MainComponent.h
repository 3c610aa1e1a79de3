#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The workspace that fills the main window.

    For now it only shows who is signed in; the managers and panels are created and wired here as
    they are built.
*/
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;

    void setTitleCallback (std::function<void (const juce::String&)> callback) { titleCallback = std::move (callback); }

    /** Hands the signed-in user's token and id to the workspace. */
    void setToken (const juce::String& token, const juce::String& userId);

    bool hasUnsavedChanges() const { return false; }

    /** Saves the project; calls onSaved only after a successful write. */
    void saveProject (std::function<void()> onSaved);

    juce::String getUserId() const { return currentUserId; }

private:
    std::function<void (const juce::String&)> titleCallback;
    juce::String authToken, currentUserId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
