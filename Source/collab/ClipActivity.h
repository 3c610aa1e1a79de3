#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** The activity entry of an arrangement clip edit ("ADD_PLAYLIST_NOTE", "DELETE_PLAYLIST_NOTE",
    "UPDATE_PLAYLIST_NOTE" with its payload): its type and description, or an empty type when the
    edit changed nothing worth logging. */
std::pair<juce::String, juce::String> describeClipAction (const juce::String& type, const juce::var& payload);
