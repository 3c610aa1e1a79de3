#pragma once

#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip along the bottom of the workspace: connection, sync and cloud state, project name,
    collaborator count and the user's role. It holds no logic; the workspace pushes values in. */
class StatusBar : public juce::Component
{
public:
    StatusBar();
    ~StatusBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** "Connected", or "Disconnected" with the count of edits not yet on the server beside it;
        edits the offline queue could not keep are counted beside it too ("Disconnected (10000, 3 lost)"). */
    void setConnectionStatus (bool connected, int editsWaiting = 0, int editsLost = 0);
    void setSyncStatus (bool syncing);
    void setProjectName (const juce::String& name);
    void setActiveCollaboratorsCount (int count);
    void setCurrentUserRole (UserRole role);
    void setUserId (const juce::String& userId);

    /** Stores the cloud state; the label keeps showing "Cloud: Ready". */
    void setP2PStatus (bool available, const juce::String& text);

    /** The state of one of the user's connections, as the labels tell it. */
    enum class Link
    {
        off,        // not connected, and not being tried (signed out, or given up)
        retrying,   // lost, and opened again by itself
        connecting, // being opened
        on
    };

    /** The cloud sync connection of the open project: "Cloud: Ready" only while it is connected;
        "Cloud: Idle" without a cloud project (off). */
    void setCloudStatus (Link state);
    /** The notification socket (invitations, friend requests, comment notices); the detail is its tooltip. */
    void setNotificationsStatus (Link state, const juce::String& detail);
    /** The chat socket; the detail is its tooltip. */
    void setChatStatus (Link state, const juce::String& detail);

    /** A notice after the other labels (an edit lock held by someone else, an edit refused); empty
        clears it. It takes the room the state labels leave, over two lines when one is not enough. */
    void setNotice (const juce::String& text);
    juce::String getNoticeText() const { return noticeLabel.getText(); }

    /** What cannot sound (no audio device, no MIDI output), at the right end and apart from the
        notices, so that neither hides the other; empty clears it. While a notice needs the room,
        the longest of the shorter texts (shortest last) that leaves it shows instead, the whole
        text in its tooltip. */
    void setOutputNotice (const juce::String& text, const juce::StringArray& shorterTexts = {});
    juce::String getOutputNoticeText() const { return outputForms[0]; }
    const juce::Label& getOutputLabel() const { return outputLabel; }

    void clearStatus();

    /** "None", "Owner", "Editor", "Viewer", "Commenter"; "Unknown" for any other value. */
    juce::String roleToString (UserRole role) const;

    juce::Colour getConnectionStatusColor() const;
    juce::Colour getSyncStatusColor() const;

    // For tests and the workspace's own checks.
    const juce::Label& getConnectionLabel() const { return connectionLabel; }
    const juce::Label& getSyncLabel() const { return syncLabel; }
    const juce::Label& getProjectLabel() const { return projectLabel; }
    const juce::Label& getCollaboratorsLabel() const { return collaboratorsLabel; }
    const juce::Label& getRoleLabel() const { return roleLabel; }
    const juce::Label& getCloudLabel() const { return cloudLabel; }
    const juce::Label& getNoticeLabel() const { return noticeLabel; }
    const juce::Label& getNotificationsLabel() const { return notificationsLabel; }
    const juce::Label& getChatLabel() const { return chatLabel; }
    juce::String getStatusUserId() const { return statusUserId; }
    UserRole getCurrentUserRole() const { return currentRole; }

private:
    /** A label's text changed: the labels take their new widths. */
    void textChanged();
    void layOutNotices (juce::Rectangle<int> row);

    static constexpr int gap = 8;
    static constexpr int minimumProjectWidth = 120;
    static constexpr juce::uint32 connectedColour = 0xff008000;
    static constexpr juce::uint32 disconnectedColour = 0xffff0000;
    static constexpr juce::uint32 syncingColour = 0xffffa500;
    static constexpr juce::uint32 idleColour = 0xff808080;

    juce::Label connectionLabel;
    juce::Label syncLabel;
    juce::Label projectLabel;
    juce::Label collaboratorsLabel;
    juce::Label roleLabel;
    juce::Label cloudLabel;
    juce::Label notificationsLabel;
    juce::Label chatLabel;
    juce::Label noticeLabel;
    juce::Label outputLabel;

    bool isConnected = false;
    bool isSyncing = false;
    juce::String projectName;
    int collaboratorCount = 0;
    UserRole currentRole = UserRole::None;
    juce::String statusUserId;
    bool cloudAvailable = false;
    juce::String cloudStatusText;
    juce::StringArray outputForms; // the output notice, then its shorter forms

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
