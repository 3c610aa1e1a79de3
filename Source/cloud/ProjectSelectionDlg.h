#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The cloud project picker: the user's server projects; choosing one calls back with its id and name. */
class ProjectSelectionDlg : public juce::Component,
                            private juce::ListBoxModel
{
public:
    using SelectionCallback = std::function<void (const juce::String& projectId, const juce::String& projectName)>;

    ProjectSelectionDlg (const juce::String& token, SelectionCallback onSelected);
    ~ProjectSelectionDlg() override;

    /** GET "/project" (blocking) into the list. */
    void loadProjects();
    int getNumProjects() const { return (int) projects.size(); }
    void choose (int row);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override { return (int) projects.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override { choose (row); }

    juce::String authToken;
    SelectionCallback onProjectSelected;
    std::vector<std::pair<juce::String, juce::String>> projects; // id, name
    juce::ListBox list { "projects", this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectSelectionDlg)
};
