#include "SharedProjectView.h"

#include "LiveShareMerge.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

void collabLog (const juce::String& line)
{
    writeLog ("[COLLAB] " + line);
}

bool isObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

juce::String textOf (const juce::var& object, const char* key)
{
    return isObject (object) ? object.getProperty (key, {}).toString() : juce::String();
}

/** The project a share carries: the server's top-level id, else the document's own. */
juce::String sharedProjectIdOf (const juce::var& payload)
{
    if (auto id = textOf (payload, "projectId"); id.isNotEmpty())
        return id;

    return textOf (payload.getProperty ("projectData", {}), "projectId");
}
} // namespace

//==============================================================================================
// Role and lock reason

UserRole SharedProjectView::chooseRole (const juce::var& payload) const
{
    if (const auto pending = host.getPendingInvitationRole(); pending != UserRole::None)
    {
        writeLog ("displaySharedProject: Using pending invitation role: " + roleToString (pending));
        return pending;
    }

    if (const auto text = textOf (payload, "recipientRole"); text.isNotEmpty())
    {
        writeLog ("displaySharedProject: Using role from payload: " + text);
        return stringToRole (text);
    }

    const auto projectId = textOf (payload, "projectId");
    const auto userId = host.getUserId();

    if (projectId.isNotEmpty() && userId.isNotEmpty())
    {
        const auto stored = host.getStoredRole (userId, projectId);

        if (stored != UserRole::None)
        {
            writeLog ("displaySharedProject: Using role from PermissionsManager: " + roleToString (stored));
            return stored;
        }

        writeLog ("displaySharedProject: Using default Editor role (no stored role)");
        return UserRole::Editor;
    }

    writeLog ("displaySharedProject: Using default Editor role (no PermissionsManager or projectId)");
    return UserRole::Editor;
}

juce::String SharedProjectView::lockReasonFor (const juce::String& displayName, UserRole role)
{
    juce::String suffix;

    if (role == UserRole::Viewer)
        suffix = " (Viewer - Read-only access)";
    else if (role == UserRole::Commenter)
        suffix = " (Commenter - Can view and comment)";
    else if (role == UserRole::Editor)
        suffix = " (Editor - Can edit)";

    return "Shared project from " + (displayName.isNotEmpty() ? displayName : juce::String ("collaborator")) + suffix;
}

//==============================================================================================
// Opening a share

void SharedProjectView::displaySharedProject (const juce::var& payload)
{
    collabLog ("=== displaySharedProject CALLED ===");

    if (! isObject (payload))
    {
        collabLog ("displaySharedProject: FAILED - invalid payload");
        host.showWarning ("Shared Project", "Received an invalid shared project payload.");
        return;
    }

    if (! isObject (payload.getProperty ("projectData", {})))
    {
        collabLog ("displaySharedProject: FAILED - missing projectData");
        host.showWarning ("Shared Project", "Shared project is missing project data.");
        return;
    }

    // A share of another project would replace unsaved work: the user decides first. The share
    // back of the open project carries that work already, so it stays automatic.
    const auto incomingProjectId = sharedProjectIdOf (payload);
    const auto sameProject = incomingProjectId.isNotEmpty() && incomingProjectId == host.getActiveProjectId();

    // The open project coming back from a user we share it with live: both already follow each
    // other, and loading the copy would undo this user's edits made since it was sent.
    if (sameProject && textOf (payload, "senderId").isNotEmpty() && host.isLiveShareActive()
        && host.getLiveShareCollaboratorIds().contains (textOf (payload, "senderId")))
    {
        collabLog ("displaySharedProject: share-back of the open project from a live-share partner - kept the local project");
        return;
    }

    if (! sameProject && host.hasUnsavedChanges())
    {
        collabLog ("displaySharedProject: asking about unsaved changes before opening " + incomingProjectId);
        host.runAfterUnsavedChangesPrompt ([weakThis = juce::WeakReference<SharedProjectView> (this), payload] {
            if (weakThis != nullptr)
                weakThis->openShare (payload);
        });
        return;
    }

    openShare (payload);
}

bool SharedProjectView::loadGuarded (const juce::var& document, bool keepEditingLock, const juce::String& senderId, const juce::String& context)
{
    juce::String error;
    bool hasText = false;

    try
    {
        host.loadDocument (document, keepEditingLock);
        return true;
    }
    catch (const std::exception& e)
    {
        error = e.what();
        hasText = true;
    }
    catch (...)
    {
    }

    writeLog ("ERROR: Crash when " + context + " - deserializeProjectFromJson " + (hasText ? "exception: " + error : juce::String ("unknown exception")));

    // A peer that keeps sending a broken document gets one alert, not one per update.
    if (sendersAlertedForLoadErrors.insert (senderId).second)
    {
        const auto text = hasText ? "Failed to load shared project data.\n\nError: " + error + "\n\nThe project data may be corrupted or incompatible."
                                  : juce::String ("Failed to load shared project data due to an unknown error.\n\nThe project data may be corrupted or incompatible.");
        host.showWarning ("Project Load Error", text);
    }

    return false;
}

void SharedProjectView::openShare (const juce::var& payload)
{
    const auto senderUsername = textOf (payload, "senderUsername");
    const auto senderId = textOf (payload, "senderId");
    const auto projectName = textOf (payload, "projectName");
    const auto projectId = textOf (payload, "projectId");
    collabLog ("displaySharedProject: sender=" + senderId + ", project=" + projectName);

    host.resetTransport();

    const auto wasLocked = host.isEditingLocked();
    const auto oldReason = host.getEditingLockReason();

    // Another project is opened before its document is loaded, a friend's local one too: the
    // workspace then holds nothing of the one open until now, and is in none of its channels.
    if (const auto shared = sharedProjectIdOf (payload); shared.isEmpty() || shared != host.getActiveProjectId())
        host.setActiveProject (shared);

    // Chosen in the project opened: an invitation's role of the project left is not this one's.
    const auto role = chooseRole (payload);

    if (! loadGuarded (payload["projectData"], false, senderId, "joining project"))
    {
        // The loader released the lock before it failed: what was locked stays locked.
        if (wasLocked && ! host.isEditingLocked())
            host.setEditingLocked (true, oldReason);

        return;
    }

    host.adoptStateOf (payload);
    host.markReceivedProjectUnchanged();

    if (projectId.isNotEmpty())
        host.setActiveProject (projectId);

    if (projectName.isNotEmpty())
        host.setProjectName (projectName);

    const auto displayName = senderUsername.isNotEmpty() ? senderUsername : senderId;
    const auto reason = lockReasonFor (displayName, role);

    sharedProjectViewActive = true;
    sharedProjectSenderId = senderId;
    // Releasing the lock (Owner, Editor) ends the view state again, as any release does.
    host.setEditingLocked (role == UserRole::Viewer || role == UserRole::Commenter, reason);

    host.enterSharedProject (projectId, role);

    if (senderId.isNotEmpty() && senderId != host.getUserId())
    {
        writeLog ("REAL-TIME SHARE: Starting bidirectional sharing with sender " + displayName);
        host.shareBackTo (senderId, displayName);
    }

    pendingInvitationFrom.clear();

    if (recentlyAcceptedInviteeId.isNotEmpty() && recentlyAcceptedInviteeId == senderId)
    {
        recentlyAcceptedInviteeId.clear();
        writeLog ("CLEARED: Removed " + senderId + " from recentlyAcceptedInviteeId after accepting shareProject");
    }
}

//==============================================================================================
// Updates

void SharedProjectView::applySharedProjectUpdate (const juce::var& payload)
{
    const auto liveShare = host.isLiveShareActive();

    if (! sharedProjectViewActive && ! liveShare)
    {
        collabLog (juce::String ("applySharedProjectUpdate: IGNORED - sharedProjectViewActive=") + (sharedProjectViewActive ? "YES" : "NO")
                   + ", liveShareActive=" + (liveShare ? "YES" : "NO"));
        return;
    }

    if (! isObject (payload))
    {
        collabLog ("applySharedProjectUpdate: FAILED - invalid payload");
        return;
    }

    const auto senderId = textOf (payload, "senderId");
    const auto accepted = sharedProjectSenderId.isNotEmpty() ? senderId == sharedProjectSenderId
                                                             : senderId.isNotEmpty() && host.getLiveShareCollaboratorIds().contains (senderId);

    if (! accepted || senderId.isEmpty())
    {
        collabLog ("applySharedProjectUpdate: IGNORED - sender mismatch (expected=" + sharedProjectSenderId + ", got=" + senderId + ")");
        return;
    }

    const auto document = payload.getProperty ("projectData", {});

    if (! isObject (document))
    {
        collabLog ("applySharedProjectUpdate: FAILED - missing projectData");
        return;
    }

    if (host.isSupersededUpdate (payload))
    {
        collabLog ("applySharedProjectUpdate: IGNORED - superseded update from " + senderId);
        return;
    }

    const auto base = LiveShareHistory::hasStamp (payload) ? host.findMergeBase (payload) : juce::var();

    if (base.isVoid())
    {
        // Nothing exchanged with this sender yet: a copy of a state this user has already moved
        // past would undo the edits made since.
        if (host.isStaleUpdate (payload))
        {
            collabLog ("applySharedProjectUpdate: IGNORED - stale update from " + senderId);
            return;
        }

        loadUpdate (payload, document, false);
        return;
    }

    const auto local = host.getLocalDocument();

    if (LiveShareHistory::sameProject (document, local))
    {
        collabLog ("applySharedProjectUpdate: IN STEP - update from " + senderId + " holds the open project");
        host.adoptStateOf (payload);
        return;
    }

    // This user changed nothing since the state both grew from: the update is taken whole.
    if (LiveShareHistory::sameProject (local, base))
    {
        loadUpdate (payload, document, false);
        return;
    }

    if (LiveShareHistory::sameProject (document, base))
    {
        collabLog ("applySharedProjectUpdate: KEPT - update from " + senderId + " brings nothing new");
        host.keepStateAgainst (payload);
        return;
    }

    // Both changed the project in the same window: each side's edits are kept, the same way on
    // both machines.
    const auto merged = LiveShareMerge::merge (base, local, host.getLocalStamp(), document, LiveShareHistory::stampOf (payload));

    if (merged.isVoid())
    {
        collabLog ("applySharedProjectUpdate: update from " + senderId + " too large to merge - newest state wins");

        if (! host.isStaleUpdate (payload))
            loadUpdate (payload, document, false);

        return;
    }

    if (LiveShareHistory::sameProject (merged, document))
    {
        loadUpdate (payload, document, false);
        return;
    }

    // The open project holds all the update brings already. What it holds beyond that reached it
    // through this user's edits, whose updates are queued, or through merges, whose results went
    // out: sending it again would only bounce between the two.
    if (LiveShareHistory::sameProject (merged, local))
    {
        collabLog ("applySharedProjectUpdate: KEPT - update from " + senderId + " holds nothing the open project lacks");
        host.keepStateAgainst (payload);
        return;
    }

    collabLog ("applySharedProjectUpdate: MERGED update from " + senderId + " with this user's edits");
    loadUpdate (payload, merged, true);
}

void SharedProjectView::loadUpdate (const juce::var& payload, const juce::var& document, bool merged)
{
    const auto senderId = textOf (payload, "senderId");

    if (! merged)
        collabLog ("applySharedProjectUpdate: APPLYING update from " + senderId);

    const auto wasLocked = host.isEditingLocked();
    const auto reason = host.getEditingLockReason();
    // The loader keeps the lock, so the view's state outlives the load.
    const auto viewActive = sharedProjectViewActive;
    const auto viewSender = sharedProjectSenderId;

    host.resetTransport();
    const auto loaded = loadGuarded (document, true, senderId, "applying project update");

    if (loaded)
    {
        // A merge holds this user's edits, which the sender lacks and nobody saved.
        if (merged)
        {
            host.shareMergedState (payload, document);
        }
        else
        {
            host.adoptStateOf (payload);
            host.markReceivedProjectUnchanged();
        }

        host.refreshAfterUpdate();

        if (const auto name = textOf (payload, "projectName"); name.isNotEmpty() && ! merged)
            host.setProjectName (name);
    }

    if (wasLocked)
    {
        host.setEditingLocked (true, reason);
        sharedProjectViewActive = viewActive;
        sharedProjectSenderId = viewSender;
    }

    if (loaded)
        writeLog ("LIVE SHARE: Project view updated from collaborator");
}

//==============================================================================================
// Invitation bookkeeping

void SharedProjectView::clearPendingInvitation()
{
    pendingInvitationFrom.clear();
    host.setPendingInvitationRole (UserRole::None);
}

bool SharedProjectView::shouldAutoAcceptShareFrom (const juce::String& senderId) const
{
    const auto result = recentlyAcceptedInviteeId.isNotEmpty() && recentlyAcceptedInviteeId == senderId;
    writeLog ("shouldAutoAcceptShareFrom: senderId=" + senderId + ", recentlyAcceptedInviteeId=" + recentlyAcceptedInviteeId
              + ", result=" + (result ? "TRUE" : "FALSE"));
    return result;
}

void SharedProjectView::setRecentlyAcceptedInviteeId (const juce::String& id)
{
    recentlyAcceptedInviteeId = id;
    writeLog ("setRecentlyAcceptedInviteeId: Set to '" + id + "'");

    if (id.isEmpty())
        return;

    juce::Timer::callAfterDelay (recentlyAcceptedLifetimeMs, [weakThis = juce::WeakReference<SharedProjectView> (this), id] {
        if (weakThis == nullptr || weakThis->recentlyAcceptedInviteeId != id)
            return;

        weakThis->recentlyAcceptedInviteeId.clear();
        writeLog ("CLEARED: Removed " + id + " from recentlyAcceptedInviteeId");
    });
}

void SharedProjectView::leaveSharedProjectView()
{
    sharedProjectViewActive = false;
    sharedProjectSenderId.clear();
}
