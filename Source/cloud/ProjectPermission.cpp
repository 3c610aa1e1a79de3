/*
 * Copies a permission record between the backend's JSON object and the struct, using the same
 * property names in both directions.
 */
#include "ProjectPermission.h"

void ProjectPermission::fromJson (const juce::var& json)
{
    // Arrays, strings and a void var have no dynamic object either, so they leave the earlier
    // values in place.
    if (json.getDynamicObject() == nullptr)
        return;

    id = json["id"].toString();
    projectId = json["projectId"].toString();
    userId = json["userId"].toString();
    username = json["username"].toString();
    email = json["email"].toString();
    role = stringToRole (json["role"].toString());
    grantedBy = json["grantedBy"].toString();

    // A missing date keeps the previous grantedAt, while a missing text field above becomes empty.
    if (const auto granted = json["grantedAt"].toString(); granted.isNotEmpty())
        grantedAt = juce::Time::fromISO8601 (granted);
}

juce::var ProjectPermission::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("projectId", projectId);
    object->setProperty ("userId", userId);
    object->setProperty ("username", username);
    object->setProperty ("email", email);
    object->setProperty ("role", roleToString (role));
    object->setProperty ("grantedBy", grantedBy);
    object->setProperty ("grantedAt", grantedAt.toISO8601 (true));
    return juce::var (object);
}
