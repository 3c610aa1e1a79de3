'use strict';

const { HttpError } = require ('../http/errors');
const { bearerToken, hashToken } = require ('./tokens');

/**
 * Builds authenticate(req): the signed-in user { id, username, email, ... } of the
 * request's bearer token, or a 401 HttpError.
 */
function makeAuthenticate (users)
{
    return function authenticate (req)
    {
        const token = bearerToken (req);
        const user = token && users.findBySessionHash (hashToken (token));
        if (! user)
            throw new HttpError (401, 'Unauthorized');
        return user;
    };
}

const tokenPattern = /^[0-9a-f]{64}$/;

/** Builds userOfToken(token): the signed-in user of a token, or null. */
function makeUserOfToken (users)
{
    return (token) =>
        (typeof token === 'string' && tokenPattern.test (token) ? users.findBySessionHash (hashToken (token)) : null) ?? null;
}

module.exports = { makeAuthenticate, makeUserOfToken };
