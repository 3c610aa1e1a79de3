'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText } = require ('../http/validate');

const invitableRoles = new Set (['editor', 'viewer', 'commenter']);

/**
 * Project invitations: the owner invites a user with a role; the invitee
 * accepts (and becomes a member with that role) or rejects.
 */
function register (router, { db, requireMember, events })
{
    const selectUser = db.prepare ('SELECT id, username, email FROM users WHERE id = ?');
    const selectInvitation = db.prepare ('SELECT * FROM project_invitations WHERE id = ?');
    const selectPending = db.prepare (`
        SELECT 1 FROM project_invitations WHERE project_id = ? AND invitee_id = ? AND status = 'pending'`);
    const selectRole = db.prepare ('SELECT role FROM project_permissions WHERE project_id = ? AND user_id = ?');
    const insertInvitation = db.prepare (`
        INSERT INTO project_invitations (id, project_id, inviter_id, invitee_id, role, status, created_at, updated_at)
        VALUES (?, ?, ?, ?, ?, 'pending', ?, ?)`);
    const updateStatus = db.prepare ('UPDATE project_invitations SET status = ?, updated_at = ? WHERE id = ?');
    const insertPermission = db.prepare (`
        INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at)
        VALUES (?, ?, ?, ?, ?, ?)`);
    const selectJoined = (column) => db.prepare (`
        SELECT i.*, p.name AS project_name, u.id AS other_id, u.username AS other_username, u.email AS other_email
        FROM project_invitations i JOIN projects p ON p.id = i.project_id
        JOIN users u ON u.id = i.${column === 'invitee_id' ? 'inviter_id' : 'invitee_id'}
        WHERE i.${column} = ? ORDER BY i.created_at DESC, i.rowid DESC`);
    const selectReceived = selectJoined ('invitee_id');
    const selectSent = selectJoined ('inviter_id');

    const invitationJson = (row, otherKey) => ({
        id: row.id,
        projectId: row.project_id,
        projectName: row.project_name,
        role: row.role,
        status: row.status,
        [otherKey]: { id: row.other_id, username: row.other_username, email: row.other_email },
        created_at: row.created_at,
        updated_at: row.updated_at,
    });

    router.post ('/project/invite', ({ body, user }) =>
    {
        const { projectId, inviteeId, role } = requireText (body, ['projectId', 'inviteeId', 'role']);
        const access = requireMember (projectId, user);
        if (access.role !== 'owner')
            throw new HttpError (403, 'Only the owner may invite');
        if (! invitableRoles.has (role))
            throw new HttpError (400, 'role must be editor, viewer or commenter');
        if (! selectUser.get (inviteeId))
            throw new HttpError (404, 'User not found');
        if (selectRole.get (projectId, inviteeId))
            throw new HttpError (409, 'The user is already a member');
        if (selectPending.get (projectId, inviteeId))
            throw new HttpError (409, 'An invitation is already pending');

        const id = crypto.randomUUID ();
        const now = new Date ().toISOString ();
        insertInvitation.run (id, projectId, user.id, inviteeId, role, now, now);
        const invitation = { id, projectId, projectName: access.project.name, role, status: 'pending',
            inviter: { id: user.id, username: user.username, email: user.email }, created_at: now, updated_at: now };
        events.notifyUser (inviteeId, 'invitations', 'projectInvitationReceived', invitation);
        return { status: 201, body: invitation };
    });

    router.get ('/project/invitations', ({ user }) => ({
        status: 200,
        body: {
            received: selectReceived.all (user.id).map ((row) => invitationJson (row, 'inviter')),
            sent: selectSent.all (user.id).map ((row) => invitationJson (row, 'invitee')),
        },
    }));

    const accept = db.transaction ((row) =>
    {
        const now = new Date ().toISOString ();
        updateStatus.run ('accepted', now, row.id);
        if (! selectRole.get (row.project_id, row.invitee_id))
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

        const change = { id: row.id, projectId: row.project_id, status, inviteeId: row.invitee_id, role: row.role };
        events.notifyUser (row.inviter_id, 'invitations', 'projectInvitationStatusChanged', change);
        if (status === 'accepted')
            events.notifyProject (row.project_id, 'permissionAdded', { projectId: row.project_id, userId: row.invitee_id, role: row.role });
        return { status: 200, body: { message: `Invitation ${status}`, projectId: row.project_id, role: row.role } };
    };

    router.post ('/project/invitation/:id/accept', answer ('accepted'));
    router.post ('/project/invitation/:id/reject', answer ('rejected'));
}

module.exports = { register };
