#pragma once

#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The cloud project picker: the user's server projects; "Open" hands the chosen one's id and name
    to the callback. It is filled once, after it is built: it shows "Loading…" until the list
    arrives (up to three attempts, through the request service; the window answers meanwhile). */
class ProjectSelectionDlg : public juce::Component,
                            private juce::Timer
{
public:
    struct Project
    {
        juce::String name, id;
    };

    /** The list's rows: the projects in the order received. */
    class ProjectModel : public juce::ListBoxModel
    {
    public:
        ~ProjectModel() override = default;
        int getNumRows() override { return (int) projects.size(); }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void addItem (const juce::String& id, const juce::String& name) { projects.push_back ({ name, id }); }

        std::vector<Project> projects;
    };

    using SelectionCallback = std::function<void (const juce::String& projectId, const juce::String& projectName)>;

    ProjectSelectionDlg (const juce::String& token, SelectionCallback onSelected);
    ~ProjectSelectionDlg() override;

    /** GET "/project" with up to three attempts (1 s, then 2 s apart, timed, never slept;
        time-outs 10, 12 and 14 s); after the third failure a "Connection Error" box shows the
        last reason. Starts again from the first attempt when called while loading. */
    void loadProjects();

    /** True from loadProjects until the list arrived or the attempts ended. */
    bool isLoading() const { return loading; }

    /** The attempts made by the current or last load. */
    int getNumAttempts() const { return attempt; }

    /** "Loading…" while loading, empty otherwise. */
    juce::String getStatusText() const { return status.getText(); }

    /** Hands the selected project to the callback, or explains why not. */
    void openProject();

    int getNumProjects() const { return (int) model.projects.size(); }
    const Project& getProject (int row) const { return model.projects[(size_t) row]; }
    juce::ListBox& getListBox() { return list; }

    /** Shown instead of the list once every attempt failed, with the last reason and Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    void paint (juce::Graphics&) override {}
    void resized() override;

    static constexpr int maxAttempts = 3;

private:
    void sendAttempt();
    void attemptFailed (const juce::String& error);
    void showProjects (const juce::var& reply);
    void timerCallback() override;

    juce::String authToken;
    juce::ListBox list;
    ProjectModel model;
    juce::TextButton openButton { "Open" };
    SelectionCallback onProjectSelected;
    juce::Label status;
    LoadFailureNote failureNote;
    lumivard::net::PendingRequests requests;
    int attempt = 0;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectSelectionDlg)
};
