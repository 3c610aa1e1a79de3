#pragma once

#include "model/TrackGroupManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The component in which the user manages track groups: the groups and the tracks side by side,
    buttons to create, rename and delete groups and to add or remove the selected tracks, and the
    selected group's volume, pan, Solo and Mute. It works directly on the project's
    `TrackGroupManager` and calls `onGroupsChanged` after every change it makes. Message thread.

    The name and delete questions are asynchronous alert windows; they reach the dialog through a
    weak reference and do nothing once it is gone. The one that is open is `getActiveAlert()`.
*/
class TrackGroupManagerDialog : public juce::Component
{
public:
    TrackGroupManagerDialog (TrackGroupManager* manager, int numTracks, std::function<void()> onGroupsChanged);
    ~TrackGroupManagerDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void createNewGroup();
    void deleteSelectedGroup();
    void editGroupName();

    /** Brings the selected-group label, sliders and Solo/Mute buttons in line with the selection. */
    void updateGroupControls();

    void refreshGroupList();
    void updateTrackList();

    /** Selects the group shown in that row of the group list (a click on the row does this). */
    void selectGroupRow (int row);

    int getSelectedGroupId() const noexcept { return selectedGroupId; }
    juce::AlertWindow* getActiveAlert() const noexcept { return activeAlert.getComponent(); }

    juce::ListBox groupList, trackList;
    juce::TextButton createButton { "Create Group" }, deleteButton { "Delete Group" }, editNameButton { "Edit Name" };
    juce::TextButton addTracksButton { "Add Selected Tracks" }, removeTracksButton { "Remove Selected Tracks" }, closeButton { "Close" };
    juce::Label groupsLabel { {}, "Track Groups" }, tracksLabel { {}, "Tracks" }, selectedGroupLabel { {}, "No group selected" };
    juce::Label volumeLabel { {}, "Group Volume:" }, panLabel { {}, "Group Pan:" };
    juce::Slider volumeSlider, panSlider;
    juce::TextButton soloButton { "Solo" }, muteButton { "Mute" };

private:
    class GroupListModel : public juce::ListBoxModel
    {
    public:
        GroupListModel (TrackGroupManager* m, TrackGroupManagerDialog& o) : manager (m), owner (o) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override { owner.selectGroupRow (row); }

    private:
        TrackGroupManager* manager;
        TrackGroupManagerDialog& owner;
    };

    class TrackListModel : public juce::ListBoxModel
    {
    public:
        TrackListModel (TrackGroupManager* m, int rows) : manager (m), numRows (rows) {}
        int getNumRows() override { return numRows; }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int, const juce::MouseEvent&) override {}

        int groupId = -1; // the group whose members are marked

    private:
        TrackGroupManager* manager;
        int numRows;
    };

    void setGroupButtonsEnabled (bool enabled);
    void applyToSelectedTracks (bool add);
    void groupsChanged();
    juce::AlertWindow* openNameAlert (const juce::String& title, const juce::String& message, const juce::String& initialName);

    TrackGroupManager* manager;
    int numTracks;
    std::function<void()> onGroupsChanged;
    int selectedGroupId = -1;
    std::unique_ptr<GroupListModel> groupListModel;
    std::unique_ptr<TrackListModel> trackListModel;
    juce::Component::SafePointer<juce::AlertWindow> activeAlert;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackGroupManagerDialog)
};
