#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** The activity entry of an arrangement clip edit ("ADD_PLAYLIST_NOTE", "DELETE_PLAYLIST_NOTE",
    "UPDATE_PLAYLIST_NOTE" with its payload): its type and description, or an empty type when the
    edit changed nothing worth logging. */
std::pair<juce::String, juce::String> describeClipAction (const juce::String& type, const juce::var& payload);

/** The one activity entry of a gesture's edits of several clips, all of the one action type
    ("Moved 3 patterns"), or an empty type when they changed nothing worth logging. */
std::pair<juce::String, juce::String> describeClipGroup (const juce::String& type, const juce::Array<juce::var>& payloads);
