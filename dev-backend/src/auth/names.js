'use strict';

const { HttpError } = require ('../http/errors');

const maxUsernameLength = 64;    // code points, after NFC

// Control (Cc), format (Cf: bidi overrides, zero widths), unassigned surrogate
// halves (Cs) and the line and paragraph separators.
const refusedInName = /[\p{Cc}\p{Cf}\p{Cs}\u2028\u2029]/u;

/** The user name in NFC, trimmed; 400 when it is too long or holds control or format characters. */
function normaliseUsername (text)
{
    if (! text.isWellFormed ())
        throw new HttpError (400, 'username must be well-formed Unicode');
    const name = text.normalize ('NFC').trim ();
    if (refusedInName.test (name))
        throw new HttpError (400, 'username may not contain control or format characters');
    if ([...name].length > maxUsernameLength)
        throw new HttpError (400, `username may be at most ${maxUsernameLength} characters`);
    return name;
}

/** 400 for a password that is not well-formed Unicode (a lone surrogate would be hashed as U+FFFD). */
function requireWellFormedPassword (password)
{
    if (! password.isWellFormed ())
        throw new HttpError (400, 'password must be well-formed Unicode');
    return password;
}

module.exports = { normaliseUsername, requireWellFormedPassword, maxUsernameLength };
