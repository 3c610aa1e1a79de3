#pragma once

#include <juce_core/juce_core.h>

/** A friend as the backend lists it. */
struct FriendInfo
{
    juce::String id;
    juce::String user_id;
    juce::String username;
    juce::String email;
    juce::String first_name;
    juce::String last_name;
    juce::String created_at;
};
