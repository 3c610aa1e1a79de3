/*
 * Collects the pieces of an invitation, posts them to the backend and turns the reply into either
 * a closed dialog or a warning. The search callback and the role box each store their choice in a
 * field, and sendInvitation reads those fields together with the token and project id set from
 * outside. Whether a request is running decides both the button's state and whether a second send
 * is accepted. On success the listener is told first and the dialog closes after that; on failure
 * the dialog stays open with its input intact.
 */
#include "InviteCollaboratorsModal.h"

#include "SocialApi.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

namespace
{
// Indexed by the role box's item id minus one, so this order must match the ids given to addItem
// in the constructor.
constexpr UserRole rolesById[] = { UserRole::Viewer, UserRole::Editor, UserRole::Commenter };
}

InviteCollaboratorsModal::InviteCollaboratorsModal()
{
    userSearch.onUserSelected = [this] (const UserSearchResult& result) {
        selectedUser = result;
        updateInviteButton();
    };

    roleComboBox.addItem ("Viewer (Read-only)", 1);
    roleComboBox.addItem ("Editor (Can edit)", 2);
    roleComboBox.addItem ("Commenter (View & comment)", 3);
    // Selected without a notification, so comboBoxChanged does not run here: item 2 has to agree
    // with the initial value of selectedRole, which is Editor.
    roleComboBox.setSelectedId (2, juce::dontSendNotification);
    roleComboBox.addListener (this);

    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setTextToShowWhenEmpty ("Add a personal message...", Palette::readableOn (messageEditor.findColour (juce::TextEditor::backgroundColourId), juce::Colours::grey));
    messageEditor.setInputRestrictions (maxMessageLength);

    sendButton.setEnabled (false);
    sendButton.addListener (this);
    cancelButton.addListener (this);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);

    for (auto* child : std::initializer_list<juce::Component*> { &userSearch, &roleComboBox, &messageEditor, &sendButton, &cancelButton, &titleLabel, &roleLabel, &messageLabel })
        addAndMakeVisible (child);
}

InviteCollaboratorsModal::~InviteCollaboratorsModal() = default;

void InviteCollaboratorsModal::setAuthToken (const juce::String& token)
{
    authToken = token;
    userSearch.setAuthToken (token);
}

void InviteCollaboratorsModal::setCurrentUserId (const juce::String& id)
{
    currentUserId = id;
    userSearch.setCurrentUserId (id);
}

void InviteCollaboratorsModal::setProjectName (const juce::String& name)
{
    projectName = name;

    // An empty name leaves the title as it was.
    if (name.isNotEmpty())
        titleLabel.setText ("Invite Collaborator to: " + name, juce::dontSendNotification);
}

void InviteCollaboratorsModal::updateInviteButton()
{
    // setProjectId only stores the id, so the button takes a project set after the user was picked
    // into account at the next call of this method.
    sendButton.setEnabled (selectedUser.id.isNotEmpty() && projectId.isNotEmpty() && ! requests.isBusy());
}

void InviteCollaboratorsModal::sendInvitation()
{
    // Captures nothing, so the reply handler below can hold its own copy after this method has
    // returned.
    auto fail = [] (const juce::String& title, const juce::String& text) {
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, title, text);
    };

    if (requests.isBusy())
        return;
    if (authToken.isEmpty())
        return fail ("Error", "Authentication token is missing.");
    if (projectId.isEmpty())
        return fail ("Error", "Project ID is missing.");
    if (selectedUser.id.isEmpty())
        return fail ("Error", "Please select a user to invite.");
    // An id of spaces only passes the isEmpty checks above but would be sent as an empty string,
    // because the body uses the trimmed ids.
    if (projectId.trim().isEmpty())
        return fail ("Error", "Project ID is invalid or empty.");
    if (selectedUser.id.trim().isEmpty())
        return fail ("Error", "Selected user ID is invalid or empty.");

    using lumivard::social::makeObject;
    auto body = makeObject ({ { "projectId", projectId.trim() }, { "inviteeId", selectedUser.id.trim() }, { "role", roleToString (selectedRole) } });

    // The personal message travels with the invitation and is shown in the invitee's notice.
    if (const auto message = messageEditor.getText().trim(); message.isNotEmpty())
        body.getDynamicObject()->setProperty ("message", message);

    // Copied because the user can change the selection or the role while the request runs; the
    // reply must report what was actually sent.
    const auto invitee = selectedUser;
    const auto role = selectedRole;
    lumivard::social::callBackend (requests, "POST", "/project/invite", authToken, body, [this, fail, invitee, role] (const lumivard::social::ApiReply& reply) {
        updateInviteButton();

        if (! reply.hasStream)
            return fail ("Invitation Failed", reply.status != 0 ? "Server returned status code: " + juce::String (reply.status)
                                                                : juce::String ("Failed to connect to server. Please check your internet connection."));

        // An object with all three properties describes an invitation, so it counts as success
        // whatever the status: a 409 carrying them closes the dialog just as a 201 does.
        const auto duplicate = reply.isObject() && reply.json.hasProperty ("id") && reply.json.hasProperty ("projectId") && reply.json.hasProperty ("inviteeId");

        if (reply.status == 200 || reply.status == 201 || duplicate)
        {
            // The first non-empty value of username, email, display name and id is used. The id
            // was checked before sending, so the listener never gets an empty name.
            auto name = invitee.username;

            if (name.isEmpty())
                name = invitee.email;
            if (name.isEmpty())
                name = invitee.getDisplayName();
            if (name.isEmpty())
                name = invitee.id;

            if (onInvitationSent)
                onInvitationSent (invitee.id, name, role);

            closeDialog();
            return;
        }

        juce::String text;

        if (reply.isObject())
        {
            // The first key with a non-empty value wins: {"message": "", "error": "Not allowed"}
            // shows "Not allowed". If none has one, the raw body is shown.
            for (auto* key : { "message", "error", "msg" })
                if (text.isEmpty())
                    text = reply.json.getProperty (key, {}).toString();

            if (text.isEmpty())
                text = "Server error: " + reply.body;
        }
        else
        {
            text = reply.body.isNotEmpty() ? reply.body : "Server returned empty response with status " + juce::String (reply.status);
        }

        fail ("Invitation Failed", text);
    });
    // The request is now under way, so this disables the button until the reply handler updates it
    // again.
    updateInviteButton();
}

void InviteCollaboratorsModal::closeDialog()
{
    // Does nothing when the component is not inside a DialogWindow.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void InviteCollaboratorsModal::buttonClicked (juce::Button* button)
{
    if (button == &sendButton)
        sendInvitation();
    else if (button == &cancelButton)
        closeDialog();
}

void InviteCollaboratorsModal::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &roleComboBox)
        return;

    const auto id = roleComboBox.getSelectedId();

    // The box reports 0 when nothing is selected, which would index before the array; the previous
    // role is then kept. Id 3 gives rolesById[2], Commenter.
    if (id >= 1 && id <= 3)
        selectedRole = rolesById[id - 1];
}

void InviteCollaboratorsModal::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void InviteCollaboratorsModal::resized()
{
    auto area = getLocalBounds().reduced (15);
    // Never takes more than is left. The rows and gaps add up to 495 pixels, 525 with the margins,
    // so in a lower window the button row shrinks first.
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    titleLabel.setBounds (take (30));
    take (10);
    userSearch.setBounds (take (250));
    take (10);
    auto roleRow = take (30);
    roleLabel.setBounds (roleRow.removeFromLeft (60));
    roleComboBox.setBounds (roleRow.reduced (5, 0));
    take (10);
    messageLabel.setBounds (take (20));
    take (5);
    messageEditor.setBounds (take (80));
    take (15);
    auto buttons = take (35);
    cancelButton.setBounds (buttons.removeFromRight (100).reduced (5, 0));
    sendButton.setBounds (buttons.removeFromRight (150).reduced (5, 0));
}
