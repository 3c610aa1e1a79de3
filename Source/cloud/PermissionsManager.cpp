/*
 * Keeps the permission entries of users in projects in one vector and answers role questions from
 * it. The public operations take the lock and then use findPermission or roleOf, or walk the
 * vector themselves; the private lookups take no lock and rely on the caller holding it. A single
 * change or removal also queues a notice to the message thread, while loading and clearing in bulk
 * change the vector silently.
 */
#include "PermissionsManager.h"

PermissionsManager::PermissionsManager() = default;

// Queued notices hold their own share of this flag, so it outlives the object and tells a late
// notice not to touch the destroyed manager.
PermissionsManager::~PermissionsManager()
{
    *alive = false;
}

// Linear search for the entry matching both ids; the caller must hold the lock for as long as it
// uses the iterator, since an insertion or removal can invalidate it.
PermissionsManager::Entries::const_iterator PermissionsManager::findPermission (const juce::String& userId, const juce::String& projectId) const
{
    return std::find_if (permissions.begin(), permissions.end(), [&] (const ProjectPermission& p) {
        return p.userId == userId && p.projectId == projectId;
    });
}

PermissionsManager::Entries::iterator PermissionsManager::findPermission (const juce::String& userId, const juce::String& projectId)
{
    return std::find_if (permissions.begin(), permissions.end(), [&] (const ProjectPermission& p) {
        return p.userId == userId && p.projectId == projectId;
    });
}

// A pair without an entry yields UserRole::None, so an unknown user and one stored with None look
// alike here; hasPermission tells them apart.
UserRole PermissionsManager::roleOf (const juce::String& userId, const juce::String& projectId) const
{
    const auto it = findPermission (userId, projectId);
    return it != permissions.end() ? it->role : UserRole::None;
}

// Compares the number behind the role, so reordering UserRole changes who passes. The cast to
// unsigned turns a negative value into a very large one, which fails the test.
bool PermissionsManager::canEdit (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    return static_cast<unsigned int> (roleOf (userId, projectId)) < 2u;
}

// The same numeric test as canEdit with a wider limit: the values 0 to 3 pass.
bool PermissionsManager::canView (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    return static_cast<unsigned int> (roleOf (userId, projectId)) < 4u;
}

bool PermissionsManager::canComment (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    const auto role = roleOf (userId, projectId);
    return role == UserRole::Owner || role == UserRole::Editor || role == UserRole::Commenter;
}

bool PermissionsManager::canManagePermissions (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    return roleOf (userId, projectId) == UserRole::Owner;
}

UserRole PermissionsManager::getUserRole (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    return roleOf (userId, projectId);
}

bool PermissionsManager::hasPermission (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    return findPermission (userId, projectId) != permissions.end();
}

// Returns a copy, which stays valid after the lock is released; without an entry it is a
// default-constructed ProjectPermission.
ProjectPermission PermissionsManager::getPermission (const juce::String& userId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    const auto it = findPermission (userId, projectId);
    return it != permissions.end() ? *it : ProjectPermission {};
}

std::vector<ProjectPermission> PermissionsManager::getProjectPermissions (const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    std::vector<ProjectPermission> result;

    for (const auto& p : permissions)
        if (p.projectId == projectId)
            result.push_back (p);

    return result;
}

void PermissionsManager::setPermission (const juce::String& projectId, const juce::String& userId, UserRole role)
{
    const juce::ScopedLock sl (lock);

    // An existing entry keeps its id and granter; the role and the time are replaced. This keeps
    // one entry for the pair instead of adding a second.
    if (auto it = findPermission (userId, projectId); it != permissions.end())
    {
        it->role = role;
        it->grantedAt = juce::Time::getCurrentTime();
    }
    else
    {
        ProjectPermission entry;
        entry.id = juce::Uuid().toString();
        entry.projectId = projectId;
        entry.userId = userId;
        entry.role = role;
        entry.grantedBy = currentUserId;
        entry.grantedAt = juce::Time::getCurrentTime();
        permissions.push_back (entry);
    }

    if (onPermissionChanged)
    {
        // Ids and role are captured by value, so two quick changes give two notices, each with the
        // role set at that time. The callback is tested again on delivery because it may have been
        // cleared since.
        juce::MessageManager::callAsync ([this, token = alive, projectId, userId, role] {
            if (*token && onPermissionChanged)
                onPermissionChanged (projectId, userId, role);
        });
    }
}

void PermissionsManager::removePermission (const juce::String& projectId, const juce::String& userId)
{
    const juce::ScopedLock sl (lock);
    const auto it = findPermission (userId, projectId);

    // Removing a pair that has no entry ends here, without a notice.
    if (it == permissions.end())
        return;

    permissions.erase (it);

    if (onPermissionRemoved)
    {
        juce::MessageManager::callAsync ([this, token = alive, projectId, userId] {
            if (*token && onPermissionRemoved)
                onPermissionRemoved (projectId, userId);
        });
    }
}

// Drops the project's entries in one pass and posts no onPermissionRemoved for them.
void PermissionsManager::clearProjectPermissions (const juce::String& projectId)
{
    const juce::ScopedLock sl (lock);
    permissions.erase (std::remove_if (permissions.begin(), permissions.end(), [&] (const ProjectPermission& p) {
                           return p.projectId == projectId;
                       }),
                       permissions.end());
}

void PermissionsManager::loadPermissionsFromJson (const juce::var& json)
{
    const juce::ScopedLock sl (lock);
    // Clearing comes before the type check, so a reply that is not an array still discards the old
    // entries.
    permissions.clear();

    if (const auto* array = json.getArray())
    {
        for (const auto& element : *array)
        {
            ProjectPermission entry;
            entry.fromJson (element);

            if (entry.id.isNotEmpty())
                permissions.push_back (entry);
        }
    }
}

// Gives an empty array when the project has no entries. Feeding the result to
// loadPermissionsFromJson would replace the whole store, entries of other projects included.
juce::var PermissionsManager::serializePermissionsToJson (const juce::String& projectId) const
{
    const juce::ScopedLock sl (lock);
    juce::Array<juce::var> result;

    for (const auto& p : permissions)
        if (p.projectId == projectId)
            result.add (p.toJson());

    return result;
}
