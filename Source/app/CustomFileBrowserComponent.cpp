/*
 * Shows audio files from chosen folders in a searchable tree. Adding a folder scans it once and
 * stores the list of its audio files; updateFileTree() then builds a new tree from the stored
 * lists and the search text, without reading the disk again. The start folder, the folder chooser
 * and the search box all end in that rebuild. The tree view only refers to the root item, which
 * this component owns, so the view must let go of an old root before it is deleted.
 */
#include "CustomFileBrowserComponent.h"

#include "core/ButtonText.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"

namespace
{
const juce::Colour& panelColour = Palette::browserPanel;
const juce::Colour& buttonColour = Palette::browserButton;
const juce::Colour& accentColour = Palette::selection;

// The search text has to be in lower case already, since only the file name is converted here:
// "Kick.WAV" matches "kick" but would not match "Kick". An empty search matches everything.
bool nameMatches (const juce::File& file, const juce::String& lowerSearch)
{
    return lowerSearch.isEmpty() || file.getFileName().toLowerCase().contains (lowerSearch);
}
} // namespace

CustomFileBrowserComponent::CustomFileBrowserComponent()
{
    setOpaque (true);
    setupButtons();
    setupSearchBox();
    setupFileTree();

    // The user's documents folder is the starting point. If it does not exist, no tree is built
    // here and the view stays empty for now.
    rootDirectory = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (rootDirectory.isDirectory())
    {
        fileTree.setRootItem (nullptr);
        rootItem.reset();
        updateFileTree();
    }
}

CustomFileBrowserComponent::~CustomFileBrowserComponent()
{
    // The view is detached first, because it does not own the root item and would otherwise be
    // left pointing at a deleted one.
    fileTree.setRootItem (nullptr);
    rootItem.reset();
}

void CustomFileBrowserComponent::setupButtons()
{
    for (auto* button : { &allButton, &patternsButton, &addFolderButton })
    {
        button->setColour (juce::TextButton::buttonColourId, buttonColour);
        button->setColour (juce::TextButton::textColourOffId, Palette::text);
    }

    allButton.setColour (juce::TextButton::textColourOnId, panelColour);
    patternsButton.setColour (juce::TextButton::textColourOnId, panelColour);
    addFolderButton.setColour (juce::TextButton::textColourOnId, accentColour);

    // The same colours that setFilterType() gives to the chosen button, so this one looks selected
    // from the start.
    soundsButton.setColour (juce::TextButton::buttonColourId, Palette::chosenTab);
    soundsButton.setColour (juce::TextButton::textColourOffId, panelColour);
    soundsButton.setColour (juce::TextButton::textColourOnId, Palette::text);

    collapseButton.setColour (juce::TextButton::buttonColourId, Palette::editorOutline);
    collapseButton.setColour (juce::TextButton::textColourOffId, Palette::text);

    allButton.onClick = [this] { setFilterType (0); };
    soundsButton.onClick = [this] { setFilterType (1); };
    patternsButton.onClick = [this] { setFilterType (2); };
    addFolderButton.onClick = [this] { showFolderChooser(); };
    collapseButton.onClick = [this] {
        if (onCollapseRequested)
            onCollapseRequested();
    };

    for (auto* button : { &allButton, &soundsButton, &patternsButton, &addFolderButton, &collapseButton })
        addAndMakeVisible (button);
}

void CustomFileBrowserComponent::setupSearchBox()
{
    searchBox.setColour (juce::TextEditor::backgroundColourId, buttonColour);
    searchBox.setTextToShowWhenEmpty ("Search", Palette::readableOn (buttonColour, Palette::neutralGrey));
    searchBox.setColour (juce::TextEditor::textColourId, Palette::text);
    searchBox.setColour (juce::TextEditor::outlineColourId, buttonColour);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    // Runs on each change of the text, so the tree follows the typing; this is cheap enough to do
    // without a scan because the file lists are in memory.
    searchBox.onTextChange = [this] {
        searchText = searchBox.getText();
        updateFileTree();
    };
    addAndMakeVisible (searchBox);
}

void CustomFileBrowserComponent::setupFileTree()
{
    fileTree.setColour (juce::TreeView::backgroundColourId, panelColour);
    fileTree.setColour (juce::TreeView::linesColourId, buttonColour);
    fileTree.setColour (juce::TreeView::selectedItemBackgroundColourId, accentColour);
    fileTree.setColour (juce::TreeView::dragAndDropIndicatorColourId, accentColour);
    addAndMakeVisible (fileTree);
}

void CustomFileBrowserComponent::updateFileTree()
{
    auto newRoot = std::make_unique<FileBrowserItem> (juce::String ("Audio Library"));

    if (folders.isEmpty())
    {
        if (rootDirectory.isDirectory())
        {
            // The call adds an entry to folders and then comes back into updateFileTree(), which
            // takes the other branch, so this goes only one level deep. The root begun above is
            // unused and is deleted on return.
            addFolderToTree (rootDirectory); // rebuilds again, now with one folder
            return;
        }

        // Placeholder entries for when there is neither an added folder nor a usable root
        // directory. Each parent item owns its sub-items, so deleting the root frees them all.
        auto* demo = new FileBrowserItem (juce::String ("Demo Samples"));

        for (auto* name : { "Snare1", "Bass1", "String1" })
            demo->addSubItem (new FileBrowserItem (juce::String (name)));

        newRoot->addSubItem (demo);
    }
    else
    {
        const auto lowerSearch = searchText.toLowerCase();

        for (const auto& data : folders)
        {
            const bool folderMatches = nameMatches (data.folder, lowerSearch);
            const bool anyFileMatches = std::any_of (data.audioFiles.begin(), data.audioFiles.end(), [&] (const juce::File& f) {
                return nameMatches (f, lowerSearch);
            });

            // A folder stays if its own name or at least one of its files matches.
            if (! folderMatches && ! anyFileMatches)
                continue;

            auto folderItem = std::make_unique<FileBrowserItem> (data.folder, false);

            // Files are tested one by one even when the folder matched. In a folder "Drums" with
            // kick.wav and snare.wav, "kick" leaves Drums with kick.wav, while "drums" leaves the
            // folder without files.
            for (const auto& f : data.audioFiles)
                if (searchText.isEmpty() || nameMatches (f, lowerSearch))
                    folderItem->addSubItem (new FileBrowserItem (f, false));

            if (folderItem->getNumSubItems() > 0 || folderMatches)
                newRoot->addSubItem (folderItem.release());
        }
    }

    // The view is moved to the new root before the assignment below deletes the old one; in the
    // reverse order it would briefly refer to a deleted item.
    fileTree.setRootItem (newRoot.get());
    rootItem = std::move (newRoot);
    // Hides the "Audio Library" item, so the folders appear as the top level.
    fileTree.setRootItemVisible (false);
}

void CustomFileBrowserComponent::addFolderToTree (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    // A snapshot: files added to the folder on disk later do not appear, since rebuilds use this
    // list. Subfolders are not searched.
    FolderData data;
    data.folder = folder;

    // Every file is tested against the audio extensions without regard to letter case.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (FileBrowserItem::hasAudioExtension (f))
            data.audioFiles.add (f);

    folders.add (data);
    updateFileTree();
}

void CustomFileBrowserComponent::showFolderChooser()
{
    // Held in a member because launchAsync() returns at once and the chooser has to live until the
    // user has answered.
    fileChooser = std::make_unique<juce::FileChooser> ("Choose a folder to add...",
                                                       juce::File::getCurrentWorkingDirectory(),
                                                       "*",
                                                       false);

    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    fileChooser->launchAsync (chooserFlags, [safeThis = juce::Component::SafePointer<CustomFileBrowserComponent> (this)] (const juce::FileChooser& chooser) {
        // Cancelling gives an empty File, which adds nothing. The browser may also have been
        // closed in the meantime, hence the SafePointer.
        const auto result = chooser.getResult();

        if (safeThis != nullptr && result != juce::File())
            safeThis->addFolderToTree (result);
    });

    DialogFocus::giveToOpenedFileChooser();
}

void CustomFileBrowserComponent::setFilterType (int newFilterType)
{
    filterType = newFilterType;
    // The position in this array is the filter number that each button's onClick passes, so the
    // two have to be kept in the same order.
    juce::TextButton* buttons[] = { &allButton, &soundsButton, &patternsButton };

    for (int i = 0; i < 3; ++i)
    {
        const bool chosen = i == filterType;
        buttons[i]->setColour (juce::TextButton::buttonColourId, chosen ? Palette::chosenTab : buttonColour);
        buttons[i]->setColour (juce::TextButton::textColourOffId, chosen ? panelColour : Palette::text);
    }

    repaint();
}

void CustomFileBrowserComponent::setRootDirectory (const juce::File& directory)
{
    rootDirectory = directory;

    if (rootDirectory.isDirectory())
    {
        fileTree.setRootItem (nullptr);
        rootItem.reset();
        updateFileTree();
    }
}

void CustomFileBrowserComponent::performSearch()
{
    updateFileTree();
}

bool CustomFileBrowserComponent::shouldShowItem (const juce::File& file) const
{
    return searchText.isEmpty() || file.getFileName().containsIgnoreCase (searchText);
}

void CustomFileBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
    g.setColour (Palette::text);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    // The width is held at 0 or more, since a component narrower than 10 pixels would give a
    // negative one.
    g.drawText ("BROWSER", juce::Rectangle<int> (5, 0, juce::jmax (0, getWidth() - 10), 30), juce::Justification::centredLeft);
}

void CustomFileBrowserComponent::resized()
{
    auto area = getLocalBounds().reduced (5);
    // The 80 pixels are used up by the header (25), the filter buttons (30) and the search box
    // (25). Starting 5 pixels down, the header ends at 30, level with the painted title.
    auto top = area.removeFromTop (80);

    auto header = top.removeFromTop (25);
    // At least 24 pixels wide, and wider if the button's text needs it. The 4 taken from the
    // height and added to the width make up for the 2 pixel margin on each side.
    collapseButton.setBounds (header.removeFromRight (juce::jmax (24, ButtonText::widthToFit (collapseButton, header.getHeight() - 4) + 4)).reduced (2));

    auto filters = top.removeFromTop (30);
    const auto third = filters.getWidth() / 3;
    allButton.setBounds (filters.removeFromLeft (third).reduced (2));
    // Half of what is left, not another third, so rounding leaves no gap. At a component width of
    // 300 the row is 290 wide: 96 for the first button, then 97 of the remaining 194, and 97 for
    // the last.
    soundsButton.setBounds (filters.removeFromLeft (filters.getWidth() / 2).reduced (2));
    patternsButton.setBounds (filters.reduced (2));

    searchBox.setBounds (top.removeFromTop (25).reduced (2));
    // Cut from the bottom before the tree takes the rest, so the button keeps its place and the
    // tree absorbs changes in height.
    addFolderButton.setBounds (area.removeFromBottom (35).reduced (2));
    fileTree.setBounds (area);
}
