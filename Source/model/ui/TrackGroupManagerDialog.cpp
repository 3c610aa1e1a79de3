/*
 * Shows the track groups and edits them directly in the shared TrackGroupManager, which holds all
 * group data. The dialog itself keeps selectedGroupId, where -1 means no group, and hands it to
 * the track list model so that members can be marked. A click on a group row runs selectGroupRow,
 * then updateTrackList and updateGroupControls, which read the shown state back from the manager.
 * The editing buttons and sliders work the other way: they write to the manager and end with
 * groupsChanged. Create, rename and delete first wait for an asynchronous alert, so their work
 * happens in its callback.
 */
#include "TrackGroupManagerDialog.h"

#include "core/DialogFocus.h"
#include "core/Palette.h"

namespace
{
constexpr int dialogWidth = 700;
constexpr int dialogHeight = 650;
constexpr int groupRowHeight = 30;
constexpr int trackRowHeight = 25;
// Tall enough for the group list and its three stacked buttons (25 + 150 + 5 + 3 x 30 + 2 x 5 + 5).
constexpr int upperSectionHeight = 285;

const juce::Colour& selectedRowColour = Palette::strongSelection;
const juce::Colour& rowColour = Palette::groupRow;
const juce::Colour& memberTextColour = Palette::groupMemberText;
const juce::Colour& soloOnColour = Palette::soloOn;
const juce::Colour& muteOnColour = Palette::muteOn;
const juce::Colour& offColour = Palette::neutralGrey;
} // namespace

// A row number is a position in getAllGroupIds(), and an absent manager gives an empty list.
// paintListBoxItem and selectGroupRow look rows up in the same sequence, so sorting or filtering
// must be done in all three or in none.
int TrackGroupManagerDialog::GroupListModel::getNumRows()
{
    return manager != nullptr ? manager->getAllGroupIds().size() : 0;
}

void TrackGroupManagerDialog::GroupListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (manager == nullptr)
        return;

    const auto ids = manager->getAllGroupIds();

    // JUCE may ask for a row past the end of the list, so the row is checked against the ids
    // fetched for this very paint before it is used as an index.
    if (! juce::isPositiveAndBelow (row, ids.size()))
        return;

    const auto* group = manager->getGroup (ids[row]);

    if (group == nullptr)
        return;

    g.fillAll (selected ? selectedRowColour : rowColour);

    // In a 30 pixel row the swatch is 20 x 20, 5 pixels in from the left and top; jmax keeps its
    // height from going negative in rows lower than 10. The text starts at 30 (5 + 20 + 5).
    const juce::Rectangle<int> swatch (5, 5, 20, juce::jmax (0, height - 10));
    g.setColour (group->color);
    g.fillRect (swatch);
    g.setColour (Palette::text);
    g.drawRect (swatch, 1);

    g.setFont (12.0f);
    g.drawText (group->name + " (" + juce::String (group->tracks.size()) + " tracks)",
                30,
                0,
                juce::jmax (0, width - 35),
                height,
                juce::Justification::centredLeft,
                true);
}

void TrackGroupManagerDialog::TrackListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (selected ? selectedRowColour : rowColour);

    auto text = "Track " + juce::String (row + 1);
    auto colour = Palette::text;

    // With no group selected no row is marked, whatever the manager answers for the track. The
    // manager counts tracks from 0 and only the text counts from 1, so row 0 reads "Track 1".
    if (groupId != -1 && manager != nullptr && manager->getGroupForTrack (row) == groupId)
    {
        text += " [IN GROUP]";
        colour = memberTextColour;
    }

    g.setColour (colour);
    g.setFont (11.0f);
    g.drawText (text, 5, 0, juce::jmax (0, width - 10), height, juce::Justification::centredLeft, true);
}

// A negative track count becomes 0. TrackListModel is given the clamped member, not the argument,
// which works because the class declares numTracks ahead of trackListModel and members are
// initialised in declaration order.
TrackGroupManagerDialog::TrackGroupManagerDialog (TrackGroupManager* groupManager, int tracks, std::function<void()> changed)
    : manager (groupManager),
      numTracks (juce::jmax (0, tracks)),
      onGroupsChanged (std::move (changed)),
      groupListModel (std::make_unique<GroupListModel> (groupManager, *this)),
      trackListModel (std::make_unique<TrackListModel> (groupManager, numTracks))
{
    groupList.setModel (groupListModel.get());
    groupList.setRowHeight (groupRowHeight);
    groupList.setMultipleSelectionEnabled (false);

    trackList.setModel (trackListModel.get());
    trackList.setRowHeight (trackRowHeight);
    trackList.setMultipleSelectionEnabled (true);

    for (auto* label : { &groupsLabel, &tracksLabel })
        label->setFont (juce::Font (14.0f, juce::Font::bold));

    volumeSlider.setRange (0.0, 1.0, 0.01);
    volumeSlider.setValue (1.0, juce::dontSendNotification);
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setValue (0.0, juce::dontSendNotification);

    for (auto* slider : { &volumeSlider, &panSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    }

    createButton.onClick = [this] { createNewGroup(); };
    deleteButton.onClick = [this] { deleteSelectedGroup(); };
    editNameButton.onClick = [this] { editGroupName(); };
    addTracksButton.onClick = [this] { applyToSelectedTracks (true); };
    removeTracksButton.onClick = [this] { applyToSelectedTracks (false); };

    // Ends the modal state only when the direct parent is a DialogWindow; hosted in any other
    // component, the button does nothing.
    closeButton.onClick = [this] {
        if (auto* window = dynamic_cast<juce::DialogWindow*> (getParentComponent()))
            window->exitModalState (0);
    };

    // Runs for the user's moves only, because the dialog sets its sliders with
    // dontSendNotification. A drag writes and reports each new value on the way, so
    // onGroupsChanged can be called many times for one gesture.
    volumeSlider.onValueChange = [this] {
        if (selectedGroupId != -1 && manager != nullptr)
        {
            manager->setGroupVolume (selectedGroupId, (float) volumeSlider.getValue());
            groupsChanged();
        }
    };

    panSlider.onValueChange = [this] {
        if (selectedGroupId != -1 && manager != nullptr)
        {
            manager->setGroupPan (selectedGroupId, (float) panSlider.getValue());
            groupsChanged();
        }
    };

    // The new state is the opposite of the manager's, not of the button's: these buttons do not
    // toggle themselves on a click. updateGroupControls then makes the button show what the
    // manager holds. Mute below works the same way.
    soloButton.onClick = [this] {
        if (selectedGroupId != -1 && manager != nullptr)
        {
            manager->setGroupSolo (selectedGroupId, ! manager->isGroupSoloed (selectedGroupId));
            updateGroupControls();
            groupsChanged();
        }
    };

    muteButton.onClick = [this] {
        if (selectedGroupId != -1 && manager != nullptr)
        {
            manager->setGroupMute (selectedGroupId, ! manager->isGroupMuted (selectedGroupId));
            updateGroupControls();
            groupsChanged();
        }
    };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &groupsLabel,
             &groupList,
             &createButton,
             &editNameButton,
             &deleteButton,
             &tracksLabel,
             &trackList,
             &addTracksButton,
             &removeTracksButton,
             &selectedGroupLabel,
             &volumeLabel,
             &volumeSlider,
             &panLabel,
             &panSlider,
             &soloButton,
             &muteButton,
             &closeButton })
        addAndMakeVisible (child);

    // Nothing is selected yet, so everything that needs a group starts disabled. setSize comes
    // last because it triggers resized(), which places the children added above.
    setGroupButtonsEnabled (false);
    updateGroupControls();
    setSize (dialogWidth, dialogHeight);
}

TrackGroupManagerDialog::~TrackGroupManagerDialog()
{
    // The models are declared after the list boxes and so are destroyed before them; detaching
    // them here keeps the lists from being left with pointers to dead models.
    groupList.setModel (nullptr);
    trackList.setModel (nullptr);

    // An alert still open is dismissed with 0, the same result as Cancel. Its callback arrives
    // later, when the weak reference to this dialog is already null, and changes nothing.
    if (auto* alert = activeAlert.getComponent())
        alert->exitModalState (0);
}

void TrackGroupManagerDialog::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (Palette::text);
    g.setFont (16.0f);
    g.drawText ("Track Group Manager", getLocalBounds().removeFromTop (40).reduced (10), juce::Justification::centredLeft, true);
}

void TrackGroupManagerDialog::resized()
{
    // At 700 x 650 the area is 680 x 630, and 590 high below the title. The upper section takes
    // 285 of that and splits into 320 for groups, a gap of 10 and 350 for tracks.
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (40);

    auto upper = area.removeFromTop (upperSectionHeight);
    auto left = upper.removeFromLeft (320);
    groupsLabel.setBounds (left.removeFromTop (25));
    groupList.setBounds (left.removeFromTop (150));
    // Of the 285 pixels, 110 remain here after the label and the list; the 5 pixel border leaves
    // 100, exactly three buttons of 30 and two gaps of 5. A further button needs a larger
    // upperSectionHeight.
    left.reduce (5, 5);
    createButton.setBounds (left.removeFromTop (30));
    left.removeFromTop (5);
    editNameButton.setBounds (left.removeFromTop (30));
    left.removeFromTop (5);
    deleteButton.setBounds (left.removeFromTop (30));

    upper.removeFromLeft (10);
    tracksLabel.setBounds (upper.removeFromTop (25));
    trackList.setBounds (upper.removeFromTop (150));
    upper.reduce (5, 5);
    addTracksButton.setBounds (upper.removeFromTop (30));
    upper.removeFromTop (5);
    removeTracksButton.setBounds (upper.removeFromTop (30));

    area.removeFromTop (10);
    selectedGroupLabel.setBounds (area.removeFromTop (25));

    area.removeFromTop (10);
    auto controls = area.removeFromTop (110);
    auto sliders = controls.removeFromLeft (250);
    volumeLabel.setBounds (sliders.removeFromTop (20));
    volumeSlider.setBounds (sliders.removeFromTop (25));
    sliders.removeFromTop (5);
    panLabel.setBounds (sliders.removeFromTop (20));
    panSlider.setBounds (sliders.removeFromTop (25));

    controls.removeFromLeft (20);
    controls.removeFromTop (20);
    // The 60 pixels are two rows of 28 with a gap of 4; reduced (2) then makes each button 24
    // high.
    auto toggles = controls.removeFromTop (60);
    soloButton.setBounds (toggles.removeFromTop (28).reduced (2));
    toggles.removeFromTop (4);
    muteButton.setBounds (toggles.removeFromTop (28).reduced (2));

    area.removeFromTop (10);
    closeButton.setBounds (area.removeFromBottom (40).removeFromRight (100).reduced (5));
}

// Covers the buttons that act on the selected group. Create is left out since it needs no
// selection, and the sliders, Solo and Mute are switched by updateGroupControls instead.
void TrackGroupManagerDialog::setGroupButtonsEnabled (bool enabled)
{
    for (auto* button : { &deleteButton, &editNameButton, &addTracksButton, &removeTracksButton })
        button->setEnabled (enabled);
}

void TrackGroupManagerDialog::groupsChanged()
{
    if (onGroupsChanged)
        onGroupsChanged();
}

// Copies state from the manager to the controls, never back. Each value is set with
// dontSendNotification; otherwise loading a group would fire the slider handlers, which write to
// the manager and report a change the user did not make.
void TrackGroupManagerDialog::updateGroupControls()
{
    if (selectedGroupId == -1)
    {
        selectedGroupLabel.setText ("No group selected", juce::dontSendNotification);

        for (juce::Component* c : std::initializer_list<juce::Component*> { &volumeSlider, &panSlider, &soloButton, &muteButton })
            c->setEnabled (false);

        volumeSlider.setValue (1.0, juce::dontSendNotification);
        panSlider.setValue (0.0, juce::dontSendNotification);
        soloButton.setToggleState (false, juce::dontSendNotification);
        muteButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    const auto* group = manager != nullptr ? manager->getGroup (selectedGroupId) : nullptr;

    if (group == nullptr)
        return;

    selectedGroupLabel.setText ("Selected: " + group->name + " (" + juce::String (group->tracks.size()) + " tracks)", juce::dontSendNotification);
    volumeSlider.setValue (manager->getGroupVolume (selectedGroupId), juce::dontSendNotification);
    panSlider.setValue (manager->getGroupPan (selectedGroupId), juce::dontSendNotification);

    const auto soloed = manager->isGroupSoloed (selectedGroupId);
    const auto muted = manager->isGroupMuted (selectedGroupId);
    soloButton.setToggleState (soloed, juce::dontSendNotification);
    muteButton.setToggleState (muted, juce::dontSendNotification);

    // The same background is set for the off and the on state, so the colour depends only on the
    // arguments and not on which state the button happens to draw.
    const auto colourButton = [] (juce::TextButton& button, juce::Colour background, juce::Colour text) {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::buttonOnColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    };

    colourButton (soloButton, soloed ? soloOnColour : offColour, soloed ? Palette::textOnLight : Palette::text);
    colourButton (muteButton, muted ? muteOnColour : offColour, Palette::text);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &volumeSlider, &panSlider, &soloButton, &muteButton })
        c->setEnabled (true);
}

void TrackGroupManagerDialog::refreshGroupList()
{
    groupList.updateContent();
    groupList.repaint();
}

// The model must get the new id before the repaint, as its rows compare each track's group with
// it. Call this after every change of selectedGroupId; it also refreshes the controls.
void TrackGroupManagerDialog::updateTrackList()
{
    trackListModel->groupId = selectedGroupId;
    trackList.updateContent();
    trackList.repaint();
    updateGroupControls();
}

// A row outside the list leaves the selection untouched. The row is turned into an id at once, and
// from then on the id is what counts. selectRow makes the highlight follow when the call did not
// come from a click, and cannot lead back here, since the model reacts to clicks and not to
// selection changes.
void TrackGroupManagerDialog::selectGroupRow (int row)
{
    if (manager == nullptr)
        return;

    const auto ids = manager->getAllGroupIds();

    if (! juce::isPositiveAndBelow (row, ids.size()))
        return;

    selectedGroupId = ids[row];
    groupList.selectRow (row);
    groupList.repaint();
    setGroupButtonsEnabled (true);
    updateTrackList();
}

// The caller must put the returned window into a modal state that deletes it when dismissed, since
// nothing here owns it: activeAlert is only a weak reference. Result 1 means OK and 0 Cancel, and
// "groupName" is the key under which the callbacks read the text.
juce::AlertWindow* TrackGroupManagerDialog::openNameAlert (const juce::String& title, const juce::String& message, const juce::String& initialName)
{
    auto* alert = new juce::AlertWindow (title, message, juce::MessageBoxIconType::InfoIcon);
    alert->addTextEditor ("groupName", initialName, "Group Name:");
    alert->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    activeAlert = alert;
    return alert;
}

void TrackGroupManagerDialog::createNewGroup()
{
    auto* alert = openNameAlert ("Create New Group", "Enter group name:", "New Group");
    juce::Component::SafePointer<TrackGroupManagerDialog> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeAlert (alert);

    // This returns at once and the lambda runs after the answer. By then the dialog may be gone,
    // hence the weak references tested before use. A name of blanks only is trimmed to nothing and
    // creates no group.
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([self, safeAlert] (int result) {
        if (result != 1 || self == nullptr || safeAlert == nullptr || self->manager == nullptr)
            return;

        const auto name = safeAlert->getTextEditorContents ("groupName").trim();

        if (name.isEmpty())
            return;

        self->manager->createGroup (name);
        self->refreshGroupList();
        self->groupsChanged(); }),
                            true);
    DialogFocus::giveToTextBox (*alert);
}

void TrackGroupManagerDialog::editGroupName()
{
    if (selectedGroupId == -1 || manager == nullptr || manager->getGroup (selectedGroupId) == nullptr)
        return;

    // The id is captured by value, so the answer applies to the group whose name was shown,
    // whatever is selected by then.
    const auto groupId = selectedGroupId;
    auto* alert = openNameAlert ("Edit Group Name", "Enter new group name:", manager->getGroup (groupId)->name);
    juce::Component::SafePointer<TrackGroupManagerDialog> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeAlert (alert);

    alert->enterModalState (true, juce::ModalCallbackFunction::create ([self, safeAlert, groupId] (int result) {
        if (result != 1 || self == nullptr || safeAlert == nullptr || self->manager == nullptr)
            return;

        const auto name = safeAlert->getTextEditorContents ("groupName").trim();

        if (name.isEmpty())
            return;

        self->manager->setGroupName (groupId, name);
        self->refreshGroupList();
        // Reaches updateGroupControls as well, which puts the new name into the "Selected: ..."
        // label.
        self->updateTrackList();
        self->groupsChanged(); }),
                            true);
    DialogFocus::giveToTextBox (*alert);
}

void TrackGroupManagerDialog::deleteSelectedGroup()
{
    if (selectedGroupId == -1 || manager == nullptr || manager->getGroup (selectedGroupId) == nullptr)
        return;

    const auto groupId = selectedGroupId;
    auto* alert = new juce::AlertWindow ("Delete Group",
                                         "Are you sure you want to delete group \"" + manager->getGroup (groupId)->name + "\"?\n\n"
                                                                                                                          "This will remove all tracks from the group but will not delete the tracks themselves.",
                                         juce::MessageBoxIconType::QuestionIcon);
    alert->addButton ("Delete", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    activeAlert = alert;
    juce::Component::SafePointer<TrackGroupManagerDialog> self (this);

    alert->enterModalState (true, juce::ModalCallbackFunction::create ([self, groupId] (int result) {
        if (result != 1 || self == nullptr || self->manager == nullptr)
            return;

        self->manager->deleteGroup (groupId);
        // Cleared before updateTrackList, so that the track rows lose their marks and the controls
        // take the "No group selected" branch instead of looking up the deleted id.
        self->selectedGroupId = -1;
        self->refreshGroupList();
        self->groupList.deselectAllRows();
        self->updateTrackList();
        self->setGroupButtonsEnabled (false);
        self->selectedGroupLabel.setText ("No group selected", juce::dontSendNotification);
        self->groupsChanged(); }),
                            true);
}

// Serves both track buttons: true adds the selected rows to the selected group, false takes them
// out. With no group or no selected row it returns without reporting a change.
void TrackGroupManagerDialog::applyToSelectedTracks (bool add)
{
    if (selectedGroupId == -1 || manager == nullptr)
        return;

    const auto selection = trackList.getSelectedRows();

    if (selection.isEmpty())
        return;

    // size() counts the selected rows, not the ranges, and [i] gives the i-th of them: with rows 1
    // to 3 and 7 selected, size() is 4 and selection[3] is 7. That row number is the track index.
    for (int i = 0; i < selection.size(); ++i)
    {
        const auto track = selection[i];

        if (! juce::isPositiveAndBelow (track, numTracks))
            continue;

        if (add)
            manager->addTrackToGroup (track, selectedGroupId);
        else
            manager->removeTrackFromGroup (track, selectedGroupId);
    }

    // Done once after the loop, so a selection of ten tracks gives one refresh and one report.
    updateTrackList();
    groupsChanged();
}
