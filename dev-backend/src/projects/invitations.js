'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText, optionalText } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');
const { readPage } = require ('../http/paging');
const { textLengths, quotas, pageSizes } = require ('../limits');

const invitableRoles = new Set (['editor', 'viewer', 'commenter']);
const maxMessageLength = textLengths.description;
const hourMs = 60 * 60 * 1000;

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

// Names are cut to their limit on the way out: rows stored before the limit existed stay readable.
const joined = `
    SELECT i.*, substr (p.name, 1, ${textLengths.name}) AS project_name,
           a.username AS inviter_username, a.first_name AS inviter_first_name, a.last_name AS inviter_last_name, a.email AS inviter_email,
           b.username AS invitee_username, b.first_name AS invitee_first_name, b.last_name AS invitee_last_name, b.email AS invitee_email
    FROM project_invitations i JOIN projects p ON p.id = i.project_id
    JOIN users a ON a.id = i.inviter_id JOIN users b ON b.id = i.invitee_id`;

/**
 * What other modules do to invitations: find one, tell its parties of a change,
 * and cancel those an inviter may no longer make good (removed from the project,
 * or no longer an owner of it).
 */
function invitationStore (db, events)
{
    const selectInvitation = db.prepare (`${joined} WHERE i.id = ?`);
    const selectPendingFrom = db.prepare (`${joined} WHERE i.project_id = ? AND i.inviter_id = ? AND i.status = 'pending'`);
    const updateStatus = db.prepare ('UPDATE project_invitations SET status = ?, updated_at = ? WHERE id = ?');

    /** Both parties' event sockets, and the "/ws" sockets of the one who did not act. */
    const tell = (row, wsRecipient, event, data) =>
    {
        events.notifyWs ([wsRecipient], 'invitations', event, data);
        for (const userId of [row.invitee_id, row.inviter_id])
            events.notifyUser (userId, 'invitations', event, data);
    };

    const cancel = (row) =>
    {
        updateStatus.run ('cancelled', new Date ().toISOString (), row.id);
        const changed = selectInvitation.get (row.id);
        tell (changed, row.invitee_id, 'projectInvitationStatusChanged', noticeJson (changed));
        return changed;
    };

    return {
        find: (id) => selectInvitation.get (id),
        setStatus: (id, status) => updateStatus.run (status, new Date ().toISOString (), id),
        tell,
        cancel,
        /** Cancels the inviter's pending invitations to the project (each invitee is told). */
        cancelPendingFrom: (projectId, inviterId) => selectPendingFrom.all (projectId, inviterId).map (cancel),
    };
}

/**
 * Project invitations: the owner invites a user with a role; the invitee
 * accepts (and becomes a member with that role, while the inviter is still an
 * owner) or rejects; the inviter (or an owner of the project) cancels one still
 * pending. Each step is told to the parties on their "/ws" sockets and their
 * event sockets.
 */
function register (router, { db, projects, requireMember, invitations, events })
{
    const selectUser = db.prepare ('SELECT id, username, email FROM users WHERE id = ?');
    const tell = invitations.tell;
    const selectPending = db.prepare (`${joined} WHERE i.project_id = ? AND i.invitee_id = ? AND i.status = 'pending'`);
    // Pending first, so that a page holds what still needs an answer; then newest first.
    const listOrder = `ORDER BY i.status = 'pending' DESC, i.created_at DESC, i.rowid DESC LIMIT ? OFFSET ?`;
    const selectReceived = db.prepare (`${joined} WHERE i.invitee_id = ? ${listOrder}`);
    const selectSent = db.prepare (`${joined} WHERE i.inviter_id = ? ${listOrder}`);
    const countPendingOfProject = db.prepare (`SELECT COUNT(*) FROM project_invitations WHERE project_id = ? AND status = 'pending'`);
    const countPendingOfInvitee = db.prepare (`SELECT COUNT(*) FROM project_invitations WHERE invitee_id = ? AND status = 'pending'`);
    const countSentSince = db.prepare ('SELECT COUNT(*) FROM project_invitations WHERE inviter_id = ? AND created_at > ?');
    const insertInvitation = db.prepare (`
        INSERT INTO project_invitations (id, project_id, inviter_id, invitee_id, role, message, status, created_at, updated_at)
        VALUES (?, ?, ?, ?, ?, ?, 'pending', ?, ?)`);
    const insertPermission = db.prepare (`
        INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at)
        VALUES (?, ?, ?, ?, ?, ?)`);

    /** Checks the quotas and stores a pending invitation, in one transaction (several servers may share the database). */
    const createInvitation = db.transaction (({ id, projectId, inviterId, inviteeId, role, message }) =>
    {
        const now = new Date ();
        if (countSentSince.pluck ().get (inviterId, new Date (now.getTime () - hourMs).toISOString ()) >= quotas.invitationsPerInviterPerHour)
            throw new HttpError (429, `You have sent ${quotas.invitationsPerInviterPerHour} invitations in the last hour; try again later`, { 'Retry-After': '3600' });
        if (countPendingOfProject.pluck ().get (projectId) >= quotas.pendingInvitationsPerProject)
            throw new HttpError (409, `The project has ${quotas.pendingInvitationsPerProject} invitations waiting for an answer`);
        if (countPendingOfInvitee.pluck ().get (inviteeId) >= quotas.pendingInvitationsPerInvitee)
            throw new HttpError (409, `The user has ${quotas.pendingInvitationsPerInvitee} invitations waiting for an answer`);
        insertInvitation.run (id, projectId, inviterId, inviteeId, role, message, now.toISOString (), now.toISOString ());
    });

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
        createInvitation.immediate ({ id, projectId, inviterId: user.id, inviteeId, role, message });
        const row = invitations.find (id);
        tell (row, inviteeId, 'projectInvitationReceived', noticeJson (row));
        return { status: 201, body: invitationJson (row) };
    }, { bodyLimit: smallJsonLimit });

    // One page of each list (the same ?limit= and ?offset=).
    router.get ('/project/invitations', ({ query, user }) =>
    {
        const { limit, offset } = readPage (query, pageSizes.whole);
        return {
            status: 200,
            body: {
                received: selectReceived.all (user.id, limit, offset).map (invitationJson),
                sent: selectSent.all (user.id, limit, offset).map (invitationJson),
            },
        };
    });

    /** Makes the invitee a member; false when the inviter is no longer an owner, whose word then counts for nothing. */
    const accept = db.transaction ((row) =>
    {
        if (projects.roleOf (row.project_id, row.inviter_id) !== 'owner')
            return false;
        const now = new Date ().toISOString ();
        invitations.setStatus (row.id, 'accepted');
        if (! projects.roleOf (row.project_id, row.invitee_id))
            insertPermission.run (crypto.randomUUID (), row.project_id, row.invitee_id, row.role, row.inviter_id, now);
        return true;
    });

    const answer = (status) => ({ params, user }) =>
    {
        const row = invitations.find (params.id);
        if (! row || row.invitee_id !== user.id)
            throw new HttpError (404, 'Invitation not found');
        if (row.status !== 'pending')
            throw new HttpError (409, `The invitation was already ${row.status}`);
        if (status === 'accepted' && ! accept.immediate (row))
        {
            invitations.cancel (row);
            throw new HttpError (409, 'The invitation is no longer valid: its sender may no longer invite to this project');
        }
        if (status !== 'accepted')
            invitations.setStatus (row.id, status);

        const changed = invitations.find (row.id);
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
        const row = invitations.find (params.id);
        const isParty = row && (row.inviter_id === user.id || row.invitee_id === user.id);
        const isOwner = row && projects.roleOf (row.project_id, user.id) === 'owner';
        if (! row || (! isParty && ! isOwner))
            throw new HttpError (404, 'Invitation not found');
        if (row.inviter_id !== user.id && ! isOwner)
            throw new HttpError (403, 'Only the inviter may cancel an invitation');
        if (row.status !== 'pending')
            throw new HttpError (409, `The invitation was already ${row.status}`);
        invitations.cancel (row);
        return { status: 200, body: { success: true, message: 'Invitation cancelled', id: row.id } };
    });
}

module.exports = { register, invitationStore };
