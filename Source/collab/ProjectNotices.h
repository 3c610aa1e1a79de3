#pragma once

#include "model/UserRole.h"

#include <juce_core/juce_core.h>

/** The notices that tell a member what another member did to the project as a whole (a role
    changed, a snapshot restored), why an edit gesture did nothing and why a project opened shows
    nothing of its own. Names, reasons and descriptions come from the server or a peer: each is cut
    to one short line. */
struct ProjectNotices
{
    static constexpr int maxNameLength = 64;
    static constexpr int maxDescriptionLength = 60;
    static constexpr int maxReasonLength = 160;

    /** "alice changed your role to Viewer: editing is locked". byName may be empty (the owner). */
    static juce::String roleChanged (const juce::String& byName, UserRole role);

    /** Why a gesture did nothing while editing is locked: the role, or the lock's own reason. */
    static juce::String editingLocked (UserRole role, const juce::String& lockReason);

    /** A restore as the server sends it ("projectState" with "restoredSnapshotId"): who restored
        which snapshot, and which snapshot keeps what was made since. fallbackName names the
        restorer when the event does not. */
    static juce::String restored (const juce::var& restore, const juce::String& fallbackName);

    /** Why a project opened shows nothing of its own: the server did not take this user into its
        room (its reason, cut to one line). */
    static juce::String roomRefused (const juce::String& projectName, const juce::String& reason);

    /** The role as the status bar shows it ("Viewer"). */
    static juce::String roleTitle (UserRole role);

    /** Outside text on one line, at most maxLength characters (an ellipsis marks a cut). */
    static juce::String oneLine (const juce::String& text, int maxLength);
};
