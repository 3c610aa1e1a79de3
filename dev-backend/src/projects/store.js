'use strict';

const crypto = require ('node:crypto');
const { textLengths } = require ('../limits');

const everyone = { limit: -1, offset: 0 };

function projectJson (row)
{
    return {
        _id: row.id,
        id: row.id,
        name: row.name,
        ownerId: row.owner_id,
        role: row.role,
        created_at: row.created_at,
        updated_at: row.updated_at,
    };
}

function permissionJson (row)
{
    return {
        id: row.id,
        projectId: row.project_id,
        userId: row.user_id,
        username: row.username,
        email: row.email,
        role: row.role,
        grantedBy: row.granted_by,
        grantedAt: row.granted_at,
    };
}

/** SQL for projects and their members. */
function projectStore (db)
{
    const insertProject = db.prepare (`
        INSERT INTO projects (id, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)`);
    const insertPermission = db.prepare (`
        INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at)
        VALUES (?, ?, ?, ?, ?, ?)`);
    const selectProject = db.prepare ('SELECT * FROM projects WHERE id = ?');
    const selectRole = db.prepare ('SELECT role FROM project_permissions WHERE project_id = ? AND user_id = ?');
    // Names are cut to their limit on the way out: rows stored before the limit existed stay readable.
    const selectUserProjects = db.prepare (`
        SELECT p.id, substr (p.name, 1, ${textLengths.name}) AS name, p.owner_id, p.created_at, p.updated_at, pp.role
        FROM project_permissions pp JOIN projects p ON p.id = pp.project_id
        WHERE pp.user_id = ? ORDER BY p.updated_at DESC, p.rowid DESC LIMIT ? OFFSET ?`);
    const selectPermissions = db.prepare (`
        SELECT pp.*, u.username, u.email FROM project_permissions pp JOIN users u ON u.id = pp.user_id
        WHERE pp.project_id = ? ORDER BY pp.granted_at, pp.rowid LIMIT ? OFFSET ?`);

    const selectMember = db.prepare (`
        SELECT pp.*, u.username, u.email FROM project_permissions pp JOIN users u ON u.id = pp.user_id
        WHERE pp.project_id = ? AND pp.user_id = ?`);
    const updateRole = db.prepare ('UPDATE project_permissions SET role = ?, granted_by = ?, granted_at = ? WHERE project_id = ? AND user_id = ?');
    const deleteMember = db.prepare ('DELETE FROM project_permissions WHERE project_id = ? AND user_id = ?');

    const selectPlaylist = db.prepare ('SELECT playlist FROM project_live_playlists WHERE project_id = ?');
    const deletePlaylist = db.prepare ('DELETE FROM project_live_playlists WHERE project_id = ?');
    const upsertPlaylist = db.prepare (`
        INSERT INTO project_live_playlists (project_id, playlist, updated_at) VALUES (?, ?, ?)
        ON CONFLICT (project_id) DO UPDATE SET playlist = excluded.playlist, updated_at = excluded.updated_at`);

    const create = db.transaction ((name, ownerId) =>
    {
        const id = crypto.randomUUID();
        const now = new Date().toISOString();
        insertProject.run (id, name, ownerId, now, now);
        insertPermission.run (crypto.randomUUID(), id, ownerId, 'owner', ownerId, now);
        return { ...selectProject.get (id), role: 'owner' };
    });

    return {
        /** Creates the project with its creator as owner; returns its JSON form. */
        create: (name, ownerId) => projectJson (create (name, ownerId)),
        find: (projectId) => selectProject.get (projectId),
        /** The user's role on the project, or null for a non-member. */
        roleOf: (projectId, userId) => selectRole.pluck().get (projectId, userId) ?? null,
        /** A page ({ limit, offset }) of the user's projects, most recently changed first. */
        listForUser: (userId, page) => selectUserProjects.all (userId, page.limit, page.offset).map (projectJson),
        /** A page of the project's members in the order they joined; every member without a page. */
        permissions: (projectId, page = everyone) => selectPermissions.all (projectId, page.limit, page.offset).map (permissionJson),
        /** One member's permission record, or undefined. */
        member: (projectId, userId) => { const row = selectMember.get (projectId, userId); return row && permissionJson (row); },
        setRole (projectId, userId, role, grantedBy)
        {
            updateRole.run (role, grantedBy, new Date ().toISOString (), projectId, userId);
            return permissionJson (selectMember.get (projectId, userId));
        },
        removeMember: (projectId, userId) => deleteMember.run (projectId, userId).changes > 0,
        /** The owner's last full playlist as JSON text ("/sync" fullSync), or undefined. */
        livePlaylist: (projectId) => selectPlaylist.pluck ().get (projectId),
        setLivePlaylist: (projectId, json) => upsertPlaylist.run (projectId, json, new Date ().toISOString ()),
        /** Sets the live playlist, or forgets it when json is null. */
        replaceLivePlaylist: (projectId, json) => (json === null || json === undefined
            ? deletePlaylist.run (projectId)
            : upsertPlaylist.run (projectId, json, new Date ().toISOString ())),
    };
}

module.exports = { projectStore };
