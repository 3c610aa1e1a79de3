#pragma once

#include "PermissionsManager.h"
#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"
#include "sync/EventSocket.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The "Project Permissions" panel: the open server project's members with their roles; the owner
    changes another member's role from a pop-up menu. An event socket tells it when the list changed
    elsewhere. Every fetched list is recorded in the workspace's store. The rights checked here only
    decide what is offered: the backend decides who may change what.

    Message thread only; the socket posts what it hears there. Its requests run on the request
    service: "Loading…" shows while an empty list waits for its rows, and while a role change or a
    removal runs no other is offered. A panel closed meanwhile gets no reply.
*/
class PermissionsManagementComponent : public juce::Component,
                                       public juce::Button::Listener,
                                       public juce::ListBoxModel
{
public:
    PermissionsManagementComponent();
    ~PermissionsManagementComponent() override;

    /** Called after a successful role change or removal and after every handled change notice. */
    std::function<void()> onPermissionsUpdated;

    // Written directly by the owner.
    juce::String authToken;
    juce::String currentUserId;
    PermissionsManager* permissionsManager = nullptr;

    /** Stores the id; a non-empty one fetches the list and opens the event socket. */
    void setProjectId (const juce::String& projectId);
    const juce::String& getProjectId() const { return projectId; }

    void loadPermissions() { fetchPermissions(); }
    void refreshPermissions() { fetchPermissions(); }
    void changeUserRole (const ProjectPermission& entry, UserRole role) { updatePermission (entry.userId, role); }

    /** Asks "Remove Access" and removes the member on "Remove". */
    void removeUserAccess (const ProjectPermission& entry);

    /** True while the list is read. */
    bool isLoading() const { return listRequests.isBusy(); }
    bool isShowingLoading() const { return loadingLabel.isVisible(); }

    /** True while a role change or a removal runs. */
    bool isChanging() const { return changeRequests.isBusy(); }

    /** True while any of its requests runs. */
    bool isBusy() const { return listRequests.isBusy() || changeRequests.isBusy(); }

    /** True when a store is attached and says the user owns the project. */
    bool canManagePermissions() const;

    /** The role pop-up of a row (what a double click opens); the choice arrives in applyRoleChoice. */
    void showRoleMenu (int row);

    /** Item 1 to 4 picked in the role pop-up for that entry: a role other than its own is sent. */
    void applyRoleChoice (const ProjectPermission& entry, int itemId);

    /** One received event socket frame: the list is fetched again for the three change notices. */
    void handleWebSocketMessage (const juce::String& text);

    const std::vector<ProjectPermission>& getPermissions() const { return permissions; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    bool isSocketOpen() const { return socket != nullptr && socket->isOpen(); }
    juce::TextButton& getRefreshButton() { return refreshButton; }
    juce::ListBox& getListBox() { return listBox; }

    /** Shown instead of the list when it could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    int getNumRows() override { return (int) permissions.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    static constexpr int rowHeight = 50;

private:
    /** Reads the list; `then` runs once the read ended, whatever its outcome (after a newer read
        that replaced it, when one did). */
    void fetchPermissions (std::function<void()> then = {});
    void applyPermissions (const lumivard::net::HttpResponse& response, const juce::var& reply, PermissionsManager* store);
    void changeEnded (const lumivard::net::HttpResponse& response, const juce::String& failureText);
    void updatePermission (const juce::String& userId, UserRole role);
    void deletePermission (const juce::String& userId);
    void updatePermissionsList();
    void initializeWebSocket();
    void closeWebSocket();
    void sendWebSocketMessage (const juce::String& eventName, const juce::var& data);
    void handleWebSocketEvent (const juce::String& eventName, const juce::var& data);
    bool canManage (const ProjectPermission& entry) const;

    juce::ListBox listBox { "permissions", this };
    juce::TextButton refreshButton { "Refresh" };
    juce::Label titleLabel { "title", "Project Permissions" };
    juce::Label statusLabel { "status", {} }; // says nothing until a list or a failure is in
    std::vector<ProjectPermission> permissions;
    juce::String projectId;
    std::unique_ptr<lumivard::net::EventSocket> socket;
    juce::Label loadingLabel { {}, lumivard::net::loadingText() };
    LoadFailureNote failureNote;
    std::vector<std::function<void()>> afterFetch;
    lumivard::net::PendingRequests listRequests, changeRequests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PermissionsManagementComponent)
};
