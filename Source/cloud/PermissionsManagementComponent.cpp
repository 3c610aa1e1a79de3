/*
 * Shows who has access to one cloud project and lets a permitted user change a role or remove a
 * person. Rows come from a GET of the project's permissions, which also fills the attached
 * PermissionsManager; that store in turn decides whether rows offer their buttons. A successful
 * change or a matching socket notice does not edit rows directly but reads the list again, then
 * runs onPermissionsUpdated. Reads and changes use separate request groups, so a new read can
 * cancel an older one without touching a change. The token must be set before setProjectId, or the
 * first read is skipped.
 */
#include "PermissionsManagementComponent.h"

#include "CloudRequest.h"
#include "core/Json.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

#include <utility>

namespace
{
// Makes a role name fit for display: "editor" becomes "Editor", and an empty word stays empty.
juce::String capitalised (const juce::String& word)
{
    return word.substring (0, 1).toUpperCase() + word.substring (1);
}

juce::String displayName (const ProjectPermission& entry)
{
    return entry.username.isNotEmpty() ? entry.username : entry.email;
}

// Shared by painting and hit testing, so the drawn button and the clickable area cannot drift
// apart. In a row 680 wide this button spans x 545 to 605 and the "Remove" one 610 to 665, a gap
// of 5.
const juce::Rectangle<int> changeButtonArea (int width, int height)
{
    return { width - 135, height - 30, 60, 25 };
}

const juce::Rectangle<int> removeButtonArea (int width, int height)
{
    return { width - 70, height - 30, 55, 25 };
}
} // namespace

PermissionsManagementComponent::PermissionsManagementComponent()
{
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setJustificationType (juce::Justification::centred);
    listBox.setRowHeight (rowHeight);
    refreshButton.addListener (this);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (listBox);
    loadingLabel.setColour (juce::Label::textColourId, Palette::readableOn (listBox.findColour (juce::ListBox::backgroundColourId), Palette::neutralGrey));
    loadingLabel.setJustificationType (juce::Justification::centredTop);
    // Added hidden: fetchPermissions shows this label when there are no rows to look at yet. It is
    // added after the list because both share the same area and later children are drawn on top.
    addChildComponent (loadingLabel);
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { fetchPermissions(); };
    // Comes last because setting the size calls resized(), which lays out the children added
    // above.
    setSize (700, 500);
}

// The socket goes first, since its handlers hold a plain `this`. The button and the list then let
// go of their pointers to this object before the members are destroyed.
PermissionsManagementComponent::~PermissionsManagementComponent()
{
    closeWebSocket();
    refreshButton.removeListener (this);
    listBox.setModel (nullptr);
}

// Stores the id, then reads the list and opens the socket. An empty id is stored but starts
// neither.
void PermissionsManagementComponent::setProjectId (const juce::String& id)
{
    projectId = id;

    if (projectId.isEmpty())
        return;

    fetchPermissions();
    initializeWebSocket();
}

bool PermissionsManagementComponent::canManagePermissions() const
{
    return permissionsManager != nullptr && projectId.isNotEmpty() && currentUserId.isNotEmpty()
           && permissionsManager->canManagePermissions (currentUserId, projectId);
}

// A user's own row never offers a change, so nobody alters or removes their own access here. While
// a change request runs the answer is false for every row, which keeps changes to one at a time.
bool PermissionsManagementComponent::canManage (const ProjectPermission& entry) const
{
    return canManagePermissions() && entry.userId != currentUserId && ! changeRequests.isBusy();
}

// Reads the list again and runs `then` after the reply, whether or not the read succeeded. Without
// a token or a usable project path nothing is sent and `then` runs at once. Steps wait in
// afterFetch rather than in the request, so cancelling a read loses none: if a change asks for a
// read and a notice asks for another before the reply, the one later reply runs both steps.
void PermissionsManagementComponent::fetchPermissions (std::function<void()> then)
{
    const auto base = lumivard::cloud::projectPath (projectId);

    if (authToken.isEmpty() || projectId.isEmpty() || base.isEmpty())
    {
        if (then)
            then();

        return;
    }

    if (then)
        afterFetch.push_back (std::move (then));

    // Only the latest read counts: its reply is the newest list.
    listRequests.cancelAll();
    refreshButton.setEnabled (false);
    failureNote.clear();
    // Rows from an earlier read stay visible during a refresh; the loading text appears just for
    // an empty list.
    loadingLabel.setVisible (permissions.empty());
    listRequests.sendForJson (lumivard::cloud::makeRequest ("GET", base + "/permissions", authToken), "permissions",
                              [this, store = permissionsManager] (const lumivard::net::HttpResponse& response, const juce::var& reply) {
                                  refreshButton.setEnabled (true);
                                  loadingLabel.setVisible (false);
                                  applyPermissions (response, reply, store);

                                  // The list is emptied before the steps run, so a step that calls
                                  // fetchPermissions adds to a fresh list instead of the one being
                                  // walked.
                                  for (auto& step : std::exchange (afterFetch, {}))
                                      step();
                              });
}

// Turns a reply into rows and store entries. The captured `store` pointer is compared before use
// and never followed if another manager was attached meanwhile; the rows are still updated then.
void PermissionsManagementComponent::applyPermissions (const lumivard::net::HttpResponse& response, const juce::var& reply, PermissionsManager* store)
{
    // The list goes to the store that was attached when it was asked for, if it still is.
    if (store != permissionsManager)
        store = nullptr;

    if (! response.hasStream || response.statusCode != 200)
    {
        statusLabel.setText ("Permissions not loaded", juce::dontSendNotification);
        failureNote.showFailure ("The permissions", response);
        return;
    }

    // Reached after a 200 reply, so a failed read leaves the previous rows in place. A 200 reply
    // that is not an array empties the list.
    permissions.clear();

    if (const auto* elements = reply.getArray())
    {
        for (const auto& element : *elements)
        {
            ProjectPermission entry;
            entry.fromJson (element);

            // An entry without an id gets no row, is not counted in the status text and does not
            // reach the store.
            if (entry.id.isEmpty())
                continue;

            permissions.push_back (entry);

            if (store != nullptr)
                store->setPermission (entry.projectId, entry.userId, entry.role);
        }
    }

    updatePermissionsList();
}

// Sends the new role as a PUT and leaves the rows as they are until changeEnded reads the list
// back. A call made while another change runs is dropped, which covers a menu that was opened
// before that change began.
void PermissionsManagementComponent::updatePermission (const juce::String& userId, UserRole role)
{
    if (authToken.isEmpty() || projectId.isEmpty() || changeRequests.isBusy())
        return;

    const auto base = lumivard::cloud::projectPath (projectId);
    const auto user = lumivard::net::encodePathSegment (userId);

    // An empty path part would address something other than one person's permission, so no request
    // is sent and the call goes straight to changeEnded.
    if (base.isEmpty() || user.isEmpty())
        return changeEnded ({}, "Failed to update permission.");

    auto body = std::make_unique<juce::DynamicObject>();
    body->setProperty ("role", roleToString (role));
    // The var takes over the released object and keeps it alive by reference count.
    changeRequests.send (lumivard::cloud::makeRequest ("PUT", base + "/permissions/" + user, authToken, juce::var (body.release())),
                         [this] (const lumivard::net::HttpResponse& response) { changeEnded (response, "Failed to update permission."); });
    listBox.repaint(); // the rows offer no change while this one runs
}

void PermissionsManagementComponent::deletePermission (const juce::String& userId)
{
    if (authToken.isEmpty() || projectId.isEmpty() || changeRequests.isBusy())
        return;

    const auto base = lumivard::cloud::projectPath (projectId);
    const auto user = lumivard::net::encodePathSegment (userId);

    if (base.isEmpty() || user.isEmpty())
        return changeEnded ({}, "Failed to remove permission.");

    changeRequests.send (lumivard::cloud::makeRequest ("DELETE", base + "/permissions/" + user, authToken),
                         [this] (const lumivard::net::HttpResponse& response) { changeEnded (response, "Failed to remove permission."); });
    listBox.repaint();
}

// Both kinds of change end here. The repaint lets canManage decide anew whether the rows show
// their buttons.
void PermissionsManagementComponent::changeEnded (const lumivard::net::HttpResponse& response, const juce::String& failureText)
{
    listBox.repaint();

    if (response.hasStream && response.statusCode == 200)
    {
        // The workspace hears of the change once the list it reads back is in the store.
        fetchPermissions ([this] {
            if (onPermissionsUpdated)
                onPermissionsUpdated();
        });
        return;
    }

    UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", failureText);
}

void PermissionsManagementComponent::removeUserAccess (const ProjectPermission& entry)
{
    juce::Component::SafePointer<PermissionsManagementComponent> safeThis (this);
    // The id is copied because `entry` refers into `permissions`, which a read can replace while
    // the question is open. The safe pointer covers the panel itself being closed in that time.
    const auto userId = entry.userId;
    UserDialogs::current().askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Remove Access", "Remove access for " + displayName (entry) + "?",
                                        "Remove", "Cancel", [safeThis, userId] (int result) {
                                            if (result == 1 && safeThis != nullptr)
                                                safeThis->deletePermission (userId);
                                        });
}

void PermissionsManagementComponent::updatePermissionsList()
{
    listBox.updateContent();
    listBox.repaint();
    const auto count = (int) permissions.size();
    statusLabel.setText (count > 0 ? juce::String (count) + " user(s) have access" : juce::String ("No permissions set"), juce::dontSendNotification);
}

// Opens the role menu for a row this user may change. The entry is copied, so the choice applies
// to the person clicked even if the rows are reordered or replaced before it is made.
void PermissionsManagementComponent::showRoleMenu (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) permissions.size()) || ! canManage (permissions[(size_t) row]))
        return;

    const auto entry = permissions[(size_t) row];
    juce::PopupMenu menu;
    // Item ids are the role's number plus one, because the menu returns 0 when it is dismissed.
    // The items must therefore follow the order of UserRole; the current role is greyed out.
    const auto current = (int) entry.role + 1;
    menu.addItem (1, "Owner", current != 1);
    menu.addItem (2, "Editor", current != 2);
    menu.addItem (3, "Viewer", current != 3);
    menu.addItem (4, "Commenter", current != 4);

    juce::Component::SafePointer<PermissionsManagementComponent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safeThis, entry] (int result) {
        if (safeThis != nullptr)
            safeThis->applyRoleChoice (entry, result);
    });
}

// Maps the menu's answer back to a role: item 3 becomes the role numbered 2. A dismissed menu (0)
// and the role already held send nothing.
void PermissionsManagementComponent::applyRoleChoice (const ProjectPermission& entry, int itemId)
{
    if (itemId < 1 || itemId > 4 || itemId == (int) entry.role + 1)
        return;

    updatePermission (entry.userId, static_cast<UserRole> (itemId - 1));
}

void PermissionsManagementComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    showRoleMenu (row);
}

void PermissionsManagementComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The drawn "Change" and "Remove" act like the pop-up and the removal question.
    if (! juce::isPositiveAndBelow (row, (int) permissions.size()) || ! canManage (permissions[(size_t) row]))
        return;

    // The areas are computed from the list's row width and rowHeight, and must match the width and
    // height that paintListBoxItem receives for the same row.
    const juce::Point<int> local (e.x, e.y); // the row's own coordinates
    const auto width = listBox.getVisibleRowWidth();

    if (changeButtonArea (width, rowHeight).contains (local))
        showRoleMenu (row);
    else if (removeButtonArea (width, rowHeight).contains (local))
        removeUserAccess (permissions[(size_t) row]);
}

// Creates the socket once; a later call does nothing while one exists. The handlers read the
// project, user and token when the connection opens, not when they are set up here.
void PermissionsManagementComponent::initializeWebSocket()
{
    if (socket != nullptr || projectId.isEmpty())
        return;

    lumivard::net::EventSocket::Handlers handlers;
    handlers.onOpen = [this] {
        // The token proves who subscribes; the backend sends only this member's project notices.
        auto data = std::make_unique<juce::DynamicObject>();
        data->setProperty ("projectId", projectId);
        data->setProperty ("userId", currentUserId);

        if (authToken.isNotEmpty())
            data->setProperty ("token", authToken);

        sendWebSocketMessage ("subscribePermissions", juce::var (data.release()));
    };
    handlers.onEvent = [this] (const juce::String& event, const juce::var& data) { handleWebSocketEvent (event, data); };
    socket = std::make_unique<lumivard::net::EventSocket> (authToken, std::move (handlers));
    // Opened after it is stored in `socket`, because onOpen sends through sendWebSocketMessage,
    // which drops messages while that member is null.
    socket->open();
}

void PermissionsManagementComponent::closeWebSocket()
{
    if (socket != nullptr)
        socket->close();

    socket.reset();
}

// A message for a socket that is missing or not open is dropped, not kept for later.
void PermissionsManagementComponent::sendWebSocketMessage (const juce::String& eventName, const juce::var& data)
{
    if (socket != nullptr && socket->isOpen())
        socket->send (eventName, data);
}

// Accepts a notice as raw JSON text, an object with "event" and "data", and passes it on to
// handleWebSocketEvent. Text that is not a JSON object is ignored.
void PermissionsManagementComponent::handleWebSocketMessage (const juce::String& text)
{
    const auto parsed = lumivard::json::parse (text, "permissions event");

    if (parsed.getDynamicObject() == nullptr)
        return;

    handleWebSocketEvent (parsed.getProperty ("event", {}).toString(), parsed.getProperty ("data", {}));
}

// The notice serves as a signal: its contents are not applied, the whole list is read again. A
// notice that names no project counts as being about this one.
void PermissionsManagementComponent::handleWebSocketEvent (const juce::String& eventName, const juce::var& data)
{
    if (eventName != "permissionChanged" && eventName != "permissionAdded" && eventName != "permissionRemoved")
        return;

    // Only notices about this panel's project count.
    if (auto* object = data.getDynamicObject(); object != nullptr && object->hasProperty ("projectId")
                                                && object->getProperty ("projectId").toString() != projectId)
        return;

    fetchPermissions ([this] {
        if (onPermissionsUpdated)
            onPermissionsUpdated();
    });
}

void PermissionsManagementComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void PermissionsManagementComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The texts keep their colours, darkened on the pale chosen row, so that each reads on its row.
    auto background = listBox.findColour (juce::ListBox::backgroundColourId);

    if (selected)
        background = Palette::chosenRow;
    else if (row % 2 == 0)
        background = background.overlaidWith (Palette::overlay.withAlpha (0.1f));

    // The background is painted before the row check, so a row without an entry still gets its
    // stripe.
    g.fillAll (background);

    if (! juce::isPositiveAndBelow (row, (int) permissions.size()))
        return;

    const auto& entry = permissions[(size_t) row];
    g.setColour (Palette::readableOn (background, Palette::text));
    g.setFont (juce::Font (14.0f));
    g.drawText (displayName (entry), 10, 5, width - 250, 20, juce::Justification::centredLeft, true);
    g.setColour (Palette::readableOn (background, Palette::neutralGrey));
    g.setFont (juce::Font (12.0f));
    g.drawText (entry.email, 10, 25, width - 250, 20, juce::Justification::centredLeft, true);
    g.setColour (Palette::readableOn (background, Palette::text));
    g.setFont (juce::Font (13.0f));
    // The columns meet without overlapping: in a row 680 wide the name ends at 440, the role spans
    // 440 to 540 and "Change" starts at 545.
    g.drawText (capitalised (roleToString (entry.role)), width - 240, 0, 100, height, juce::Justification::centred, true);

    if (canManage (entry))
    {
        g.setFont (juce::Font (11.0f));
        const auto change = changeButtonArea (width, height);
        g.setColour (Palette::changeRoleButton);
        g.fillRoundedRectangle (change.toFloat(), 3.0f);
        g.setColour (Palette::readableOn (Palette::changeRoleButton, Palette::text));
        g.drawText ("Change", change, juce::Justification::centred, true);
        const auto remove = removeButtonArea (width, height);
        g.setColour (Palette::signalRed);
        g.fillRoundedRectangle (remove.toFloat(), 3.0f);
        g.setColour (Palette::readableOn (Palette::signalRed, Palette::text));
        g.drawText ("Remove", remove, juce::Justification::centred, true);
    }
}

void PermissionsManagementComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    refreshButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    statusLabel.setBounds (area.removeFromTop (25));
    area.removeFromTop (5);
    // At the initial 700 by 500 the list gets 680 by 380, starting at y 110. The failure note and
    // the loading text are placed over its top instead of taking space from it.
    listBox.setBounds (area);
    failureNote.placeAtTopOf (area);
    loadingLabel.setBounds (area.removeFromTop (40));
}

void PermissionsManagementComponent::buttonClicked (juce::Button* button)
{
    if (button == &refreshButton)
        fetchPermissions();
}
