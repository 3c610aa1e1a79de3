'use strict';

const { fold } = require ('./projectFold');

const defaults = {
    // Events kept per project; older ones are in the persisted state.
    maxEvents: 5000,
    // The state is written back after this many events (and whenever it is read whole).
    persistEvery: 500,
    // A catch-up sends events only up to these bounds; beyond them it sends the state.
    maxCatchUpEvents: 1000,
    maxCatchUpBytes: 8 * 1024 * 1024,
    // One stored edit at most; a larger one is refused, not relayed.
    maxEventBytes: 8 * 1024 * 1024,
};

/**
 * The order and the merged state of every project's edits, in the database: a per-project
 * sequence number (table project_sync), the events (project_events) and the state folded from
 * them (project_states, with the seq of the last event folded into it as its revision).
 *
 * Several servers may share one database: the seq is taken and the event stored in one
 * transaction, and each process keeps the state it last folded in memory only while the
 * database says nothing happened since (else it reads the stored state and folds what follows).
 */
function projectSync (db, { log = () => {}, ...options } = {})
{
    const limits = { ...defaults, ...options };

    const selectSeq = db.prepare ('SELECT seq FROM project_sync WHERE project_id = ?');
    const bumpSeq = db.prepare (`
        INSERT INTO project_sync (project_id, seq) VALUES (?, 1)
        ON CONFLICT (project_id) DO UPDATE SET seq = seq + 1
        RETURNING seq`);
    const insertEvent = db.prepare (`
        INSERT INTO project_events (project_id, seq, user_id, edit_id, event, data, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?)`);
    const selectByEditId = db.prepare ('SELECT seq FROM project_events WHERE project_id = ? AND user_id = ? AND edit_id = ?');
    const selectAfter = db.prepare ('SELECT seq, event, data FROM project_events WHERE project_id = ? AND seq > ? ORDER BY seq LIMIT ?');
    const selectOldest = db.prepare ('SELECT MIN(seq) FROM project_events WHERE project_id = ?');
    const countOthersAfter = db.prepare ('SELECT COUNT(*) FROM project_events WHERE project_id = ? AND seq > ? AND user_id <> ?');
    const countEvents = db.prepare ('SELECT COUNT(*) FROM project_events WHERE project_id = ?');
    const trimEvents = db.prepare ('DELETE FROM project_events WHERE project_id = ? AND seq <= ?');
    const selectState = db.prepare ('SELECT revision, state FROM project_states WHERE project_id = ?');
    const upsertState = db.prepare (`
        INSERT INTO project_states (project_id, revision, state, updated_at) VALUES (?, ?, ?, ?)
        ON CONFLICT (project_id) DO UPDATE SET revision = excluded.revision, state = excluded.state, updated_at = excluded.updated_at`);
    const selectLivePlaylist = db.prepare ('SELECT playlist FROM project_live_playlists WHERE project_id = ?');

    // projectId -> { revision, state, sincePersisted }: the last state this process folded.
    const cache = new Map ();

    const seqOf = (projectId) => selectSeq.pluck ().get (projectId) ?? 0;

    /** The stored state, or the first one: a project from before this table starts from its owner's last full playlist. */
    const storedState = (projectId) =>
    {
        const row = selectState.get (projectId);
        if (row)
            return { revision: row.revision, state: JSON.parse (row.state) };
        const playlist = selectLivePlaylist.pluck ().get (projectId);
        return { revision: 0, state: playlist !== undefined ? { playlist: JSON.parse (playlist) } : {} };
    };

    const persist = (projectId, entry) =>
    {
        upsertState.run (projectId, entry.revision, JSON.stringify (entry.state), new Date ().toISOString ());
        entry.sincePersisted = 0;
    };

    /** The state folded up to seq (within a transaction): from the cache, else from the database. */
    const stateAt = (projectId, seq) =>
    {
        let entry = cache.get (projectId);
        if (entry && entry.revision === seq)
            return entry;

        if (! entry || entry.revision > seq)
            entry = { ...storedState (projectId), sincePersisted: 0 };

        for (;;)
        {
            const rows = selectAfter.all (projectId, entry.revision, 1000);
            if (rows.length === 0)
                break;
            for (const row of rows)
            {
                if (row.seq !== entry.revision + 1)
                    log (`sync state of project ${projectId}: event ${entry.revision + 1} is missing, folding on from ${row.seq}`);
                fold (entry.state, row.event, JSON.parse (row.data));
                entry.revision = row.seq;
                ++entry.sincePersisted;
            }
        }
        cache.set (projectId, entry);
        return entry;
    };

    /** Whether a full push of userId based on baseRevision holds everything ordered so far: based on
        all of it, or what came after its base is that user's own (made before the push, which holds
        it: the first push races the owner's first edits and its cloud push). */
    const pushIsCurrent = (projectId, userId, baseRevision) =>
    {
        const current = seqOf (projectId);
        if (current === 0 || baseRevision === current)
            return true;
        if (! Number.isInteger (baseRevision) || baseRevision < 0 || baseRevision > current)
            return false;
        const oldest = selectOldest.pluck ().get (projectId);
        if (oldest === null || oldest === undefined || oldest > baseRevision + 1)
            return false;
        return countOthersAfter.pluck ().get (projectId, baseRevision, userId) === 0;
    };

    const append = db.transaction ((projectId, userId, editId, event, data, { fullPush = false, fullPushBase } = {}) =>
    {
        if (editId)
        {
            const earlier = selectByEditId.pluck ().get (projectId, userId, editId);
            if (earlier !== undefined)
                return { seq: earlier, duplicate: true };
        }

        // Checked where the seq is taken: no other server's edit can come between.
        // A push that names no base is current only while the project has no edit at all.
        if (fullPush && ! pushIsCurrent (projectId, userId, fullPushBase))
            return { stale: true, revision: seqOf (projectId) };

        const seq = bumpSeq.pluck ().get (projectId);
        data.seq = seq;
        const text = JSON.stringify (data);
        insertEvent.run (projectId, seq, userId, editId || null, event, text, new Date ().toISOString ());

        // Folded at once while this process holds the state just before it; else at the next read.
        const entry = cache.get (projectId);
        if (entry && entry.revision === seq - 1)
        {
            // A copy: the state must not share objects with what is sent on.
            const done = fold (entry.state, event, JSON.parse (text));
            entry.revision = seq;
            if (++entry.sincePersisted >= limits.persistEvery)
                persist (projectId, entry);
            if (done !== 'not folded' && ! /^(added|updated|deleted|replaced|renamed|notes|tempo|lane|point|duplicate|not found)/.test (done))
                log (`sync fold ${event} of project ${projectId} seq ${seq}: ${done}`);
        }
        else
        {
            cache.delete (projectId);
        }

        // Older events go once the state holds them.
        if (countEvents.pluck ().get (projectId) > limits.maxEvents)
        {
            const folded = stateAt (projectId, seq);
            persist (projectId, folded);
            trimEvents.run (projectId, seq - limits.maxEvents);
        }

        return { seq, duplicate: false, text };
    });

    const readState = db.transaction ((projectId) =>
    {
        const seq = seqOf (projectId);
        const entry = stateAt (projectId, seq);
        if (entry.sincePersisted > 0)
            persist (projectId, entry);
        return { revision: entry.revision, state: entry.state };
    });

    return {
        limits,
        seqOf,

        /** Orders one edit: its seq, stamped into data. An edit whose editId this user sent before is
            not ordered again: { seq: its first seq, duplicate: true }. A full push (fullPush) names the
            revision it is based on (fullPushBase); one that misses another member's edit, or names
            none once the project has an edit, is not ordered:
            { stale: true, revision }. The write lock is taken first (an immediate transaction), so
            that servers sharing the database order their edits one at a time. */
        append: (projectId, userId, editId, event, data, options) => append.immediate (projectId, userId, editId, event, data, options),

        /** { revision, state }: the merged state up to the last edit (a copy, to send or keep). */
        state: (projectId) =>
        {
            const { revision, state } = readState (projectId);
            return { revision, state: JSON.parse (JSON.stringify (state)) };
        },


        /** The events after afterSeq as relayed ({ event, data }), or null when the log no longer
            holds them all or they exceed the catch-up bounds. */
        eventsAfter (projectId, afterSeq)
        {
            const seq = seqOf (projectId);
            if (afterSeq >= seq)
                return [];
            if (seq - afterSeq > limits.maxCatchUpEvents)
                return null;
            const oldest = selectOldest.pluck ().get (projectId);
            if (oldest === null || oldest === undefined || oldest > afterSeq + 1)
                return null;
            const rows = selectAfter.all (projectId, afterSeq, limits.maxCatchUpEvents);
            let bytes = 0;
            const events = [];
            for (const row of rows)
            {
                bytes += row.data.length;
                if (bytes > limits.maxCatchUpBytes)
                    return null;
                events.push ({ event: row.event, data: JSON.parse (row.data) });
            }
            return events;
        },
    };
}

module.exports = { projectSync, defaults };
