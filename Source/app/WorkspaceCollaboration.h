#pragma once

#include "collab/CollabContext.h"
#include "collab/EditLocks.h"
#include "collab/EditPipeline.h"
#include "collab/MarkerSync.h"
#include "collab/RemoteCursors.h"
#include "collab/RemoteEditApplier.h"
#include "collab/UndoRedoApplier.h"
#include "collab/UndoRedoManager.h"
#include "sync/SyncEventRouter.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

class MainComponent;
class NotificationCenter;
class NotificationSocket;
struct TrackMarker;

/** The workspace's side of collaboration: it fills the collaboration classes' context with the
    workspace's parts and owns them (the edit pipeline, remote edit application, undo and redo
    application, remote cursors, markers), wires the sync socket's router to them, and keeps the
    cloud sync client and the plug-in messages. Message thread only. */
class WorkspaceCollaboration
{
public:
    explicit WorkspaceCollaboration (MainComponent& workspace);
    ~WorkspaceCollaboration();

    /** Gives the sync socket its hooks into the workspace and its router the collaboration events. */
    void wireSyncSocket();

    EditPipeline& edits() { return editPipeline; }
    RemoteEditApplier& remoteEdits() { return remoteEditApplier; }
    UndoRedoApplier& undoRedo() { return undoRedoApplier; }
    RemoteCursors& cursors() { return remoteCursors; }
    MarkerSync& markers() { return markerSync; }
    EditLocks& locks() { return editLocks; }

    /** Another project was created, opened, loaded or shared in: the user's undo history of the
        previous one must not replay into it, and its edit locks go back. */
    void projectSwitched();

    void sendPluginShareMessage (const juce::var& message);
    /** A plug-in parameter edit of this member, for the others; message thread. */
    void sharePluginParameter (int trackIndex, size_t slot, int parameterIndex, float value);
    void setAutomationSyncProject (const juce::String& projectId);

    void initializeInvitationWebSocket();
    void closeInvitationWebSocket();
    bool isInvitationSocketRunning() const;
    bool hasInvitationSocketClient() const;
    NotificationSocket& getNotificationSocket() { return *notificationSocket; }
    NotificationCenter& getNotificationCenter() { return *notificationCenter; }

    /** True while the workspace follows a project that this sender shares. */

    /** Ends the view of a project that another member shared. */

private:
    CollabContext makeContext();
    /** Connects the edit pipeline and the remote edit applier to the clip audio exchange. */
    void wireClipAudio();
    /** The sync socket's reply to "requestProjectState": applied as the cloud sync's state is. */
    void applyProjectState (const juce::var& state);
    void memberPresenceChanged (const SyncEventRouter::Event&);

    MainComponent& workspace;
    CollabContext context;
    EditPipeline editPipeline { context };
    RemoteEditApplier remoteEditApplier { context };
    UndoRedoApplier undoRedoApplier { context };
    RemoteCursors remoteCursors { context };
    MarkerSync markerSync { context };
    EditLocks editLocks { context };

    juce::StringArray invitationList;
    std::unique_ptr<NotificationCenter> notificationCenter;
    std::unique_ptr<NotificationSocket> notificationSocket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceCollaboration)
};
