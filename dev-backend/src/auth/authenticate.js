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

module.exports = { makeAuthenticate };
