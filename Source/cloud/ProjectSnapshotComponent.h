#pragma once

#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Project Snapshots" side panel: the snapshots the backend keeps of the open server project,
    a new one with an optional description, and the restore of a chosen one (the backend first keeps
    a backup of the current state). Who may create and restore is decided by the backend.

    Message thread only; its requests run on the request service. "Loading…" shows while an empty
    list waits for its rows, and a button whose request runs stays disabled until the reply came.
    Hiding the panel calls off a list load; a create or a restore under way still ends with its
    box and callback, as the server carries it out anyway.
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

    /** The height in which the panel shows one row of its list: the title and the hint above it,
        the buttons below it and their margins (see resized). */
    static constexpr int minimumHeight = 10 + 40 + 30 + 10 + 60 + 10 + 50 + 10;

    std::function<void()> onSnapshotRestored;
    std::function<void (const juce::String& description)> onSnapshotCreated;

    /** "Close" asks the owner to hide the panel (so that its shown flag follows); without it the panel hides itself. */
    std::function<void()> onCloseRequested;

    // Written directly by the workspace.
    juce::String authToken, userId, projectId, projectName;

    /** GET the list; a reply that is not an array leaves the rows as they are. A load under way
        is replaced (the project may have changed). */
    void loadSnapshots();

    /** The project was left: its list and a load of it under way go, and nothing is listed until
        another project is set. A create or a restore under way still ends as above. */
    void projectLeft();

    /** POST a snapshot; the description is sent only when not empty. Nothing while one is sent. */
    void createSnapshot (const juce::String& description);

    /** Asks for confirmation of the selected row, then restores it. Nothing while a restore runs. */
    void restoreSelectedSnapshot();

    bool isLoading() const { return listRequests.isBusy(); }
    bool isShowingLoading() const { return loadingLabel.isVisible(); }
    bool isCreating() const { return creating; }
    bool isRestoring() const { return restoring; }
    /** True while any of its requests runs. */
    bool isBusy() const { return listRequests.isBusy() || changeRequests.isBusy(); }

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
    juce::TextButton& getCreateButton() { return createButton; }

    /** Shown instead of the list when it could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    int getNumRows() override { return snapshots.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void visibilityChanged() override;

private:
    void restore (const SnapshotInfo& snapshot);
    void showError (const juce::String& message);
    void applyList (const lumivard::net::HttpResponse& response, const juce::var& parsed);
    void createEnded (const lumivard::net::HttpResponse& response, const juce::var& reply, const juce::String& description);
    void restoreEnded (const lumivard::net::HttpResponse& response, const juce::var& reply);
    void listEnded();
    void updateButtons();

    juce::ListBox list { "snapshots", this };
    juce::Array<SnapshotInfo> snapshots;
    juce::TextButton createButton { "Create Snapshot" };
    juce::TextButton restoreButton { "Restore" };
    juce::TextButton refreshButton { "Refresh" };
    juce::TextButton closeButton { "Close" };
    juce::Label titleLabel { "title", "Project Snapshots" };
    juce::Label infoLabel { "info", "Create and restore project versions" };
    juce::Label loadingLabel { {}, lumivard::net::loadingText() };
    LoadFailureNote failureNote;
    int selectedRow = -1;
    bool creating = false, restoring = false;
    lumivard::net::PendingRequests listRequests, changeRequests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectSnapshotComponent)
};
