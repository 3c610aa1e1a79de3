#pragma once

#include "UserSearchComponent.h"
#include "core/PendingRequests.h"
#include "model/UserRole.h"

/** The "Invite Collaborator" dialog: a user found in the search is invited with a role to the open
    server project. Message thread only; "Send Invitation" is disabled while the invitation is on its
    way, and closing the dialog meanwhile drops the reply. */
class InviteCollaboratorsModal : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::ComboBox::Listener
{
public:
    InviteCollaboratorsModal();
    ~InviteCollaboratorsModal() override;

    std::function<void (const juce::String& inviteeUserId, const juce::String& inviteeName, UserRole role)> onInvitationSent;

    void setAuthToken (const juce::String& token);
    void setCurrentUserId (const juce::String& id);
    void setProjectId (const juce::String& id) { projectId = id; }
    void setProjectName (const juce::String& name);
    void updateInviteButton();
    void sendInvitation();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    /** The longest personal message the backend takes, in characters. */
    static constexpr int maxMessageLength = 1000;

    UserSearchComponent& getUserSearch() { return userSearch; }
    juce::TextEditor& getMessageEditor() { return messageEditor; }
    juce::ComboBox& getRoleComboBox() { return roleComboBox; }
    juce::TextButton& getSendButton() { return sendButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::Label& getTitleLabel() { return titleLabel; }
    UserRole getSelectedRole() const { return selectedRole; }

private:
    void closeDialog();

    UserSearchComponent userSearch;
    juce::ComboBox roleComboBox;
    juce::TextEditor messageEditor;
    juce::TextButton sendButton { "Send Invitation" }, cancelButton { "Cancel" };
    juce::Label titleLabel { {}, "Invite Collaborator" }, roleLabel { {}, "Role:" }, messageLabel { {}, "Message (optional):" };
    juce::String authToken, currentUserId, projectId, projectName;
    UserSearchResult selectedUser;
    UserRole selectedRole = UserRole::Editor;
    lumivard::net::PendingRequests requests; // last: replies stop before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InviteCollaboratorsModal)
};
