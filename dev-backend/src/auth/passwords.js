'use strict';

const crypto = require ('node:crypto');
const { promisify } = require ('node:util');

const scrypt = promisify (crypto.scrypt);

// Stored with the hash so that the cost can be raised later without
// invalidating existing accounts.
const params = { N: 16384, r: 8, p: 1 };
const keyLength = 64;
const saltLength = 16;

async function derive (password, salt, { N, r, p })
{
    return scrypt (password.normalize ('NFC'), salt, keyLength, { N, r, p, maxmem: 64 * 1024 * 1024 });
}

/** Returns "scrypt$N$r$p$salt$hash" with salt and hash in base64. */
async function hashPassword (password)
{
    const salt = crypto.randomBytes (saltLength);
    const hash = await derive (password, salt, params);
    return ['scrypt', params.N, params.r, params.p, salt.toString ('base64'), hash.toString ('base64')].join ('$');
}

async function verifyPassword (password, stored)
{
    const parts = String (stored).split ('$');
    if (parts.length !== 6 || parts[0] !== 'scrypt')
        return false;

    const [N, r, p] = parts.slice (1, 4).map (Number);
    const salt = Buffer.from (parts[4], 'base64');
    const expected = Buffer.from (parts[5], 'base64');
    if (! [N, r, p].every (Number.isSafeInteger) || expected.length !== keyLength)
        return false;

    const actual = await derive (password, salt, { N, r, p });
    return crypto.timingSafeEqual (actual, expected);
}

module.exports = { hashPassword, verifyPassword };
