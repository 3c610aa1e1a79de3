'use strict';

const { HttpError } = require ('./http/errors');
const { requireText } = require ('./http/validate');
const { smallJsonLimit } = require ('./http/body');
const { bearerToken } = require ('./auth/tokens');

const maxScriptedReplies = 20;
// The file the test fixture puts in the fresh data folder it starts a test-mode server on.
const testFixtureMarker = 'lumivard-test-fixture';
const namespaces = new Set (['/sync', '/ws', '/chat']);

/**
 * Scripted replies: the next requests of the scripting user with a method and
 * path get the given statuses and bodies instead of being handled, so that a
 * client's test can see a 201 where only 200 counts, or three failures in a
 * row. Only the caller's own requests: a request without a valid token is never
 * scripted. Kept in the database, so every server on it answers alike.
 */
function scriptedReplies (db, userOfToken)
{
    const insert = db.prepare ('INSERT INTO test_scripted_replies (method, path, user_id, status, body) VALUES (?, ?, ?, ?, ?)');
    const anyFor = db.prepare ('SELECT 1 FROM test_scripted_replies WHERE method = ? AND path = ? LIMIT 1');
    const first = db.prepare (`
        SELECT * FROM test_scripted_replies WHERE method = ? AND path = ? AND user_id = ?
        ORDER BY seq LIMIT 1`);
    const remove = db.prepare ('DELETE FROM test_scripted_replies WHERE seq = ?');
    const removeAll = db.prepare ('DELETE FROM test_scripted_replies WHERE method = ? AND path = ? AND user_id = ?');
    const take = db.transaction ((method, path, userId) =>
    {
        const row = first.get (method, path, userId);
        if (row)
            remove.run (row.seq);
        return row;
    });

    return {
        add: (method, path, userId, status, body) => insert.run (method, path, userId, status, JSON.stringify (body)),
        /** Drops the replies still scripted for the user's requests with a method and path; how many. */
        clear: (method, path, userId) => removeAll.run (method, path, userId).changes,
        /** The reply scripted for this request, taken (used once), or null. */
        intercept (req, url)
        {
            if (! anyFor.get (req.method, url.pathname))
                return null;
            const user = userOfToken (bearerToken (req));
            if (! user)
                return null;
            const row = take (req.method, url.pathname, user.id);
            return row ? { status: row.status, body: JSON.parse (row.body) } : null;
        },
    };
}

/** Test-only routes (LUMIVARD_TEST_MODE=1). */
function register (router, { scripts, sockets, sync, projects })
{
    // The project's last sequence number, so that a client's test knows when its members have
    // everything the server ordered.
    router.get ('/test/sync/seq/:id', ({ params, user }) =>
    {
        if (! projects.roleOf (params.id, user.id))
            throw new HttpError (404, 'Project not found');
        return { status: 200, body: { seq: sync.seqOf (params.id) } };
    });

    // Lets a client's test see its "/sync" connections ended by the server.
    router.post ('/test/sync/disconnect', ({ user }) =>
    {
        sockets.sync.disconnectUser (user.id);
        return { status: 200, body: { message: 'Disconnected' } };
    });

    // The same for any namespace: {"namespace": "/sync" | "/ws" | "/chat"}.
    router.post ('/test/sockets/disconnect', ({ body, user }) =>
    {
        const { namespace } = requireText (body, ['namespace']);
        if (! namespaces.has (namespace))
            throw new HttpError (400, 'namespace must be /sync, /ws or /chat');
        sockets.io.of (namespace).in (`user:${user.id}`).disconnectSockets (true);
        return { status: 200, body: { message: 'Disconnected' } };
    }, { bodyLimit: smallJsonLimit });

    /**
     * {"method", "path", "replies": [{"status", "body"?}]}: the caller's next requests with
     * that method and path (exact, as sent, without the query) get these replies in order.
     */
    router.post ('/test/replies', ({ body, user }) =>
    {
        const { method, path } = requireText (body, ['method', 'path']);
        const replies = body.replies;
        if (! Array.isArray (replies) || replies.length === 0 || replies.length > maxScriptedReplies)
            throw new HttpError (400, `replies must be a list of 1 to ${maxScriptedReplies} replies`);
        for (const reply of replies)
            if (reply === null || typeof reply !== 'object' || ! Number.isInteger (reply.status) || reply.status < 100 || reply.status > 599)
                throw new HttpError (400, 'every reply needs a status from 100 to 599');
        if (! path.startsWith ('/') || path.startsWith ('/test/'))
            throw new HttpError (400, 'path must be a path outside /test/');
        if (body.anyone !== undefined)
            throw new HttpError (400, 'replies are scripted for the caller\'s own requests only');
        for (const reply of replies)
            scripts.add (method.toUpperCase (), path, user.id, reply.status, reply.body ?? {});
        return { status: 201, body: { message: 'Scripted', count: replies.length } };
    }, { bodyLimit: smallJsonLimit });

    /** {"method", "path"}: the caller's replies still scripted for them are dropped. */
    router.post ('/test/replies/clear', ({ body, user }) =>
    {
        const { method, path } = requireText (body, ['method', 'path']);
        return { status: 200, body: { cleared: scripts.clear (method.toUpperCase (), path, user.id) } };
    }, { bodyLimit: smallJsonLimit });
}

module.exports = { register, scriptedReplies, testFixtureMarker };
