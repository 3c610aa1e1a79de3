#pragma once

#include "collab/CollabContext.h"
#include "collab/EditLocks.h"
#include "collab/EditOrder.h"
#include "collab/EditPipeline.h"
#include "collab/MarkerSync.h"
#include "collab/OwnEditActivity.h"
#include "collab/PatternSync.h"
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
    PatternSync& patterns() { return patternSync; }

    /** A pattern-list edit: the undo record and activity entry, and the event for the members. */
    void patternActionReported (const juce::String& actionType, const juce::var& payload);
    EditLocks& locks() { return editLocks; }
    EditOrder& order() { return editOrder; }
    const OwnEditActivity& activity() const { return ownActivity; }

    /** The project's whole state from the server (a catch-up too far behind, a restore) replaces
        what this member holds; its own edits not yet in the server's order follow it again. */
    void loadSyncState (const juce::var& state, juce::int64 revision);

    /** Another project was created, opened, loaded or shared in: the user's undo history of the
        previous one must not replay into it, and its edit locks go back. */
    void projectSwitched();
    /** The permissions were read: a project found not started before they named this member its
        owner gets the owner's first copy now. */
    void roleKnown();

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

    /** The longest server reason a notice shows. */
    static constexpr int maxReasonLength = 200;
    /** The longest collaborator name a notice shows. */
    static constexpr int maxNameLength = 64;

private:
    CollabContext makeContext();
    /** The sync socket's edit stream calls these in the workspace. */
    void wireEditOrder();
    /** A collaborator's ordered edit that sets properties one of this member's unacknowledged
        edits set: left out (that edit comes later and wins); one that sets others too is taken and
        the own edits are applied again after it (noteApplied). */
    bool admit (const SyncEventRouter::Event& e);
    /** After a collaborator's edit is applied: own edits to apply again, then the notice. */
    void noteApplied (const SyncEventRouter::Event& e);
    /** Who sent an event, by name for a notice; empty when no name is known. */
    juce::String senderName (const SyncEventRouter::Event& e) const;
    /** A member's name from the collaborator list or the permissions read; empty when neither has it. */
    juce::String memberName (const juce::String& userId) const;
    /** The object an edit is of, for replayOwnEdits: "clip:<id>", "pattern:<id>", "tempo" or empty. */
    static juce::String objectOf (const juce::String& event, const juce::var& data);
    /** This member's unacknowledged edits of these objects, applied again in the order they were made. */
    void replayOwnEdits (const juce::StringArray& objects);
    /** The clips ("clip:<id>") this member added, unacknowledged, of a pattern a collaborator's
        earlier delete takes away: ordered after the delete, they stay (unbound) everywhere. */
    juce::StringArray ownClipAddsOf (const juce::String& patternId, const juce::String& name) const;
    /** Whether this member added the object ("clip:<id>", "pattern:<id>") again, unacknowledged:
        a collaborator's earlier delete of it does not keep it away. */
    bool ownAddFollows (const juce::String& object) const;
    /** Whether this member deleted, unacknowledged, the pattern of a clip a collaborator adds: the
        add comes first in the order and the delete takes the clip away on every member. */
    bool ownPatternDeleteFollows (const juce::var& clipItems) const;
    /** On a server that orders edits and has none of this project yet: its owner's copy starts the state. */
    void pushFirstState();
    void applyAutomationSection (const juce::var& automation);
    /** After a whole-state load: the comments read again and pinned to the new clips. */
    void repinComments();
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
    PatternSync patternSync { context };
    EditLocks editLocks { context };
    EditOrder editOrder;
    juce::StringArray ownEditsAfter;     // what noteApplied applies again
    OwnEditActivity ownActivity;         // entries of own edits, posted once the server took them
    juce::String firstStateWaitsForRole; // a project joined not started before this member's role was known
    juce::String stateLossNotice;        // told at the last state load; an own restore takes it back

    juce::StringArray invitationList;
    std::unique_ptr<NotificationCenter> notificationCenter;
    std::unique_ptr<NotificationSocket> notificationSocket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceCollaboration)
};
