#pragma once

#include "core/HttpRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the socket calls in the workspace (MainComponent sets these). Without setWorkspace the
    socket behaves as a top bar that has no workspace; an unset member does nothing. */
struct SyncWorkspace
{
    std::function<void()> updateStatusBar;
    std::function<void (const juce::String& text)> showNotice; // a short line in the status bar
    std::function<juce::String()> getActiveProjectId;

    // The collaboration events (edits, undo and redo, tempo, markers, automation, cursors) reach
    // the workspace through handlers it adds to the socket's router, not through these hooks.
    std::function<void (const juce::var& message)> handlePluginShareMessage;
    std::function<void (const juce::String& userId, const juce::String& audioHash, const juce::String& patternName, int track, float startBar)>
        handleAudioUploadedNotification;
    std::function<void (const juce::String& userId, bool isPlaying, double currentTime, const juce::String& action)> updateRemotePlaybackState;
    /** Loads the workspace's friend list again (it comes back through SyncSocket::setFriends). */
    std::function<void()> reloadFriendList;
    /** The server took this user into the project's room: from now on the room's notices reach us. */
    std::function<void (const juce::String& projectId)> projectRoomJoined;

    // Live sharing.
    std::function<juce::var()> getProjectDataForSharing;
    std::function<void (const juce::var& payload)> displaySharedProject;
    std::function<void (const juce::var& payload)> applySharedProjectUpdate;
    std::function<bool (const juce::String& senderId)> shouldAutoAcceptShareFrom;
    std::function<void (const juce::String& userId)> setRecentlyAcceptedInviteeId;
    std::function<void()> clearPendingInvitation;
    /** sharedProjectViewActive && sharedProjectSenderId == senderId */
    std::function<bool (const juce::String& senderId)> isViewingSharedProjectFrom;
    /** The invitation notice for this project from this sender asked the user already (or asks
        now): a share of it asks nothing more. */
    std::function<bool (const juce::String& projectId, const juce::String& senderId)> isInvitationAskedElsewhere;

    /** Runs a task on one of the workspace's worker threads, which shut-down cancels and joins;
        false when it could not start. Unset, the transfer-worker registry runs it. */
    std::function<bool (std::function<void (lumivard::net::RequestCanceller&)> task)> launchBackgroundTask;
};

/** Where the sync socket's parts send a warning alert: title and text. */
using SyncWarning = std::function<void (const juce::String& title, const juce::String& text)>;
