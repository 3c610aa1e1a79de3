#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The workspace's menu bar and keys, and the commands they run. Message thread only. */
class WorkspaceCommands
{
public:
    explicit WorkspaceCommands (MainComponent& workspace);

    juce::StringArray getMenuBarNames();
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName);
    bool keyPressed (const juce::KeyPress& key);

    void performUndo();
    void performRedo();
    void clearTimeline();
    void resetPlayControl();
    void showOpenFileDialog();
    void showSaveFileDialog (const juce::String& wildcard, const juce::String& description);

private:
    MainComponent& workspace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceCommands)
};
