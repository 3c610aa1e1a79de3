'use strict';

/**
 * What REST routes use to reach sockets. Routes are registered before the
 * sockets exist, so the sockets connect to it afterwards; until then (and after
 * close) notices go nowhere and nobody is online.
 *
 * - notifyUser (userId, topic, event, data): the user's event sockets at "/"
 *   subscribed to the topic ("invitations", "friendRequests");
 * - notifyProject (projectId, event, data): event sockets subscribed to the project's permissions;
 * - notifyWs (userIds, channel, event, data): the "/ws" sockets of these users that
 *   joined the channel ("invitations", "friendRequests", or "user" for every bound socket);
 * - notifyProjectRoom (projectId, event, data): every "/sync" socket in the project's room;
 * - syncFramePrefix (event): the start of a "/sync" event's frame, up to its payload;
 * - notifyProjectRoomFrame (projectId, event, bytes): the same as notifyProjectRoom with the event's
 *   frame built already (the prefix, a project's state serialised by the sync worker, and "]");
 * - leaveProject (projectId, userId): takes the user's "/sync" sockets out of the project's room;
 * - usersInProject (projectId, userIds): resolves with the set of those users that have a "/sync"
 *   socket in the project's room (the project open in their app): the collaborators' presence;
 * - endSession (tokenHash): closes every socket that signed in with that session's token.
 */
function makeNotifier ()
{
    let target = null;
    return {
        connect (sockets) { target = sockets; },
        notifyUser (userId, topic, event, data) { target?.notifyUser (userId, topic, event, data); },
        notifyProject (projectId, event, data) { target?.notifyProject (projectId, event, data); },
        notifyWs (userIds, channel, event, data) { target?.notifyWs (userIds, channel, event, data); },
        notifyProjectRoom (projectId, event, data) { target?.notifyProjectRoom (projectId, event, data); },
        syncFramePrefix (event) { return target ? target.syncFramePrefix (event) : `42/sync,[${JSON.stringify (event)},`; },
        notifyProjectRoomFrame (projectId, event, bytes) { target?.notifyProjectRoomFrame (projectId, event, bytes); },
        leaveProject (projectId, userId) { target?.leaveProject (projectId, userId); },
        async usersInProject (projectId, userIds) { return target ? target.usersInProject (projectId, userIds) : new Set (); },
        endSession (tokenHash) { target?.endSession (tokenHash); },
    };
}

module.exports = { makeNotifier };
