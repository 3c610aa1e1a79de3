#pragma once

#include <juce_core/juce_core.h>

/** One friend as the backend's friend list gives it. */
struct FriendInfo
{
    juce::String id, user_id, username, email, first_name, last_name, created_at;

    /** "first last" when both are set, the first name alone, else the user name. */
    juce::String getDisplayName() const
    {
        if (first_name.isNotEmpty() && last_name.isNotEmpty())
            return first_name + " " + last_name;

        if (first_name.isNotEmpty())
            return first_name;

        return username;
    }

    /** The members "id" … "created_at" of a friend object, as text (empty when missing). */
    static FriendInfo fromJson (const juce::var& object)
    {
        FriendInfo info;
        info.id = object.getProperty ("id", {}).toString();
        info.user_id = object.getProperty ("user_id", {}).toString();
        info.username = object.getProperty ("username", {}).toString();
        info.email = object.getProperty ("email", {}).toString();
        info.first_name = object.getProperty ("first_name", {}).toString();
        info.last_name = object.getProperty ("last_name", {}).toString();
        info.created_at = object.getProperty ("created_at", {}).toString();
        return info;
    }
};
