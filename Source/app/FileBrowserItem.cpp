/*
 * Turns files and folders into tree rows that load their children on opening, paint themselves,
 * and report clicks to the browser component. A row finds that component through the parent of its
 * tree view, and a press on an audio file goes on to start a drag. The file member steers nearly
 * everything: an empty juce::File marks a name-only row, which has no children and cannot be
 * dragged. The disk is asked again whenever a row needs to know whether it is a folder.
 */
#include "FileBrowserItem.h"

#include "CustomFileBrowserComponent.h"
#include "core/Palette.h"

namespace
{
// The dots belong to the entries, because getFileExtension() returns the extension with its dot.
const juce::StringArray audioExtensions { ".wav", ".mp3", ".aiff", ".flac", ".ogg" };

// Points of the two icons, on grids of 13 x 11 (folder) and 9 x 13 (note) units.
constexpr float folderInner[][2] = { { 4.73125f, 1.75f }, { 5.98125f, 3.0f }, { 11.5f, 3.0f }, { 11.5f, 9.25f }, { 1.5f, 9.25f }, { 1.5f, 1.75f } };
// These points run the opposite way round to folderInner. Under the path's default non-zero
// winding the inner shape is therefore cut out and only a rim is filled; reversing one list alone
// would fill the folder solid.
constexpr float folderOuter[][2] = { { 5.25f, 0.5f }, { 1.5f, 0.5f }, { 0.25625f, 1.0625f }, { 0.25f, 9.25f }, { 0.25f, 9.9375f }, { 0.8125f, 10.5f }, { 1.5f, 10.5f }, { 11.5f, 10.5f }, { 12.1875f, 10.5f }, { 12.75f, 9.9375f }, { 12.75f, 9.25f }, { 12.75f, 3.0f }, { 12.75f, 2.3125f }, { 12.1875f, 1.75f }, { 11.5f, 1.75f }, { 6.5f, 1.75f } };

/** Maps grid units into the icon box, centred, at 80 % of the largest fitting scale. */
struct IconGrid
{
    // The tighter direction sets the scale: a 16 x 12 box with 13 x 11 units gives min (1.23,
    // 1.09) * 0.8, about 0.87.
    IconGrid (juce::Rectangle<float> box, float columns, float rows)
        : scale (0.8f * juce::jmin (box.getWidth() / columns, box.getHeight() / rows)),
          originX (box.getCentreX() - columns * scale / 2.0f),
          originY (box.getCentreY() - rows * scale / 2.0f)
    {
    }

    juce::Point<float> at (float u, float v) const { return { originX + u * scale, originY + v * scale }; }

    float scale, originX, originY;
};

// N comes from the array itself, so a point can be added without touching a count. Each call adds
// a separate sub-path, which lets two outlines share one path.
template <size_t N>
void addClosedOutline (juce::Path& path, const IconGrid& grid, const float (&points)[N][2])
{
    path.startNewSubPath (grid.at (points[0][0], points[0][1]));

    for (size_t i = 1; i < N; ++i)
        path.lineTo (grid.at (points[i][0], points[i][1]));

    path.closeSubPath();
}
} // namespace

FileBrowserItem::FileBrowserItem (const juce::File& f, bool patternFile)
    : file (f), isPatternFile (patternFile)
{
    // The file name is empty for the root folder "/", so its full path is shown instead.
    displayName = file.getFileName().isNotEmpty() ? file.getFileName() : file.getFullPathName();
}

FileBrowserItem::FileBrowserItem (const juce::String& nameOnly)
    : displayName (nameOnly)
{
}

bool FileBrowserItem::hasAudioExtension (const juce::File& f)
{
    return audioExtensions.contains (f.getFileExtension(), true);
}

bool FileBrowserItem::isAudioFile (const juce::File& f)
{
    // The directory test keeps out a folder named like "loops.wav", which the extension alone
    // would accept.
    return hasAudioExtension (f) && ! f.isDirectory();
}

// An empty folder also answers true, since its content is not known until it is opened.
bool FileBrowserItem::mightContainSubItems()
{
    return file != juce::File() && file.isDirectory();
}

juce::String FileBrowserItem::getUniqueName() const
{
    // The full path keeps rows apart that share a name in different folders.
    return file != juce::File() ? file.getFullPathName() : displayName;
}

void FileBrowserItem::itemOpennessChanged (bool isNowOpen)
{
    // The count check stops a reopened folder from listing its children twice. Rows once loaded
    // are kept as they are, while a folder that yielded none is read again at each opening.
    if (isNowOpen && file != juce::File() && file.isDirectory() && getNumSubItems() == 0)
        loadSubItems();
}

// Reads one level only and clears nothing first, so a second call would add every row again. The
// tree item takes ownership of the new children.
void FileBrowserItem::loadSubItems()
{
    for (const auto& folder : file.findChildFiles (juce::File::findDirectories, false, "*"))
        addSubItem (new FileBrowserItem (folder, false));

    // Listed by hand: the wildcard matcher is case-sensitive here, the drop targets are not.
    for (const auto& child : file.findChildFiles (juce::File::findFiles, false, "*"))
        if (hasAudioExtension (child))
            addSubItem (new FileBrowserItem (child, false));
}

void FileBrowserItem::paintItem (juce::Graphics& g, int width, int height)
{
    // The clamp keeps the size from going negative in a tiny row: a width of 3 gives 0, not -1.
    const juce::Rectangle<int> inner (2, 2, juce::jmax (0, width - 4), juce::jmax (0, height - 4));

    if (isSelected())
    {
        g.setColour (Palette::text.withAlpha (0.2f));
        g.fillRoundedRectangle (inner.toFloat(), 2.0f);
    }

    auto textArea = inner;
    // This also shrinks textArea, so it must come before the name is drawn. In a row 200 wide the
    // icon takes x 2 to 22 and the text 22 to 198.
    const auto iconBox = textArea.removeFromLeft (20);
    drawFileIcon (g, iconBox.toFloat());

    g.setColour (Palette::text);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawText (displayName, textArea, juce::Justification::centredLeft, true);

    // Drawn last, so the dot stays visible over a long name. In a 200 x 20 row it covers x 185 to
    // 191 and y 7 to 13.
    if (hasAudioExtension (file))
    {
        g.setColour (Palette::audioPattern);
        g.fillEllipse ((float) (width - 15), (float) (height / 2 - 3), 6.0f, 6.0f);
    }
}

void FileBrowserItem::drawFileIcon (juce::Graphics& g, juce::Rectangle<float> box)
{
    const auto area = box.reduced (2.0f);

    // A row 8 pixels high ends up here: 4 go to the row's margins and 4 to this one, leaving
    // nothing to scale an icon into.
    if (area.isEmpty())
        return;

    const auto left = area.getX(), top = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Tested before the extension, so a folder named "loops.wav" still gets the folder icon.
    if (file != juce::File() && file.isDirectory())
    {
        const IconGrid grid (area, 13.0f, 11.0f);
        juce::Path folder;
        addClosedOutline (folder, grid, folderInner);
        addClosedOutline (folder, grid, folderOuter);
        g.setColour (juce::Colour (isOpen() ? 0xff4caf50 : 0xffff9800));
        g.fillPath (folder);
    }
    else if (hasAudioExtension (file))
    {
        const IconGrid grid (area, 9.0f, 13.0f);
        juce::Path note;
        note.startNewSubPath (grid.at (4.5f, 0.875f));
        note.lineTo (grid.at (4.50625f, 7.46875f));
        const auto centre = grid.at (3.25625f, 7.125f);
        // The arc starts no new sub-path, so it is joined to the end of the line above. Its angles
        // run clockwise from the top, 0 to pi, tracing the right half of the circle.
        note.addCentredArc (centre.x, centre.y, 1.5f * grid.scale, 1.5f * grid.scale, 0.0f, 0.0f, juce::MathConstants<float>::pi);
        const auto ellipseOrigin = grid.at (2.50625f, 8.375f);
        note.addEllipse (ellipseOrigin.x, ellipseOrigin.y, 1.5f * grid.scale, 1.5f * grid.scale);
        note.startNewSubPath (grid.at (4.5f, 3.375f));
        note.lineTo (grid.at (4.5f, 9.625f));
        note.startNewSubPath (grid.at (4.5f, 0.875f));
        note.lineTo (grid.at (8.25f, 0.875f));
        note.lineTo (grid.at (8.25f, 3.375f));
        note.lineTo (grid.at (4.5f, 3.375f));
        note.closeSubPath();
        g.setColour (Palette::audioFileIcon);
        g.fillPath (note);
    }
    else if (isPatternFile)
    {
        // These offsets are pixels, not grid units, so the mark's width does not follow the box.
        // The dot spans left + 6 to left + 10, which centres it on the line at left + 8.
        juce::Path mark;
        mark.startNewSubPath (left + 8.0f, top + 4.0f);
        mark.lineTo (left + 8.0f, top + h - 4.0f);
        juce::Path dot;
        dot.addEllipse (left + 6.0f, top + h - 6.0f, 4.0f, 4.0f);
        g.setColour (Palette::patternFileIcon);
        g.strokePath (mark, juce::PathStrokeType (1.5f));
        g.strokePath (dot, juce::PathStrokeType (1.5f));
        g.fillPath (dot);
    }
    else
    {
        juce::Path page;
        page.startNewSubPath (left + 2.0f, top + 2.0f);
        page.lineTo (left + w - 4.0f, top + 2.0f);
        page.lineTo (left + w - 4.0f, top + h - 2.0f);
        page.lineTo (left + 2.0f, top + h - 2.0f);
        page.closeSubPath();
        g.setColour (Palette::otherFileIcon);
        g.fillPath (page);
        g.setColour (Palette::text);
        g.strokePath (page, juce::PathStrokeType (0.5f));
    }
}

void FileBrowserItem::itemClicked (const juce::MouseEvent&)
{
    auto* tree = getOwnerView();

    if (tree == nullptr)
        return;

    // Only the tree's direct parent is looked at, so wrapping the tree in another component would
    // silence the callback. Folders and name-only rows are reported too, the latter with an empty
    // file. The row is used again below, so the handler must leave it alive.
    if (auto* browser = dynamic_cast<CustomFileBrowserComponent*> (tree->getParentComponent()))
        if (browser->onFileSelected)
            browser->onFileSelected (file);

    startDragOfFile (tree);
}

bool FileBrowserItem::startDragOfFile (juce::Component* source)
{
    if (! isAudioFile (file))
        return false;

    // Without a pressed mouse button there is nothing to drag with (the framework would refuse).
    if (juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
        startDragging (getDragDescription(), source);

    // True means the file is of a kind that can be dragged, even if no button was down and no drag
    // began.
    return true;
}

void FileBrowserItem::itemDoubleClicked (const juce::MouseEvent&)
{
    if (auto* tree = getOwnerView())
        if (auto* browser = dynamic_cast<CustomFileBrowserComponent*> (tree->getParentComponent()))
            if (browser->onFileDoubleClicked)
                browser->onFileDoubleClicked (file);
}

bool FileBrowserItem::shouldBeVisible (const juce::String& searchText) const
{
    if (searchText.isEmpty() || displayName.containsIgnoreCase (searchText))
        return true;

    // Only loaded children are searched. With "kick" as the text, a folder "Drums" holding
    // kick.wav answers false until it has been opened once, and true afterwards.
    if (file != juce::File() && file.isDirectory())
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* child = dynamic_cast<const FileBrowserItem*> (getSubItem (i)); child != nullptr && child->shouldBeVisible (searchText))
                return true;

    return false;
}
