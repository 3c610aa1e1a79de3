'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { sha256Hex } = require ('../db/database');
const { quotas } = require ('../limits');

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
        INSERT INTO project_snapshots (id, project_id, created_by, description, state_hash, format, revision, created_at)
        VALUES (@id, @project_id, @created_by, @description, @state_hash, @format, @revision, @created_at)`);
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
        // Taken from the merged state (format 2) unless it says otherwise.
        const row = { id: crypto.randomUUID (), created_at: new Date ().toISOString (), format: 2, revision: null, ...fields, state_hash: null };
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
        /** Keeps a snapshot ({ project_id, created_by, description, state, revision }); 409 past the project's quota unless it is a backup. */
        add: (snapshot, { backup = false } = {}) => add (snapshot, { checkProjectQuota: ! backup }),
        /** A page ({ limit, offset }), newest first. */
        list: (projectId, page) => selectAll.all (projectId, page.limit, page.offset).map (snapshotJson),
        /** The snapshot with its state (null when it kept none), or undefined. */
        find: (projectId, snapshotId) => selectOne.get (projectId, snapshotId),
    };
}

/** The project document a snapshot holds: its merged state, or (taken before states were
    merged) the playlist it kept, put into the current state. */
function documentOf (snapshot, current)
{
    if (snapshot.format === 2 && snapshot.state !== null)
        return JSON.parse (snapshot.state);
    const document = { ...current };
    if (snapshot.state !== null)
        document.playlist = JSON.parse (snapshot.state);
    else
        delete document.playlist;
    return document;
}

module.exports = { snapshotStore, snapshotJson, documentOf };
