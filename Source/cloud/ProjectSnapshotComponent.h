#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Project Snapshots" side panel: the snapshots the backend keeps for the open server project. */
class ProjectSnapshotComponent : public juce::Component,
                                 private juce::ListBoxModel
{
public:
    ProjectSnapshotComponent();
    ~ProjectSnapshotComponent() override;

    std::function<void()> onSnapshotRestored;
    std::function<void (const juce::String& description)> onSnapshotCreated;

    // Written directly by the workspace.
    juce::String authToken, userId, projectId, projectName;

    /** Fetches the list (blocking, up to the 10 s connection time-out). */
    void loadSnapshots();

    int getNumSnapshots() const { return descriptions.size(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override { return descriptions.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    juce::Label titleLabel { "title", "Project Snapshots" };
    juce::ListBox list { "snapshots", this };
    juce::StringArray descriptions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectSnapshotComponent)
};
