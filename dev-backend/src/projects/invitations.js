'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText, optionalText } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');

const invitableRoles = new Set (['editor', 'viewer', 'commenter']);
const maxMessageLength = 1000;

function person (id, username, firstName, lastName, email)
{
    return { id, username, first_name: firstName, last_name: lastName, email };
}

/**
 * One invitation as the invitations panel reads it: both parties as objects,
 * their ids flat as well, the role, the message and the status.
 */
function invitationJson (row)
{
    return {
        id: row.id,
        projectId: row.project_id,
        projectName: row.project_name,
        inviterId: row.inviter_id,
        inviteeId: row.invitee_id,
        inviter: person (row.inviter_id, row.inviter_username, row.inviter_first_name, row.inviter_last_name, row.inviter_email),
        invitee: person (row.invitee_id, row.invitee_username, row.invitee_first_name, row.invitee_last_name, row.invitee_email),
        role: row.role,
        message: row.message,
        status: row.status,
        created_at: row.created_at,
        updated_at: row.updated_at,
    };
}

/** What a notice carries: ids, names, the inviter's message and the state, nothing more. */
function noticeJson (row)
{
    return {
        id: row.id,
        projectId: row.project_id,
        projectName: row.project_name,
        role: row.role,
        message: row.message,
        status: row.status,
        inviter: { id: row.inviter_id, username: row.inviter_username },
        invitee: { id: row.invitee_id, username: row.invitee_username },
        created_at: row.created_at,
        updated_at: row.updated_at,
    };
}

/**
 * Project invitations: the owner invites a user with a role; the invitee
 * accepts (and becomes a member with that role) or rejects; the inviter (or an
 * owner of the project) cancels one still pending. Each step is told to the
 * parties on their "/ws" sockets and their event sockets.
 */
function register (router, { db, projects, requireMember, events })
{
    const selectUser = db.prepare ('SELECT id, username, email FROM users WHERE id = ?');
    const joined = `
        SELECT i.*, p.name AS project_name,
               a.username AS inviter_username, a.first_name AS inviter_first_name, a.last_name AS inviter_last_name, a.email AS inviter_email,
               b.username AS invitee_username, b.first_name AS invitee_first_name, b.last_name AS invitee_last_name, b.email AS invitee_email
        FROM project_invitations i JOIN projects p ON p.id = i.project_id
        JOIN users a ON a.id = i.inviter_id JOIN users b ON b.id = i.invitee_id`;
    const selectInvitation = db.prepare (`${joined} WHERE i.id = ?`);
    const selectPending = db.prepare (`${joined} WHERE i.project_id = ? AND i.invitee_id = ? AND i.status = 'pending'`);
    const selectReceived = db.prepare (`${joined} WHERE i.invitee_id = ? ORDER BY i.created_at DESC, i.rowid DESC`);
    const selectSent = db.prepare (`${joined} WHERE i.inviter_id = ? ORDER BY i.created_at DESC, i.rowid DESC`);
    const insertInvitation = db.prepare (`
        INSERT INTO project_invitations (id, project_id, inviter_id, invitee_id, role, message, status, created_at, updated_at)
        VALUES (?, ?, ?, ?, ?, ?, 'pending', ?, ?)`);
    const updateStatus = db.prepare ('UPDATE project_invitations SET status = ?, updated_at = ? WHERE id = ?');
    const insertPermission = db.prepare (`
        INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at)
        VALUES (?, ?, ?, ?, ?, ?)`);

    /** Both parties' event sockets, and the "/ws" sockets of the one who did not act. */
    const tell = (row, wsRecipient, event, data) =>
    {
        events.notifyWs ([wsRecipient], 'invitations', event, data);
        for (const userId of [row.invitee_id, row.inviter_id])
            events.notifyUser (userId, 'invitations', event, data);
    };

    router.post ('/project/invite', ({ body, user }) =>
    {
        const { projectId, inviteeId, role } = requireText (body, ['projectId', 'inviteeId', 'role']);
        const access = requireMember (projectId, user);
        if (access.role !== 'owner')
            throw new HttpError (403, 'Only the owner may invite');
        if (! invitableRoles.has (role))
            throw new HttpError (400, 'role must be editor, viewer or commenter');
        const message = optionalText (body, 'message');
        if (message.length > maxMessageLength)
            throw new HttpError (400, `message is longer than ${maxMessageLength} characters`);
        if (inviteeId === user.id)
            throw new HttpError (400, 'You cannot invite yourself');
        if (! selectUser.get (inviteeId))
            throw new HttpError (404, 'User not found');
        if (projects.roleOf (projectId, inviteeId))
            throw new HttpError (409, 'The user is already a member');
        const pending = selectPending.get (projectId, inviteeId);
        // The existing invitation comes back with the refusal: the client counts it as sent.
        if (pending)
            return { status: 409, body: { message: 'An invitation is already pending', ...invitationJson (pending) } };

        const id = crypto.randomUUID ();
        const now = new Date ().toISOString ();
        insertInvitation.run (id, projectId, user.id, inviteeId, role, message, now, now);
        const row = selectInvitation.get (id);
        tell (row, inviteeId, 'projectInvitationReceived', noticeJson (row));
        return { status: 201, body: invitationJson (row) };
    }, { bodyLimit: smallJsonLimit });

    router.get ('/project/invitations', ({ user }) => ({
        status: 200,
        body: {
            received: selectReceived.all (user.id).map (invitationJson),
            sent: selectSent.all (user.id).map (invitationJson),
        },
    }));

    const accept = db.transaction ((row) =>
    {
        const now = new Date ().toISOString ();
        updateStatus.run ('accepted', now, row.id);
        if (! projects.roleOf (row.project_id, row.invitee_id))
            insertPermission.run (crypto.randomUUID (), row.project_id, row.invitee_id, row.role, row.inviter_id, now);
    });

    const answer = (status) => ({ params, user }) =>
    {
        const row = selectInvitation.get (params.id);
        if (! row || row.invitee_id !== user.id)
            throw new HttpError (404, 'Invitation not found');
        if (row.status !== 'pending')
            throw new HttpError (409, `The invitation was already ${row.status}`);
        if (status === 'accepted')
            accept (row);
        else
            updateStatus.run (status, new Date ().toISOString (), row.id);

        const changed = selectInvitation.get (row.id);
        tell (changed, row.inviter_id, 'projectInvitationStatusChanged', noticeJson (changed));
        if (status === 'accepted')
        {
            const role = projects.roleOf (row.project_id, row.invitee_id);
            // Told by the server only: the inviter's client starts sharing the project with the new member on it.
            events.notifyWs ([row.inviter_id], 'invitations', 'projectInvitationAccepted', {
                projectId: row.project_id,
                projectName: row.project_name,
                inviteeId: row.invitee_id,
                inviteeName: row.invitee_username,
                role,
                invitee: { id: row.invitee_id, username: row.invitee_username },
            });
            events.notifyProject (row.project_id, 'permissionAdded', { projectId: row.project_id, userId: row.invitee_id, role });
            return {
                status: 200,
                body: {
                    success: true, message: 'Invitation accepted', role, projectId: row.project_id, projectName: row.project_name,
                    collaborator: { userId: row.invitee_id, role }, invitation: { id: row.id, role: row.role },
                },
            };
        }
        return { status: 200, body: { success: true, message: 'Invitation rejected', projectId: row.project_id, role: row.role } };
    };

    router.post ('/project/invitation/:id/accept', answer ('accepted'), { bodyLimit: smallJsonLimit });
    router.post ('/project/invitation/:id/reject', answer ('rejected'), { bodyLimit: smallJsonLimit });

    router.delete ('/project/invitation/:id', ({ params, user }) =>
    {
        const row = selectInvitation.get (params.id);
        const isParty = row && (row.inviter_id === user.id || row.invitee_id === user.id);
        const isOwner = row && projects.roleOf (row.project_id, user.id) === 'owner';
        if (! row || (! isParty && ! isOwner))
            throw new HttpError (404, 'Invitation not found');
        if (row.inviter_id !== user.id && ! isOwner)
            throw new HttpError (403, 'Only the inviter may cancel an invitation');
        if (row.status !== 'pending')
            throw new HttpError (409, `The invitation was already ${row.status}`);
        updateStatus.run ('cancelled', new Date ().toISOString (), row.id);
        const changed = selectInvitation.get (row.id);
        tell (changed, row.invitee_id, 'projectInvitationStatusChanged', noticeJson (changed));
        return { status: 200, body: { success: true, message: 'Invitation cancelled', id: row.id } };
    });
}

module.exports = { register };
