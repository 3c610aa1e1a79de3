/*
 * Shows the registry's effect names in a list and reports the chosen one through a callback,
 * without creating or adding an effect itself. The full list of names is read once at
 * construction; choosing a category replaces the shown names, which are copied into the list
 * model. Row numbers are therefore indexes into the shown names, and both copies have to change
 * together. Adding leaves the window open for the callback's owner to close, while cancelling can
 * close it from here.
 */
#include "PluginBrowserDialog.h"

#include "core/Palette.h"

namespace
{
} // namespace

PluginBrowserDialog::PluginBrowserDialog (PluginManager* pluginRegistry)
    : registry (pluginRegistry),
      listModel (pluginRegistry)
{
    setOpaque (true);

    titleLabel.setText ("Select Plugin", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, Palette::textOnLight);
    addAndMakeVisible (titleLabel);

    // Item ids start at 1 because a combo box uses 0 for no selection. categoryChanged() depends
    // on these ids and their order.
    categoryBox.addItem ("All Categories", 1);
    categoryBox.addItem ("Effect", 2);
    categoryBox.addItem ("Instrument", 3);
    categoryBox.addItem ("Utility", 4);
    categoryBox.setSelectedId (1, juce::dontSendNotification);
    categoryBox.onChange = [this] { categoryChanged(); };
    addAndMakeVisible (categoryBox);

    if (registry != nullptr)
        allNames = registry->getAvailablePlugins();

    shownNames = allNames;
    listModel.names = shownNames;
    nameList.setModel (&listModel);
    nameList.setRowHeight (35);
    nameList.setColour (juce::ListBox::backgroundColourId, Palette::listBackground);
    addAndMakeVisible (nameList);

    addButton.onClick = [this] { addClicked(); };
    cancelButton.onClick = [this] { cancelClicked(); };
    addAndMakeVisible (addButton);
    addAndMakeVisible (cancelButton);

    setSize (450, 350);
}

PluginBrowserDialog::~PluginBrowserDialog()
{
    // Detaches the list from the model, which is destroyed before it.
    nameList.setModel (nullptr);
}

void PluginBrowserDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::lightPanel);
}

void PluginBrowserDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);
    categoryBox.setBounds (area.removeFromTop (25));
    area.removeFromTop (10);
    // The button strip is cut off before the list takes what remains. Cutting from the right puts
    // Cancel at the edge and Add to its left.
    auto bottom = area.removeFromBottom (40);
    cancelButton.setBounds (bottom.removeFromRight (100).reduced (5));
    addButton.setBounds (bottom.removeFromRight (100).reduced (5));
    nameList.setBounds (area);
}

void PluginBrowserDialog::categoryChanged()
{
    const auto id = categoryBox.getSelectedId();
    const char* categories[] = { "Effect", "Instrument", "Utility" };

    // Ids 2 to 4 map to array entries 0 to 2, so id 3 asks for "Instrument". Id 1, no selection or
    // a null registry falls back to the full list.
    if (id >= 2 && id <= 4 && registry != nullptr)
        shownNames = registry->getPluginsByCategory (categories[id - 2]);
    else
        shownNames = allNames;

    listModel.names = shownNames;
    nameList.updateContent();
    // Needed as well as updateContent(): two categories with equally many names would otherwise
    // keep the old text on screen.
    nameList.repaint();
}

void PluginBrowserDialog::addClicked()
{
    // This is -1 when no row is selected, which the range check turns into no action.
    const auto row = nameList.getSelectedRow();

    if (juce::isPositiveAndBelow (row, shownNames.size()) && onPluginSelected)
        onPluginSelected (shownNames[row]);
}

void PluginBrowserDialog::cancelClicked()
{
    // A set callback takes over closing entirely; the search for a window below is only for a
    // dialog used without one.
    if (onCancel)
    {
        onCancel();
        return;
    }

    auto* dialog = dynamic_cast<juce::DialogWindow*> (getTopLevelComponent());

    if (dialog == nullptr)
        dialog = findParentComponentOfClass<juce::DialogWindow>();

    if (dialog != nullptr)
        dialog->exitModalState (0);
}

void PluginBrowserDialog::PluginListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows beyond the end of the list.
    if (! juce::isPositiveAndBelow (row, names.size()))
        return;

    g.fillAll (selected ? Palette::listRowSelected : (row % 2 == 1 ? Palette::listRowOdd : Palette::listBackground));
    g.setColour (Palette::textOnLight);
    g.setFont (14.0f);
    g.drawText (names[row], 10, 0, width - 20, height, juce::Justification::centredLeft, true);

    if (registry == nullptr)
        return;

    // Runs on each paint of a row and builds a temporary effect each time, so effect constructors
    // should stay cheap.
    const auto info = registry->getPluginInfo (names[row]);

    if (info.name.isNotEmpty())
    {
        g.setColour (Palette::neutralGrey);
        g.setFont (11.0f);
        // The text box is 190 px wide and ends 10 px before the right edge, matching the margin of
        // the name on the left.
        g.drawText (info.manufacturer + " - " + info.category, width - 200, 0, 190, height, juce::Justification::centredRight, true);
    }
}
