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

// Letters of other scripts that look like Latin ones (after NFKC, which already folds fullwidth and
// mathematical forms): Cyrillic, Greek and a few Latin variants, each to the letter it passes for.
const lookalikes = new Map (Object.entries ({
    А: 'A', В: 'B', Е: 'E', К: 'K', М: 'M', Н: 'H', О: 'O', Р: 'P', С: 'C', Т: 'T', Х: 'X', Ѕ: 'S', І: 'I', Ј: 'J', Ү: 'Y', Ԛ: 'Q', Ԝ: 'W', Ӏ: 'l',
    а: 'a', е: 'e', о: 'o', р: 'p', с: 'c', у: 'y', х: 'x', ѕ: 's', і: 'i', ј: 'j', һ: 'h', ԁ: 'd', ԛ: 'q', ԝ: 'w', ӏ: 'l', ү: 'y', ё: 'ë', ї: 'ï',
    Α: 'A', Β: 'B', Ε: 'E', Ζ: 'Z', Η: 'H', Ι: 'I', Κ: 'K', Μ: 'M', Ν: 'N', Ο: 'O', Ρ: 'P', Τ: 'T', Υ: 'Y', Χ: 'X',
    α: 'a', ι: 'i', κ: 'k', ν: 'v', ο: 'o', ρ: 'p', υ: 'u', χ: 'x',
    ı: 'i', ɑ: 'a', ɡ: 'g', ɩ: 'i', ʏ: 'y',
}));

/**
 * What a user name looks like: NFKC, lookalike letters of other scripts as the
 * Latin ones they pass for, lower case. Two names with one key read alike, so
 * only one of them is registered.
 */
function usernameKey (name)
{
    const folded = [...name.normalize ('NFKC')].map ((c) => lookalikes.get (c) ?? c).join ('');
    return folded.toLowerCase ().normalize ('NFKC');
}

/** 400 for a password that is not well-formed Unicode (a lone surrogate would be hashed as U+FFFD). */
function requireWellFormedPassword (password)
{
    if (! password.isWellFormed ())
        throw new HttpError (400, 'password must be well-formed Unicode');
    return password;
}

module.exports = { normaliseUsername, requireWellFormedPassword, usernameKey, maxUsernameLength };
