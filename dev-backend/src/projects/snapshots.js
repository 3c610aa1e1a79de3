'use strict';

const crypto = require ('node:crypto');
const { optionalText } = require ('../http/validate');

function snapshotJson (row)
{
    return {
        id: row.id,
        projectId: row.project_id,
        description: row.description,
        createdBy: row.created_by,
        createdByUsername: row.username,
        created_at: row.created_at,
    };
}

function snapshotStore (db)
{
    const insert = db.prepare (`
        INSERT INTO project_snapshots (id, project_id, created_by, description, state, created_at)
        VALUES (@id, @project_id, @created_by, @description, @state, @created_at)`);
    const selectAll = db.prepare (`
        SELECT s.id, s.project_id, s.created_by, s.description, s.created_at, u.username
        FROM project_snapshots s JOIN users u ON u.id = s.created_by
        WHERE s.project_id = ? ORDER BY s.seq DESC`);

    return {
        add (snapshot)
        {
            const row = { id: crypto.randomUUID(), created_at: new Date().toISOString(), ...snapshot };
            insert.run (row);
            return row;
        },
        /** Newest first. */
        list: (projectId) => selectAll.all (projectId).map (snapshotJson),
    };
}

/**
 * A snapshot keeps a copy of the project's stored state at the time it was taken.
 * Any member may take one: the client posts one automatically on every save.
 */
function register (router, { db, requireMember })
{
    const snapshots = snapshotStore (db);

    router.post ('/project/:id/snapshot', ({ params, body, user }) =>
    {
        const { project } = requireMember (params.id, user);
        const row = snapshots.add ({
            project_id: project.id,
            created_by: user.id,
            description: optionalText (body, 'description'),
            state: project.state,
        });
        return {
            status: 201,
            body: { success: true, message: 'Snapshot created', ...snapshotJson ({ ...row, username: user.username }) },
        };
    });

    router.get ('/project/:id/snapshots', ({ params, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: snapshots.list (params.id) };
    });
}

module.exports = { register };
