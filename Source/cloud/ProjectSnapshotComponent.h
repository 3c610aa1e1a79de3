#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Project Snapshots" side panel: the snapshots the backend keeps of the open server project,
    a new one with an optional description, and the restore of a chosen one (the backend first keeps
    a backup of the current state). Message thread only; its requests block it for at most their
    10 s connection time-out. Who may create and restore is decided by the backend.
*/
class ProjectSnapshotComponent : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::ListBoxModel
{
public:
    struct SnapshotInfo
    {
        juce::String id, description, createdBy;
        juce::Time createdAt;
    };

    ProjectSnapshotComponent();
    ~ProjectSnapshotComponent() override;

    std::function<void()> onSnapshotRestored;
    std::function<void (const juce::String& description)> onSnapshotCreated;

    /** "Close" asks the owner to hide the panel (so that its shown flag follows); without it the panel hides itself. */
    std::function<void()> onCloseRequested;

    // Written directly by the workspace.
    juce::String authToken, userId, projectId, projectName;

    /** GET the list; a reply that is not an array leaves the rows as they are. */
    void loadSnapshots();

    /** POST a snapshot; the description is sent only when not empty. */
    void createSnapshot (const juce::String& description);

    /** Asks for confirmation of the selected row, then restores it. */
    void restoreSelectedSnapshot();

    /** Selects the newest snapshot with that description; false when there is none. */
    bool selectSnapshot (const juce::String& description);

    /** The "Create Snapshot" prompt. */
    void showCreateDialog();

    void refreshSnapshotList();
    juce::String formatTimestamp (const juce::Time& time) const;

    int getNumSnapshots() const { return snapshots.size(); }
    SnapshotInfo getSnapshot (int index) const { return snapshots[index]; }
    juce::ListBox& getListBox() { return list; }
    juce::TextButton& getRestoreButton() { return restoreButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    int getNumRows() override { return snapshots.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    void restore (const SnapshotInfo& snapshot);
    void showError (const juce::String& message);

    juce::ListBox list { "snapshots", this };
    juce::Array<SnapshotInfo> snapshots;
    juce::TextButton createButton { "Create Snapshot" };
    juce::TextButton restoreButton { "Restore" };
    juce::TextButton refreshButton { "Refresh" };
    juce::TextButton closeButton { "Close" };
    juce::Label titleLabel { "title", "Project Snapshots" };
    juce::Label infoLabel { "info", "Create and restore project versions" };
    int selectedRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectSnapshotComponent)
};
