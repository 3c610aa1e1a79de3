#pragma once

#include "CustomTreeView.h"
#include "FileBrowserItem.h"

/** The sample browser: folders of audio files under "BROWSER", a search box, and drags of a file's
    full path onto the pattern list or the playlist. */
class CustomFileBrowserComponent : public juce::Component
{
public:
    /** A folder as it was listed when it was added; the list is not read again. */
    struct FolderData
    {
        juce::File folder;
        juce::Array<juce::File> audioFiles;
    };

    CustomFileBrowserComponent();
    ~CustomFileBrowserComponent() override;

    std::function<void (const juce::File&)> onFileSelected;
    std::function<void (const juce::File&)> onFileDoubleClicked;
    std::function<void()> onCollapseRequested;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Rebuilds the tree from the stored folders and the search text. */
    void updateFileTree();

    /** Lists an existing folder's audio files, appends it and rebuilds; anything else is ignored. */
    void addFolderToTree (const juce::File& folder);

    void showFolderChooser();
    void setFilterType (int newFilterType);
    void setRootDirectory (const juce::File& directory);
    void performSearch();
    bool shouldShowItem (const juce::File& file) const;
    void filterChanged() {}
    void applySearchToItem (FileBrowserItem*) {}

    int getFilterType() const { return filterType; }
    const juce::Array<FolderData>& getFolders() const { return folders; }
    juce::File getRootDirectory() const { return rootDirectory; }

    // For tests.
    juce::TreeView& getTreeView() { return fileTree; }
    FileBrowserItem* getRootItem() const { return rootItem.get(); }
    juce::TextEditor& getSearchBox() { return searchBox; }
    juce::TextButton& getAllButton() { return allButton; }
    juce::TextButton& getSoundsButton() { return soundsButton; }
    juce::TextButton& getPatternsButton() { return patternsButton; }
    juce::TextButton& getAddFolderButton() { return addFolderButton; }
    juce::TextButton& getCollapseButton() { return collapseButton; }

private:
    void setupButtons();
    void setupSearchBox();
    void setupFileTree();

    CustomTreeView fileTree;
    juce::TextButton allButton { "All" }, soundsButton { "Sounds" }, patternsButton { "Patterns" };
    juce::TextEditor searchBox;
    juce::TextButton addFolderButton { "+ Add Folder" };
    juce::TextButton collapseButton { "<" };

    juce::File rootDirectory;
    int filterType = 0; // 0 All, 1 Sounds, 2 Patterns
    juce::String searchText;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Array<FolderData> folders;
    std::unique_ptr<FileBrowserItem> rootItem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomFileBrowserComponent)
};
