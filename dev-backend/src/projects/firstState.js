'use strict';

const { fold } = require ('./projectFold');
const { adoptState } = require ('./stateChanges');

/**
 * A project's first state: the owner's whole copy, pushed as a full push based on revision 0. Until
 * one is taken (or a restore made the state), the project is not started: its members may already
 * edit it, and their edits are ordered and kept, but nothing holds the owner's first copy (its
 * patterns, tempo, plug-ins) yet. The owner's first push is then taken whatever came after its
 * base: every edit ordered since is folded again on top of the pushed copy, in order, and that
 * document is what the state becomes and what is relayed, so that every member ends with the
 * owner's copy and the edits made before it alike.
 */
function firstState (db)
{
    const selectStarter = db.prepare (`
        SELECT 1 FROM project_events WHERE project_id = ?
        AND (event = 'projectState' OR (event = 'playlistSync' AND json_extract (data, '$.action') = 'fullSync')) LIMIT 1`);
    const selectOldest = db.prepare ('SELECT MIN(seq) FROM project_events WHERE project_id = ?');
    const selectFrom = db.prepare ('SELECT seq, event, data FROM project_events WHERE project_id = ? AND seq > ? ORDER BY seq LIMIT ?');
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

    return {
        /** Whether the project's state was started (by a full push or a restore); a project whose
            log no longer holds its first events counts as started. seq: the project's last. */
        isStarted: (projectId, seq) => seq === 0 ? false : isStarted (projectId, seq),

        /** For a full push based on revision 0 into a project that is not started: folds every
            event after 0 onto the pushed copy and puts the result into the push (its "project" and
            "items"); true when it did. Runs inside the transaction that orders the push. */
        rebase (projectId, seq, data)
        {
            if (isStarted (projectId, seq) || ! logIsWhole (projectId))
                return false;

            const document = data.project !== null && typeof data.project === 'object' && ! Array.isArray (data.project)
                ? JSON.parse (JSON.stringify (data.project))
                : { playlist: data.items };
            if (data.items !== undefined && data.items !== null)
                document.playlist = JSON.parse (JSON.stringify (data.items));
            const entry = adoptState (document);

            for (let after = 0;;)
            {
                const rows = selectFrom.all (projectId, after, pageSize);
                if (rows.length === 0)
                    break;
                for (const row of rows)
                {
                    // Ordered already: folded whatever the bounds (the push itself is checked against them).
                    fold (entry, row.event, JSON.parse (row.data), Infinity);
                    after = row.seq;
                }
            }

            data.project = entry.document;
            data.items = entry.document.playlist;
            return true;
        },
    };
}

module.exports = { firstState };
