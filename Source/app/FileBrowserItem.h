#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One row of the sample browser: a folder or a file. Each item is its own drag container, so a
    press on an audio file starts a drag whose description is the file's full path. */
class FileBrowserItem : public juce::TreeViewItem,
                        public juce::DragAndDropContainer
{
public:
    FileBrowserItem (const juce::File& file, bool isPatternFile);

    /** A row that stands for no file on disk (the hidden root and the placeholder entries). */
    explicit FileBrowserItem (const juce::String& nameOnly);

    /** The extensions the browser lists, letter case ignored. */
    static bool isAudioFile (const juce::File& file);
    static bool hasAudioExtension (const juce::File& file);

    const juce::File& getFile() const { return file; }
    juce::String getDisplayName() const { return displayName; }
    bool isPattern() const { return isPatternFile; }

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemDoubleClicked (const juce::MouseEvent&) override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override { return true; }
    void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int) override {}

    void itemDragEnter (const juce::DragAndDropTarget::SourceDetails&) {}
    void itemDragExit (const juce::DragAndDropTarget::SourceDetails&) {}

    /** Lists a folder's subfolders, then its audio files, as child items. */
    void loadSubItems();

    juce::var getDragDescription() const { return file.getFullPathName(); }

    /** True when the text is empty or the name contains it (letter case ignored); a folder is also
        visible when any child is. */
    bool shouldBeVisible (const juce::String& searchText) const;

    /** Starts the drag of an audio file; false for anything else. */
    bool startDragOfFile (juce::Component* source);

private:
    void drawFileIcon (juce::Graphics&, juce::Rectangle<float> box);

    juce::File file;
    bool isPatternFile = false;
    juce::String displayName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileBrowserItem)
};
