'use strict';

const { fold } = require ('./projectFold');
const { readAutomationOf } = require ('./foldAutomation');
const { adoptState } = require ('./stateChanges');

/**
 * A project's first state: the owner's whole copy, pushed as a full push based on revision 0. Until
 * one is taken, the project is not started: its members may already edit it (and restore snapshots
 * of what they made), and their edits are ordered and kept, but nothing holds the owner's first
 * copy (its patterns, tempo, plug-ins) yet. The owner's first push is then taken whatever came
 * after its base: every edit ordered since is folded again on top of the pushed copy, in order, and
 * that document is what the state becomes and what is relayed, so that every member ends with the
 * owner's copy and the edits made before it alike. A restore made meanwhile brought back the edits
 * of its snapshot's revision and took back those after it: on the pushed copy it does the same.
 */
function firstState (db)
{
    // A restore starts nothing: it brings back a state of the project, which may not have started.
    const selectStarter = db.prepare (`
        SELECT 1 FROM project_events WHERE project_id = ?
        AND event = 'playlistSync' AND json_extract (data, '$.action') = 'fullSync' LIMIT 1`);
    const selectOldest = db.prepare ('SELECT MIN(seq) FROM project_events WHERE project_id = ?');
    const selectFrom = db.prepare ('SELECT seq, event, data FROM project_events WHERE project_id = ? AND seq > ? ORDER BY seq LIMIT ?');
    // A restore names the revision it brought back (an older server's, only its snapshot).
    const selectOrder = db.prepare (`
        SELECT seq, event, restored_revision,
               CASE WHEN event = 'projectState' AND restored_revision IS NULL THEN json_extract (data, '$.restoredSnapshotId') END AS restored
        FROM project_events WHERE project_id = ? AND seq > ? ORDER BY seq LIMIT ?`);
    const selectSnapshotRevision = db.prepare ('SELECT revision FROM project_snapshots WHERE project_id = ? AND id = ?');
    const selectLivePlaylist = db.prepare ('SELECT 1 FROM project_live_playlists WHERE project_id = ?');
    const pageSize = 1000;

    /** Whether every event since the first is still in the log (none folded away). */
    const logIsWhole = (projectId) =>
    {
        const oldest = selectOldest.pluck ().get (projectId);
        return oldest === null || oldest === undefined || oldest <= 1;
    };

    const isStarted = (projectId, seq) =>
        seq > 0 && (! logIsWhole (projectId) || selectStarter.get (projectId) !== undefined || selectLivePlaylist.get (projectId) !== undefined);

    /** The seqs of the edits the project's state holds, in order: every edit, but that a restore
        holds those of its snapshot's revision only (the state it brought back was made of them).
        null when the revision a restore brought back is not known (a restore by an older server
        whose snapshot is no longer kept). */
    const editsHeld = (projectId) =>
    {
        // What the state holds after each seq: a list of edits, newest first, sharing its start.
        const heldAfter = new Map ([[0, null]]);
        let held = null;
        for (let after = 0;;)
        {
            const rows = selectOrder.all (projectId, after, pageSize);
            if (rows.length === 0)
                break;
            for (const row of rows)
            {
                if (row.event === 'projectState')
                {
                    const revision = row.restored_revision
                        ?? (typeof row.restored === 'string' ? selectSnapshotRevision.pluck ().get (projectId, row.restored) : undefined);
                    if (! Number.isInteger (revision) || ! heldAfter.has (revision))
                        return null;
                    held = heldAfter.get (revision);
                }
                else
                {
                    held = { seq: row.seq, before: held };
                }
                heldAfter.set (row.seq, held);
                after = row.seq;
            }
        }
        const seqs = [];
        for (let edit = held; edit; edit = edit.before)
            seqs.push (edit.seq);
        return seqs.reverse ();
    };

    return {
        /** Whether the project's state was started (by the owner's full push); a project whose log
            no longer holds its first events counts as started. seq: the project's last. */
        isStarted: (projectId, seq) => seq === 0 ? false : isStarted (projectId, seq),

        /** For a full push based on revision 0 into a project that is not started: folds the edits
            the state holds onto the pushed copy and puts the result into the push (its "project"
            and "items"): 'taken'. 'restoreUnknown' when a restore before it brought back a revision
            no longer known (nothing says which edits the copy goes under), '' when the project is
            started. Runs inside the transaction that orders the push. */
        rebase (projectId, seq, data)
        {
            if (isStarted (projectId, seq) || ! logIsWhole (projectId))
                return '';
            const held = editsHeld (projectId);
            if (held === null)
                return 'restoreUnknown';

            const document = pushedDocument (data);
            // The edits are folded on the copy as members read it, as they are on the state.
            const entry = adoptState (readAutomationOf (document));

            let next = 0;
            for (let after = 0; next < held.length;)
            {
                const rows = selectFrom.all (projectId, after, pageSize);
                if (rows.length === 0)
                    break;
                for (const row of rows)
                {
                    after = row.seq;
                    if (row.seq !== held[next])
                        continue;
                    ++next;
                    // Ordered already: folded whatever the bounds (the push itself is checked against them).
                    fold (entry, row.event, JSON.parse (row.data), Infinity);
                }
            }

            data.project = entry.document;
            data.items = entry.document.playlist;
            return 'taken';
        },
    };
}

/** The project document of a full push (a copy): its "project", or its playlist alone, with its
    "items" as the playlist. */
function pushedDocument (data)
{
    const document = data.project !== null && typeof data.project === 'object' && ! Array.isArray (data.project)
        ? JSON.parse (JSON.stringify (data.project))
        : { playlist: data.items };
    if (data.items !== undefined && data.items !== null)
        document.playlist = JSON.parse (JSON.stringify (data.items));
    return document;
}

module.exports = { firstState, pushedDocument };
