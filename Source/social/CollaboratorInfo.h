#pragma once

#include "model/UserRole.h"

/** A member of the open server project with role and online state. */
struct CollaboratorInfo
{
    juce::String id;
    juce::String userId;
    juce::String username;
    juce::String email;
    UserRole role = UserRole::None;
    bool isOnline = false;
    juce::int64 lastSeen = 0; // ms since 1970
};
