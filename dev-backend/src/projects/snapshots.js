'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { optionalText } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');
const { readPage } = require ('../http/paging');
const { sha256Hex } = require ('../db/database');
const { textLengths, quotas, pageSizes } = require ('../limits');

const maxDescriptionLength = textLengths.description;
// Owners and editors change the project, so they take and restore its snapshots.
const editingRoles = new Set (['owner', 'editor']);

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

/**
 * Snapshots and their states. A state is stored once, named by its SHA-256, however
 * many snapshots (of any project) keep it; it goes when the last of them does. Each
 * member keeps their newest snapshots of a project up to a quota (taking one more
 * removes their oldest); a project as a whole takes no more than its own quota.
 */
function snapshotStore (db)
{
    const insert = db.prepare (`
        INSERT INTO project_snapshots (id, project_id, created_by, description, state_hash, created_at)
        VALUES (@id, @project_id, @created_by, @description, @state_hash, @created_at)`);
    const insertState = db.prepare ('INSERT OR IGNORE INTO snapshot_states (hash, state) VALUES (?, ?)');
    const selectAll = db.prepare (`
        SELECT s.id, s.project_id, s.created_by, s.description, s.created_at, u.username
        FROM project_snapshots s JOIN users u ON u.id = s.created_by
        WHERE s.project_id = ? ORDER BY s.seq DESC LIMIT ? OFFSET ?`);
    const selectOne = db.prepare (`
        SELECT s.*, st.state FROM project_snapshots s LEFT JOIN snapshot_states st ON st.hash = s.state_hash
        WHERE s.project_id = ? AND s.id = ?`);
    const countOfProject = db.prepare ('SELECT COUNT(*) FROM project_snapshots WHERE project_id = ?');
    const overQuota = db.prepare (`
        SELECT seq, state_hash FROM project_snapshots WHERE project_id = ? AND created_by = ? ORDER BY seq DESC LIMIT -1 OFFSET ?`);
    const remove = db.prepare ('DELETE FROM project_snapshots WHERE seq = ?');
    const removeUnusedState = db.prepare (`
        DELETE FROM snapshot_states WHERE hash = ? AND NOT EXISTS (SELECT 1 FROM project_snapshots WHERE state_hash = ?)`);

    const add = db.transaction ((snapshot, { checkProjectQuota }) =>
    {
        if (checkProjectQuota && countOfProject.pluck ().get (snapshot.project_id) >= quotas.snapshotsPerProject)
            throw new HttpError (409, `The project has ${quotas.snapshotsPerProject} snapshots, the most it keeps`);
        const { state, ...fields } = snapshot;
        const row = { id: crypto.randomUUID (), created_at: new Date ().toISOString (), ...fields, state_hash: null };
        if (state !== null && state !== undefined)
        {
            row.state_hash = sha256Hex (state);
            insertState.run (row.state_hash, state);
        }
        insert.run (row);
        for (const old of overQuota.all (row.project_id, row.created_by, quotas.snapshotsPerMember))
        {
            remove.run (old.seq);
            if (old.state_hash !== null)
                removeUnusedState.run (old.state_hash, old.state_hash);
        }
        return row;
    });

    return {
        /** Keeps a snapshot ({ project_id, created_by, description, state }); 409 past the project's quota unless it is a backup. */
        add: (snapshot, { backup = false } = {}) => add (snapshot, { checkProjectQuota: ! backup }),
        /** A page ({ limit, offset }), newest first. */
        list: (projectId, page) => selectAll.all (projectId, page.limit, page.offset).map (snapshotJson),
        /** The snapshot with its state (null when it kept none), or undefined. */
        find: (projectId, snapshotId) => selectOne.get (projectId, snapshotId),
    };
}

/** Runs a handler whose refusals the client reads as {"success": false, "message"}. */
function withSuccessFlag (handler)
{
    return (request) =>
    {
        try
        {
            return handler (request);
        }
        catch (error)
        {
            if (! (error instanceof HttpError))
                throw error;
            return { status: error.status, body: { success: false, message: error.message } };
        }
    };
}

/**
 * A snapshot keeps a copy of the project's stored state (the owner's last full
 * playlist) at the time it was taken. Owners and editors take them (the client
 * takes one on every save) and restore them; a restore first keeps the current
 * state as a backup snapshot, then makes the chosen one current and sends it to
 * the project's room.
 */
function register (router, { db, projects, requireMember, events })
{
    const snapshots = snapshotStore (db);

    const requireEditor = (projectId, user, what) =>
    {
        const access = requireMember (projectId, user);
        if (! editingRoles.has (access.role))
            throw new HttpError (403, `Only owners and editors may ${what} snapshots`);
        return access;
    };

    const readDescription = (body) =>
    {
        const description = optionalText (body ?? {}, 'description');
        if (description.length > maxDescriptionLength)
            throw new HttpError (400, `description is longer than ${maxDescriptionLength} characters`);
        return description;
    };

    router.post ('/project/:id/snapshot', withSuccessFlag (({ params, body, user }) =>
    {
        const { project } = requireEditor (params.id, user, 'take');
        const row = snapshots.add ({
            project_id: project.id,
            created_by: user.id,
            description: readDescription (body),
            state: projects.livePlaylist (project.id) ?? null,
        });
        return {
            status: 201,
            body: { success: true, message: 'Snapshot created', ...snapshotJson ({ ...row, username: user.username }) },
        };
    }), { bodyLimit: smallJsonLimit });

    router.get ('/project/:id/snapshots', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: snapshots.list (params.id, readPage (query, pageSizes.standard)) };
    });

    const restore = db.transaction ((project, snapshot, user) =>
    {
        const backup = snapshots.add ({
            project_id: project.id,
            created_by: user.id,
            description: `Backup before restoring ${snapshot.description ? `"${snapshot.description}"` : `snapshot ${snapshot.created_at}`}`.slice (0, maxDescriptionLength),
            state: projects.livePlaylist (project.id) ?? null,
        }, { backup: true });
        projects.replaceLivePlaylist (project.id, snapshot.state);
        return backup;
    });

    // The request body is empty or "{}"; only the path says what to restore.
    router.post ('/project/:id/restore/:snapshotId', withSuccessFlag (({ params, user }) =>
    {
        const { project } = requireEditor (params.id, user, 'restore');
        const snapshot = snapshots.find (project.id, params.snapshotId);
        if (! snapshot)
            throw new HttpError (404, 'Snapshot not found');
        const backup = restore (project, snapshot, user);

        const state = { projectId: project.id, restoredSnapshotId: snapshot.id };
        if (snapshot.state !== null)
            state.playlist = JSON.parse (snapshot.state);
        events.notifyProjectRoom (project.id, 'projectState', state);
        return {
            status: 200,
            body: { success: true, message: 'Snapshot restored', projectId: project.id, snapshotId: snapshot.id, backupSnapshotId: backup.id },
        };
    }), { bodyLimit: smallJsonLimit });
}

module.exports = { register };
