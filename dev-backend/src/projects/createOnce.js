'use strict';

const { HttpError } = require ('../http/errors');

/** The longest request id taken, and how many and how long each user's are remembered. */
const maxRequestIdLength = 128;
const rememberedPerUser = 64;
const rememberedForMs = 24 * 60 * 60 * 1000;

/**
 * Makes the creation of a project idempotent per user: a client that did not hear the answer to
 * its creation sends it again with the same request id and gets the project made the first time,
 * not a second one. Each user's last ids are kept for a day, in the process.
 */
function createProjectOnce ()
{
    const byUser = new Map ();

    return (userId, requestId, create) =>
    {
        if (requestId === undefined || requestId === null || requestId === '')
            return create ();
        if (typeof requestId !== 'string' || requestId.length > maxRequestIdLength)
            throw new HttpError (400, `requestId must be a string of at most ${maxRequestIdLength} characters`);

        const now = Date.now ();
        let seen = byUser.get (userId);
        if (! seen)
        {
            seen = new Map ();
            byUser.set (userId, seen);
        }
        for (const [id, entry] of seen)
            if (now - entry.at > rememberedForMs)
                seen.delete (id);

        const earlier = seen.get (requestId);
        if (earlier)
            return earlier.project;

        const project = create ();
        seen.set (requestId, { project, at: now });
        // A Map keeps its insertion order: the oldest id goes first.
        if (seen.size > rememberedPerUser)
            seen.delete (seen.keys ().next ().value);
        return project;
    };
}

module.exports = { createProjectOnce, maxRequestIdLength };
