'use strict';

const { fold, folders } = require ('./projectFold');
const { editProblem } = require ('./editChecks');
const { keptEdit } = require ('./editShapes');
const { firstState, pushedDocument } = require ('./firstState');
const { adoptState } = require ('./stateChanges');
const { snapshotStore, documentOf } = require ('./snapshotStore');
const { projectState } = require ('../limits');

const MiB = 1024 * 1024;

const defaults = {
    // Events kept per project, and their bytes at most; older ones are in the persisted state.
    maxEvents: 5000,
    maxLogBytes: 64 * MiB,
    // The state is written back (a checkpoint) after this many events or bytes of them, and the
    // log trimmed then.
    persistEvery: 500,
    persistBytes: 16 * MiB,
    // A catch-up sends events only up to these bounds; beyond them it sends the state.
    maxCatchUpEvents: 1000,
    maxCatchUpBytes: 8 * MiB,
    // One stored edit at most; a larger one is refused, not relayed.
    maxEventBytes: 8 * MiB,
    // The ids of the project's newest edits stay known this long (in edits) after the log dropped
    // them, however few large edits filled it: an edit resent after a lost acknowledgement is
    // acknowledged with its seq, not ordered again. Ten times what the log holds by count.
    maxEditIds: 50000,
    // The merged state's "projectState" frame (the document and its playlist) at most.
    maxStateFrameBytes: projectState.frameBytes,
    // A state of a project nobody has open is dropped from memory once unused this long.
    idleStateMs: 30000,
};

/** Why an edit is not taken as it came (the clients refuse it), or ''. */
function invalidEdit (event, data)
{
    const problem = editProblem (event, data);
    return problem ? `The edit is not valid: ${problem}` : '';
}

/** A JSON text with one member added at its end: `{...}` and `"key":value` make `{...,"key":value}`. */
function withMember (objectText, key, valueText)
{
    const empty = /^\{\s*\}$/.test (objectText);
    return `${objectText.slice (0, objectText.lastIndexOf ('}'))}${empty ? '' : ','}${JSON.stringify (key)}:${valueText}}`;
}

/**
 * The order and the merged state of every project's edits, in the database: a per-project
 * sequence number (table project_sync), the events (project_events) and the state folded from
 * them (project_states, with the seq of the last event folded into it as its revision).
 *
 * Every edit is folded as it is ordered, so that an edit that would make the state too large is
 * refused before it takes a seq; the state is written back every `persistEvery` edits (a
 * checkpoint), and only then is the log trimmed, so that an edit's cost does not grow with the
 * project. Everything here is synchronous and may take as long as the largest state takes to
 * serialise: the server runs it on a worker thread of its own (syncWorker.js).
 *
 * Several servers may share one database: the seq is taken and the event stored in one
 * transaction, and each keeps the state it last folded in memory only while the database says
 * nothing happened since (else it reads the stored state and folds what follows).
 */
function projectSync (db, { log = () => {}, now = () => Date.now (), ...options } = {})
{
    const limits = { ...defaults, ...options };
    const snapshots = snapshotStore (db);

    const selectSeq = db.prepare ('SELECT seq FROM project_sync WHERE project_id = ?');
    const bumpSeq = db.prepare (`
        INSERT INTO project_sync (project_id, seq) VALUES (?, 1)
        ON CONFLICT (project_id) DO UPDATE SET seq = seq + 1
        RETURNING seq`);
    const insertEvent = db.prepare (`
        INSERT INTO project_events (project_id, seq, user_id, edit_id, event, data, created_at, connection_id, restored_revision)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`);
    const selectByEditId = db.prepare ('SELECT seq FROM project_events WHERE project_id = ? AND user_id = ? AND edit_id = ?');
    const selectTrimmedEditId = db.prepare ('SELECT seq FROM project_edit_ids WHERE project_id = ? AND user_id = ? AND edit_id = ?');
    const keepEditIds = db.prepare (`
        INSERT OR IGNORE INTO project_edit_ids (project_id, user_id, edit_id, seq)
        SELECT project_id, user_id, edit_id, seq FROM project_events WHERE project_id = ? AND seq <= ? AND edit_id IS NOT NULL`);
    const forgetEditIds = db.prepare ('DELETE FROM project_edit_ids WHERE project_id = ? AND seq <= ?');
    const selectOldestKeptId = db.prepare ('SELECT MIN(seq) FROM project_edit_ids WHERE project_id = ?');
    const selectAfter = db.prepare ('SELECT seq, event, data FROM project_events WHERE project_id = ? AND seq > ? ORDER BY seq LIMIT ?');
    const selectOldest = db.prepare ('SELECT MIN(seq) FROM project_events WHERE project_id = ?');
    // Edits after a seq that another connection sent, or none (a restore).
    const countForeignAfter = db.prepare ('SELECT COUNT(*) FROM project_events WHERE project_id = ? AND seq > ? AND (connection_id IS NULL OR connection_id <> ?)');
    const selectSizesNewestFirst = db.prepare ('SELECT seq, octet_length(data) AS bytes FROM project_events WHERE project_id = ? ORDER BY seq DESC');
    const trimEvents = db.prepare ('DELETE FROM project_events WHERE project_id = ? AND seq <= ?');
    const selectState = db.prepare ('SELECT revision, state FROM project_states WHERE project_id = ?');
    const upsertState = db.prepare (`
        INSERT INTO project_states (project_id, revision, state, updated_at) VALUES (?, ?, ?, ?)
        ON CONFLICT (project_id) DO UPDATE SET revision = excluded.revision, state = excluded.state, updated_at = excluded.updated_at`);
    const selectLivePlaylist = db.prepare ('SELECT playlist FROM project_live_playlists WHERE project_id = ?');
    const first = firstState (db);

    // projectId -> { document, bytes, revision, sincePersisted, bytesSincePersisted, usedAt, texts }:
    // the last state this process folded, with its text once serialised (texts: { revision, state,
    // playlist }), and the events and their bytes this process logged since its last checkpoint.
    const cache = new Map ();

    const seqOf = (projectId) => selectSeq.pluck ().get (projectId) ?? 0;

    /** The stored state, or the first one: a project from before this table starts from its owner's last full playlist. */
    const storedState = (projectId) =>
    {
        const row = selectState.get (projectId);
        if (row)
            return { revision: row.revision, document: JSON.parse (row.state) };
        const playlist = selectLivePlaylist.pluck ().get (projectId);
        return { revision: 0, document: playlist !== undefined ? { playlist: JSON.parse (playlist) } : {} };
    };

    const loadEntry = (projectId) =>
    {
        const { revision, document } = storedState (projectId);
        return { ...adoptState (document), revision, sincePersisted: 0, bytesSincePersisted: 0, usedAt: now (), texts: null };
    };

    /** The state folded up to seq (within a transaction): from the cache, else from the database. */
    const entryAt = (projectId, seq) =>
    {
        let entry = cache.get (projectId);
        if (! entry || entry.revision > seq)
            entry = loadEntry (projectId);
        entry.usedAt = now ();
        cache.set (projectId, entry);
        while (entry.revision < seq)
        {
            const rows = selectAfter.all (projectId, entry.revision, 1000);
            if (rows.length === 0)
                break;
            if (rows[0].seq !== entry.revision + 1)
            {
                // Another server ordered past this state and trimmed the log: what the log dropped
                // is in the state it stored then, which is read again and folded on from.
                const stored = loadEntry (projectId);
                if (stored.revision > entry.revision)
                {
                    entry = stored;
                    cache.set (projectId, entry);
                    continue;
                }
            }
            for (const row of rows)
            {
                if (row.seq !== entry.revision + 1)
                    log (`sync state of project ${projectId}: event ${entry.revision + 1} is missing, folding on from ${row.seq}`);
                // Ordered by this or another server, which took it: folded whatever this one's bounds.
                fold (entry, row.event, JSON.parse (row.data), Infinity);
                entry.revision = row.seq;
                entry.texts = null;
                ++entry.sincePersisted;
            }
        }
        return entry;
    };

    /** The state's text and its playlist's, serialised once per revision. */
    const textsOf = (entry) =>
    {
        if (! entry.texts || entry.texts.revision !== entry.revision)
        {
            const { document } = entry;
            entry.texts = {
                revision: entry.revision,
                state: JSON.stringify (document),
                playlist: document.playlist !== undefined ? JSON.stringify (document.playlist) : undefined,
            };
            // Measured whole: what the changes counted is set right.
            entry.bytes = Buffer.byteLength (entry.texts.state) + (entry.texts.playlist !== undefined ? Buffer.byteLength (entry.texts.playlist) : 0);
        }
        return entry.texts;
    };

    /** The seq after which the id of every edit is known (in the log, or kept after the log
        dropped it): an edit ordered there under an id is found by it. */
    const idsKnownAfter = (projectId) =>
    {
        const oldestLogged = selectOldest.pluck ().get (projectId);
        if (oldestLogged === null || oldestLogged === undefined)
            return seqOf (projectId);
        return Math.min (oldestLogged, selectOldestKeptId.pluck ().get (projectId) ?? Infinity) - 1;
    };

    /** Why an edit under an id not known is not taken, or '': made on a base older than the ids
        known, it may be a resend of one ordered after that base whose id is forgotten, and ordered
        again it would undo what came after it (a deleted clip back). */
    const resendProblem = (projectId, data) =>
    {
        const base = data?.baseSeq;
        if (! Number.isInteger (base) || base < 0 || base >= idsKnownAfter (projectId))
            return '';
        return `The edit was made on revision ${base}, older than the newest ${limits.maxEditIds} edits the server knows by id: `
               + 'it may have been taken already, so it is not taken again';
    };

    /** Whether a full push based on baseRevision holds everything ordered so far: based on all of
        it, or what came after its base was sent by the pushing connection itself (before the push,
        which holds it). Not the user's other connections (another device, which the push never
        saw), nor a restore (made over REST, never by a connection). */
    const pushIsCurrent = (projectId, connectionId, baseRevision) =>
    {
        const current = seqOf (projectId);
        if (current === 0 || baseRevision === current)
            return true;
        if (! Number.isInteger (baseRevision) || baseRevision < 0 || baseRevision > current)
            return false;
        const oldest = selectOldest.pluck ().get (projectId);
        if (oldest === null || oldest === undefined || oldest > baseRevision + 1)
            return false;
        return typeof connectionId === 'string' && connectionId !== ''
               && countForeignAfter.pluck ().get (projectId, baseRevision, connectionId) === 0;
    };

    /** The owner's first copy that cannot go under what members did before it (a restore of an
        older server's whose snapshot is gone: nothing says which of their edits it kept) is kept
        as a snapshot of the owner's, so that nothing only the owner held is lost: why the copy is
        not taken, naming it. */
    const keepFirstCopy = (projectId, userId, data) =>
    {
        const description = 'The owner\'s first copy, not merged';
        snapshots.add ({ project_id: projectId, created_by: userId, description, state: JSON.stringify (pushedDocument (data)), revision: 0 }, { backup: true });
        return `Your copy was not merged: a snapshot restored before it is gone. It is kept as the snapshot "${description}"`;
    };

    /** data is the edit as it came (what is kept of it is stored, with its seq), or null when
        `text` is given and the edit is of a kind the state does not fold; `text`, when given, is
        JSON.stringify of the edit without a seq. connectionId names the connection that sent it
        (none for a restore); restoredRevision, of a restore, the revision its snapshot kept. */
    const appendInTransaction = (projectId, userId, editId, event, given, { fullPush = false, fullPushBase, text: givenText, connectionId, restoredRevision } = {}) =>
    {
        if (editId)
        {
            const earlier = selectByEditId.pluck ().get (projectId, userId, editId) ?? selectTrimmedEditId.pluck ().get (projectId, userId, editId);
            if (earlier !== undefined)
                return { seq: earlier, duplicate: true };
            const refused = resendProblem (projectId, given);
            if (refused)
                return { refused };
        }

        // Checked as it came (the shape below leaves out a member of the wrong kind), then kept
        // and folded as the members read it: what is logged and relayed is what the state took.
        let data = given;
        let whole = true;
        if (data)
        {
            const refused = invalidEdit (event, data);
            if (refused)
                return { refused };
            ({ kept: data, whole } = keptEdit (event, data));
        }

        // Checked where the seq is taken: no other server's edit can come between. A push that
        // names no base is current only while the project has no edit at all. The owner's first
        // copy (based on 0) is taken into a project not started yet, the edits since folded on it:
        // the push is then stored and relayed as rebased, not as it came.
        let rebased = false;
        if (fullPush && ! pushIsCurrent (projectId, connectionId, fullPushBase))
        {
            const rebase = fullPushBase === 0 && data !== null ? first.rebase (projectId, seqOf (projectId), data) : '';
            if (rebase === 'restoreUnknown')
                return { refused: keepFirstCopy (projectId, userId, data) };
            rebased = rebase === 'taken';
            if (! rebased)
                return { stale: true, revision: seqOf (projectId) };
        }

        const current = seqOf (projectId);
        const entry = entryAt (projectId, current);
        const seq = current + 1;
        if (data)
            data.seq = seq;

        // Folded before it is ordered: an edit the state cannot hold, or that no member applies,
        // takes no seq.
        if (data)
        {
            const { refused, done } = fold (entry, event, data, limits.maxStateFrameBytes);
            if (refused)
            {
                if (done)
                    log (`sync fold ${event} of project ${projectId}: ${done}`);
                return { refused };
            }
            if (done !== 'not folded' && ! /^(added|updated|deleted|replaced|renamed|notes|tempo|lane|point|duplicate|not found)/.test (done))
                log (`sync fold ${event} of project ${projectId} seq ${seq}: ${done}`);
        }

        const taken = bumpSeq.pluck ().get (projectId);
        if (taken !== seq)
            throw new Error (`project ${projectId} took seq ${taken}, not ${seq}`);
        // An edit kept whole is stored as the text it came in (the JSON of the parsed edit, written
        // by the server), with its seq: a large edit is not written out again.
        const text = givenText !== undefined && whole && ! rebased ? withMember (givenText, 'seq', String (seq)) : JSON.stringify (data);
        insertEvent.run (projectId, seq, userId, editId || null, event, text, new Date (now ()).toISOString (), connectionId || null,
                         Number.isInteger (restoredRevision) ? restoredRevision : null);
        entry.revision = seq;
        entry.texts = null;
        ++entry.sincePersisted;
        entry.bytesSincePersisted += Buffer.byteLength (text);
        return { seq, duplicate: false, text };
    };
    const appendTransaction = db.transaction (appendInTransaction);

    /** Runs fn in an immediate transaction; a failure leaves no state in memory that the database lacks. */
    const ordering = (projectId, fn) =>
    {
        try
        {
            return fn ();
        }
        catch (error)
        {
            cache.delete (projectId);
            throw error;
        }
    };

    /** The newest seq of the log to trim, so that the events left fit both of its bounds by the
        next checkpoint (the newest event always stays: a log that has none looks like a project
        never edited); 0 when nothing goes. */
    const trimPoint = (projectId) =>
    {
        const keepEvents = Math.max (1, limits.maxEvents - limits.persistEvery);
        const keepBytes = Math.max (0, limits.maxLogBytes - limits.persistBytes - limits.maxEventBytes);
        let events = 0;
        let bytes = 0;
        for (const row of selectSizesNewestFirst.iterate (projectId))
        {
            bytes += row.bytes;
            if (++events > 1 && (events > keepEvents || bytes > keepBytes))
                return row.seq;
        }
        return 0;
    };

    /**
     * Writes the state back and trims the log down to what the state does not hold (keeping at
     * most maxEvents, and maxLogBytes of them): the state is serialised outside the write lock,
     * which is taken only to store it. Skipped when another server has gone on meanwhile (the next
     * one catches up).
     */
    const checkpoint = (projectId) =>
    {
        const entry = cache.get (projectId);
        if (! entry || entry.sincePersisted === 0)
            return;
        const { state } = textsOf (entry);
        const revision = entry.revision;
        db.transaction (() =>
        {
            const seq = seqOf (projectId);
            if (seq !== revision)
                return;
            upsertState.run (projectId, revision, state, new Date (now ()).toISOString ());
            // What is trimmed is in the state just stored; the ids of its edits stay known a while.
            const trimTo = Math.min (revision, trimPoint (projectId));
            if (trimTo > 0)
            {
                keepEditIds.run (projectId, trimTo);
                trimEvents.run (projectId, trimTo);
                forgetEditIds.run (projectId, revision - limits.maxEditIds);
            }
            entry.sincePersisted = 0;
            entry.bytesSincePersisted = 0;
        }).immediate ();
    };

    const checkpointIfDue = (projectId) =>
    {
        const entry = cache.get (projectId);
        if (entry && (entry.sincePersisted >= limits.persistEvery || entry.bytesSincePersisted >= limits.persistBytes))
            checkpoint (projectId);
    };

    // Only reads: it takes no write lock.
    const readEntry = db.transaction ((projectId) => entryAt (projectId, seqOf (projectId))).deferred;

    /** The events after afterSeq as a JSON array text of { event, data } (each as relayed), or
        null when the log no longer holds them all or they exceed the catch-up bounds. */
    const eventsTextAfter = (projectId, afterSeq) =>
    {
        const seq = seqOf (projectId);
        if (afterSeq >= seq)
            return '[]';
        if (seq - afterSeq > limits.maxCatchUpEvents)
            return null;
        const oldest = selectOldest.pluck ().get (projectId);
        if (oldest === null || oldest === undefined || oldest > afterSeq + 1)
            return null;
        const rows = selectAfter.all (projectId, afterSeq, limits.maxCatchUpEvents);
        let bytes = 0;
        const parts = [];
        for (const row of rows)
        {
            bytes += row.data.length;
            if (bytes > limits.maxCatchUpBytes)
                return null;
            parts.push (`{"event":${JSON.stringify (row.event)},"data":${row.data}}`);
        }
        return `[${parts.join (',')}]`;
    };

    const restoreTransaction = db.transaction ((projectId, snapshot, user) =>
    {
        const userId = user.id;
        const entry = entryAt (projectId, seqOf (projectId));
        const texts = textsOf (entry);
        const document = documentOf (snapshot, entry.document);
        const backup = snapshots.add ({
            project_id: projectId,
            created_by: userId,
            description: `Backup before restoring ${snapshot.description ? `"${snapshot.description}"` : `snapshot ${snapshot.created_at}`}`.slice (0, 1000),
            state: texts.state,
            revision: entry.revision,
        }, { backup: true });
        // The members are told who restored which snapshot, and where what they made since is kept.
        const data = {
            projectId, userId, username: user.username ?? '', restoredSnapshotId: snapshot.id, restoredDescription: snapshot.description ?? '',
            backupSnapshotId: backup.id, backupDescription: backup.description, state: document,
        };
        if (document.playlist !== undefined)
            data.playlist = document.playlist;
        // The restore is an edit like any other: the next seq, in the log, folded, relayed.
        const ordered = appendInTransaction (projectId, userId, null, 'projectState', data, { restoredRevision: snapshot.revision });
        if (ordered.refused)
            throw Object.assign (new Error (ordered.refused), { refused: true });
        return { backup, seq: ordered.seq, data };
    });

    return {
        limits,
        seqOf,

        /** Whether the owner's full push started the project's state (see firstState.js). */
        isStarted: (projectId) => first.isStarted (projectId, seqOf (projectId)),

        /** What a member joining the project's room is told: { seq, started } read together, so
            that the edits relayed after it are the ones after seq. */
        joinState (projectId)
        {
            const seq = seqOf (projectId);
            return { seq, started: first.isStarted (projectId, seq) };
        },

        /** Orders one edit: { seq, text }, text being what is kept of it with its seq (see
            editShapes.js). An edit whose editId this user sent before is not ordered again: { seq:
            its first seq, duplicate: true }. A full push (fullPush) names the revision it is based
            on (fullPushBase); one that misses an edit another connection (connectionId) sent, or a
            restore, or names none once the project has an edit, is not ordered: { stale: true,
            revision }. An edit the clients refuse, that no member applies, or that would make the
            state pass one of its bounds is not ordered: { refused: why }. The write lock is taken
            first (an immediate transaction), so that servers sharing the database order their
            edits one at a time. */
        append (projectId, userId, editId, event, data, options)
        {
            const ordered = ordering (projectId, () => appendTransaction.immediate (projectId, userId, editId, event, data, options));
            if (ordered.seq !== undefined && ! ordered.duplicate)
                checkpointIfDue (projectId);
            return ordered;
        },

        /**
         * Orders several edits in one transaction (one write to the disk for all), each as append
         * does: resolves with one result per edit, { error } for one that failed alone. When the
         * transaction as a whole fails, every edit of it fails and no state it folded is kept.
         */
        appendMany (edits)
        {
            const results = [];
            const projects = new Set (edits.map ((e) => e.projectId));
            try
            {
                db.transaction (() =>
                {
                    for (const { projectId, userId, editId, event, data, options } of edits)
                    {
                        try
                        {
                            results.push (appendTransaction (projectId, userId, editId, event, data, options));
                        }
                        catch (error)
                        {
                            cache.delete (projectId);
                            results.push ({ error: error.message });
                        }
                    }
                }).immediate ();
            }
            catch (error)
            {
                for (const projectId of projects)
                    cache.delete (projectId);
                return edits.map (() => ({ error: error.message }));
            }
            for (const projectId of projects)
                checkpointIfDue (projectId);
            return results;
        },

        /** { revision, state }: the merged state up to the last edit (a copy, to send or keep). */
        state (projectId)
        {
            const entry = readEntry (projectId);
            return { revision: entry.revision, state: JSON.parse (textsOf (entry).state) };
        },

        /**
         * The payload of the "projectState" reply to requestProjectState, as JSON text: the events
         * after afterSeq when the log holds them within the catch-up bounds (unless full), else the
         * state (with its playlist for older readers); without afterSeq (older clients) the
         * revision and the playlist only.
         */
        stateReplyText (projectId, { afterSeq = null, full = false } = {})
        {
            if (afterSeq !== null && ! full)
            {
                const events = eventsTextAfter (projectId, afterSeq);
                if (events !== null)
                    return `{"projectId":${JSON.stringify (projectId)},"seq":${seqOf (projectId)},"events":${events}}`;
            }
            const entry = readEntry (projectId);
            const texts = textsOf (entry);
            let reply = `{"projectId":${JSON.stringify (projectId)},"seq":${entry.revision},"revision":${entry.revision}}`;
            if (afterSeq !== null || full)
                reply = withMember (reply, 'state', texts.state);
            if (texts.playlist !== undefined)
                reply = withMember (reply, 'playlist', texts.playlist);
            return reply;
        },

        /** Keeps a snapshot of the merged state (snapshotStore.add's row; its refusals throw). */
        snapshot (projectId, userId, description)
        {
            const entry = readEntry (projectId);
            const { state } = textsOf (entry);
            return snapshots.add ({ project_id: projectId, created_by: userId, description, state, revision: entry.revision });
        },

        /**
         * Restores a snapshot as the next edit: { notFound } without it, { refused } when its
         * document is larger than a state may be, else { backup, seq, text } with the text of the
         * "projectState" event for the room. user is { id, username }: the restorer.
         */
        restore (projectId, snapshotId, user)
        {
            const snapshot = snapshots.find (projectId, snapshotId);
            if (! snapshot)
                return { notFound: true };
            try
            {
                const { backup, seq, data } = ordering (projectId, () => restoreTransaction.immediate (projectId, snapshot, user));
                checkpointIfDue (projectId);
                data.revision = seq;
                return { backup, seq, text: JSON.stringify (data) };
            }
            catch (error)
            {
                if (error.refused)
                    return { refused: error.message };
                throw error;
            }
        },

        /** Writes back every state that changed since its last checkpoint (at shut-down). */
        checkpointAll ()
        {
            for (const projectId of cache.keys ())
                checkpoint (projectId);
        },

        /** Drops from memory the states of projects not in `open` that went unused for idleStateMs
            (each written back first); resolves nothing. */
        dropIdle (open)
        {
            const before = now () - limits.idleStateMs;
            for (const [projectId, entry] of cache)
            {
                if (open.has (projectId) || entry.usedAt > before)
                    continue;
                checkpoint (projectId);
                cache.delete (projectId);
            }
        },

        /** The projects whose state is in memory. */
        cachedProjects: () => [...cache.keys ()],
    };
}

/** Whether the state folds edits of this kind (else only their text is needed to order them). */
const foldsEvent = (event) => Object.hasOwn (folders, event);

module.exports = { projectSync, defaults, foldsEvent, invalidEdit };
