#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MainComponent;

/** The workspace's project as a document: its JSON form, its file, the save, load and new-project
    flows, the unsaved-changes question and the window title that shows them. Message thread only. */
class ProjectDocument
{
public:
    explicit ProjectDocument (MainComponent& workspace);

    juce::var serializeProjectToJson (bool audioByIdOnly = false) const;

    /** As above; refusal names what a project file cannot hold (a plug-in state over the limit),
        which the document then lacks. */
    juce::var serializeProjectToJson (juce::String& refusal, bool audioByIdOnly = false) const;

    void deserializeProjectFromJson (const juce::var& document, bool keepEditingLock);

    /** Saves to the project's file, or through the Save As chooser when it has none; the callback
        (when given) learns whether a file was written. */
    void saveProject (std::function<void (bool saved)> onFinished);
    void saveProjectAs (std::function<void (bool saved)> onFinished);
    bool saveProjectToFile (const juce::File& file);
    void loadProjectFromFile();
    bool loadProjectFromFile (const juce::File& file);

    void showNewProjectDialog();
    void finishNewProject (const juce::String& name);
    void runAfterUnsavedChangesPrompt (std::function<void()> followUp);
    void showUnsavedChangesDialog();
    void showSaveProjectDialog();

    void markProjectAsModified();
    void markProjectAsSaved();
    void updateWindowTitle();

    /** Names the open project: the window title and the status bar follow at once, on whichever
        path the name came (an invitation, a share, the server's state, a file). */
    void setProjectName (const juce::String& name);
    void clearTemporaryWorkspace();

    /** Empties the workspace as a project starts: the default pattern alone, no clips, plug-in
        chains or plug-ins, none of the sections, no file and nothing unsaved. The name stays. Only
        the project switch calls it, while no project is open. */
    void clearForNextProject();

    bool hasUnsavedChanges() const { return projectHasUnsavedChanges; }
    const juce::File& getCurrentProjectFile() const { return currentProjectFile; }

private:
    void chooseFileToSave (std::function<void (bool saved)> onFinished);

    /** The playlist's clips and patterns and every track's plug-ins, with their windows. */
    void clearClipsPatternsAndPlugins();

    /** The comments, markers and regions and track groups of a document opened whole. */
    void replaceOpenedSections (const juce::var& document);

    /** The tempo map, and with withLanes the automation lanes, of a file or a new project; returns
        the lanes the project could not take, each as "<name>: <why>". */
    juce::StringArray replaceTempoMapAndLanes (const juce::var& document, bool withLanes);
    void replaceComments (const juce::var& comments);

    MainComponent& workspace;
    juce::File currentProjectFile;
    bool projectHasUnsavedChanges = false;
    bool loadingLocalFile = false; // a document read from this machine's disk may open the paths it names

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectDocument)
};
