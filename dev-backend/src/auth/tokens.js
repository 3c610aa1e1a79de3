'use strict';

const crypto = require ('node:crypto');

const tokenBytes = 32;
const tokenPattern = /^[0-9a-f]{64}$/;

function newToken()
{
    return crypto.randomBytes (tokenBytes).toString ('hex');
}

function hashToken (token)
{
    return crypto.createHash ('sha256').update (token, 'utf8').digest ('hex');
}

/** The token of an "Authorization: Bearer <token>" header, or null. */
function bearerToken (req)
{
    const header = req.headers.authorization;
    if (typeof header !== 'string')
        return null;
    const found = /^Bearer +(\S+) *$/i.exec (header);
    if (! found || ! tokenPattern.test (found[1]))
        return null;
    return found[1];
}

module.exports = { newToken, hashToken, bearerToken };
