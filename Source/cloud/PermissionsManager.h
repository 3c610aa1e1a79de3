#pragma once

#include "ProjectPermission.h"

#include <juce_events/juce_events.h>

#include <vector>

/** This client's copy of the open project's permission list, asked before the user may edit.

    Any thread may call it: one re-entrant lock covers every operation. Change notices are always
    delivered later on the message thread, never inside setPermission.
*/
class PermissionsManager
{
public:
    PermissionsManager();
    ~PermissionsManager();

    std::function<void (const juce::String& projectId, const juce::String& userId, UserRole role)> onPermissionChanged;
    std::function<void (const juce::String& projectId, const juce::String& userId)> onPermissionRemoved;

    /** The signed-in user; recorded as the granter of entries made here. */
    juce::String currentUserId;

    bool canEdit (const juce::String& userId, const juce::String& projectId) const;
    bool canView (const juce::String& userId, const juce::String& projectId) const;
    bool canComment (const juce::String& userId, const juce::String& projectId) const;
    bool canManagePermissions (const juce::String& userId, const juce::String& projectId) const;
    UserRole getUserRole (const juce::String& userId, const juce::String& projectId) const;
    bool hasPermission (const juce::String& userId, const juce::String& projectId) const;
    ProjectPermission getPermission (const juce::String& userId, const juce::String& projectId) const;
    std::vector<ProjectPermission> getProjectPermissions (const juce::String& projectId) const;

    /** Records or updates the pair's role, then posts onPermissionChanged (also when unchanged). */
    void setPermission (const juce::String& projectId, const juce::String& userId, UserRole role);
    void removePermission (const juce::String& projectId, const juce::String& userId);
    void clearProjectPermissions (const juce::String& projectId);

    /** Replaces every entry with the records of a JSON array; records without "id" are skipped and
        anything but an array leaves the store empty. */
    void loadPermissionsFromJson (const juce::var& json);
    juce::var serializePermissionsToJson (const juce::String& projectId) const;

private:
    using Entries = std::vector<ProjectPermission>;
    Entries::const_iterator findPermission (const juce::String& userId, const juce::String& projectId) const;
    Entries::iterator findPermission (const juce::String& userId, const juce::String& projectId);
    UserRole roleOf (const juce::String& userId, const juce::String& projectId) const;

    Entries permissions;
    juce::CriticalSection lock;
    // Cleared by the destructor on the message thread; posted notices check it there.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PermissionsManager)
};
