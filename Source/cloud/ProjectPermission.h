#pragma once

#include "model/UserRole.h"

/** One user's role on one cloud project, as the backend lists it. */
struct ProjectPermission
{
    juce::String id;
    juce::String projectId;
    juce::String userId;
    juce::String username;
    juce::String email;
    UserRole role = UserRole::None;
    juce::String grantedBy;
    juce::Time grantedAt; // zero when absent

    /** Fills the record from a backend permission object; anything but an object changes nothing. */
    void fromJson (const juce::var& json);

    /** The eight members in the backend's order. */
    juce::var toJson() const;
};
