/*
 * Edits one track's effect chain through a list and a row of buttons. The list model reads the
 * chain directly, so after each edit the list is refreshed and onChainChanged tells the owner.
 * Adding opens a browser window that deletes itself and is watched through a safe pointer, while
 * effect windows are owned here in a vector. Both kinds report back asynchronously, so their
 * callbacks first check that this dialog still exists. The chain and registry are borrowed and may
 * be null, which makes the edits do nothing.
 */
#include "PluginChainManagerDialog.h"

#include "PluginBrowserDialog.h"
#include "core/ButtonText.h"
#include "core/Palette.h"

namespace
{
} // namespace

PluginChainManagerDialog::PluginChainManagerDialog (int track, PluginChain* chainToEdit, PluginManager* pluginRegistry, double rate, int block)
    : trackIndex (track),
      chain (chainToEdit),
      registry (pluginRegistry),
      sampleRate (rate),
      blockSize (block),
      listModel (chainToEdit)
{
    setOpaque (true);

    // Tracks count from 0 in the code and from 1 on screen: index 0 reads "Track 1".
    titleLabel.setText ("Track " + juce::String (trackIndex + 1) + " - Plugin Chain", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, Palette::textOnLight);
    addAndMakeVisible (titleLabel);

    effectList.setModel (&listModel);
    effectList.setRowHeight (30);
    effectList.setColour (juce::ListBox::backgroundColourId, Palette::listBackground);
    addAndMakeVisible (effectList);

    addButton.onClick = [this] { addPlugin(); };
    removeButton.onClick = [this] { removeSelected(); };
    moveUpButton.onClick = [this] { moveSelected (-1); };
    moveDownButton.onClick = [this] { moveSelected (1); };
    openButton.onClick = [this] { openSelected(); };
    closeButton.onClick = [this] { closeClicked(); };

    for (auto* button : { &addButton, &removeButton, &moveUpButton, &moveDownButton, &openButton, &closeButton })
        addAndMakeVisible (*button);

    setSize (500, 400);
}

PluginChainManagerDialog::~PluginChainManagerDialog()
{
    // The browser window is not owned here, so it is told to end its modal state and deletes
    // itself. The pointer is null if it has already gone.
    if (auto* picker = pickerWindow.getComponent())
        picker->exitModalState (0);

    effectWindows.clear();
    effectList.setModel (nullptr);
}

juce::TextButton& PluginChainManagerDialog::getButton (Button which)
{
    switch (which)
    {
        case Button::add: return addButton;
        case Button::remove: return removeButton;
        case Button::moveUp: return moveUpButton;
        case Button::moveDown: return moveDownButton;
        case Button::open: return openButton;
        // Shares its result with default, so a value outside the enum still returns a valid
        // reference.
        case Button::close:
        default: return closeButton;
    }
}

PluginWindow* PluginChainManagerDialog::getEffectWindow (int index) const
{
    // The index counts open windows in the order they were opened, not chain positions, and later
    // ones move down when a window closes.
    return juce::isPositiveAndBelow (index, (int) effectWindows.size()) ? effectWindows[(size_t) index].get() : nullptr;
}

PluginBrowserDialog* PluginChainManagerDialog::getPicker() const
{
    if (auto* window = pickerWindow.getComponent())
        return dynamic_cast<PluginBrowserDialog*> (window->getContentComponent());

    return nullptr;
}

void PluginChainManagerDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::lightPanel);
}

void PluginChainManagerDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);
    // The strip holds a 10 px gap, the 30 px button row, another gap and 40 px for Close. At the
    // initial 500 x 400 the list keeps 380 - 30 - 10 - 100 = 240 px, room for eight rows.
    auto lower = area.removeFromBottom (100);
    effectList.setBounds (area);

    lower.removeFromTop (10);
    // 120, 100, 100, 100 and 120 px when the window is wide enough; else each as its text needs.
    ButtonText::layOutRow (lower.removeFromTop (30), { { &addButton, 120 }, { &removeButton, 100 }, { &moveUpButton, 100 }, { &moveDownButton, 100 }, { &openButton, 120 } }, 2);

    lower.removeFromTop (10);
    closeButton.setBounds (lower.removeFromTop (40).removeFromRight (100).reduced (5));
}

void PluginChainManagerDialog::chainEdited()
{
    // updateContent() picks up a changed number of rows, and repaint() redraws rows whose text
    // changed while the number did not.
    effectList.updateContent();
    effectList.repaint();

    if (onChainChanged)
        onChainChanged();
}

void PluginChainManagerDialog::addPlugin()
{
    if (chain == nullptr || registry == nullptr)
        return;

    auto* picker = new PluginBrowserDialog (registry);
    // Becomes null when this dialog is deleted, so the browser's callbacks can tell that it is
    // gone; a captured this could not.
    juce::Component::SafePointer<PluginChainManagerDialog> self (this);

    auto endPicker = [self] {
        if (self != nullptr)
            if (auto* window = self->pickerWindow.getComponent())
                window->exitModalState (0);
    };

    picker->onCancel = endPicker;
    picker->onPluginSelected = [self, endPicker] (const juce::String& name) {
        if (self == nullptr)
            return;

        // Prepared before it joins the chain, so the audio thread never sees it half-prepared.
        if (self->chain->addPlugin (name, self->registry, self->sampleRate, self->blockSize) >= 0)
            self->chainEdited();

        // Closes the browser whether or not the effect could be added.
        endPicker();
    };

    juce::DialogWindow::LaunchOptions options;
    // The window takes ownership of the picker, so nothing here deletes it.
    options.content.setOwned (picker);
    options.dialogTitle = "Select Plugin";
    options.dialogBackgroundColour = Palette::dialogWindow;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    // launchAsync deletes the window, and with it the picker, when its modal state ends.
    pickerWindow = options.launchAsync();

    if (auto* window = pickerWindow.getComponent())
        window->centreWithSize (450, 350);
}

void PluginChainManagerDialog::removeSelected()
{
    if (chain == nullptr)
        return;

    const auto row = effectList.getSelectedRow();

    // Also rejects the -1 that the list returns when nothing is selected.
    if (! juce::isPositiveAndBelow (row, chain->getNumPlugins()))
        return;

    chain->removePlugin (row);
    chainEdited();
}

void PluginChainManagerDialog::moveSelected (int direction)
{
    if (chain == nullptr)
        return;

    const auto row = effectList.getSelectedRow();
    // Direction is -1 for up and 1 for down. Row 0 moved up gives -1, and row 2 of three moved
    // down gives 3; both fail the range check below, so the ends do not wrap round.
    const auto target = row + direction;

    if (! juce::isPositiveAndBelow (row, chain->getNumPlugins()) || ! juce::isPositiveAndBelow (target, chain->getNumPlugins()))
        return;

    chain->movePlugin (row, target);
    // Done here instead of through chainEdited() so that the selection follows the moved effect
    // before the owner is told. Clicking again then moves the same effect further.
    effectList.updateContent();
    effectList.repaint();
    effectList.selectRow (target);

    if (onChainChanged)
        onChainChanged();
}

void PluginChainManagerDialog::openSelected()
{
    if (chain == nullptr)
        return;

    const auto row = effectList.getSelectedRow();
    auto* sandbox = chain->getPlugin (row);

    if (sandbox == nullptr)
        return;

    auto window = std::make_unique<PluginWindow> (sandbox);
    // Stays valid when the vector grows or shifts, since only the owning pointers move and the
    // window stays where it is.
    auto* raw = window.get();
    effectWindows.push_back (std::move (window));

    juce::Component::SafePointer<PluginChainManagerDialog> self (this);
    // The callback runs once the window's modal state has ended and removes it from the vector,
    // which deletes it.
    raw->enterModalState (true, juce::ModalCallbackFunction::create ([self, raw] (int) {
                              if (self == nullptr)
                                  return;

                              // raw is only compared, never dereferenced, so this also works when
                              // closeClicked() has already deleted the window: no entry matches
                              // and nothing is erased.
                              auto& windows = self->effectWindows;
                              windows.erase (std::remove_if (windows.begin(), windows.end(), [raw] (auto& w) { return w.get() == raw; }), windows.end());
                          }));
}

void PluginChainManagerDialog::closeClicked()
{
    // Ending a modal state delivers its callback later through the message loop, so the callbacks
    // do not erase entries while this loop walks the vector.
    for (auto& window : effectWindows)
        if (window->isShowing())
            window->exitModalState (0);

    effectWindows.clear();

    // Comes last, so no member is used after the owner has reacted to the closing.
    if (onClose)
        onClose();
}

int PluginChainManagerDialog::PluginListModel::getNumRows()
{
    // Asked of the chain each time instead of being cached, so the model itself needs no update
    // after an edit.
    return chain != nullptr ? chain->getNumPlugins() : 0;
}

void PluginChainManagerDialog::PluginListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto* sandbox = chain != nullptr ? chain->getPlugin (row) : nullptr;

    // Covers a row with no matching effect as well as a sandbox that holds none; such a row stays
    // unpainted.
    if (sandbox == nullptr || sandbox->getPlugin() == nullptr)
        return;

    g.fillAll (selected ? Palette::listRowSelected : (row % 2 == 1 ? Palette::listRowOdd : Palette::listBackground));
    g.setColour (Palette::textOnLight);
    g.setFont (14.0f);
    g.drawText (sandbox->getPlugin()->getName(), 10, 0, width - 20, height, juce::Justification::centredLeft, true);
    g.setColour (Palette::neutralGrey);
    g.setFont (11.0f);
    // The category is right-aligned in a 140 px box that ends 10 px from the edge: in a 480 px row
    // it spans 330 to 470.
    g.drawText (sandbox->getPlugin()->getCategory(), width - 150, 0, 140, height, juce::Justification::centredRight, true);
}
