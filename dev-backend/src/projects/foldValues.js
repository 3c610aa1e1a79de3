'use strict';

/**
 * What every part of the fold reads values with: the types and bounds the clients read them with.
 */

const { projectState: bounds } = require ('../limits');

const idLength = 64;
const nameLength = 256;

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

function isNumber (value)
{
    return typeof value === 'number' && Number.isFinite (value);
}

/** A value as text, cut to limit: what a client makes of it with toString (). */
function text (value, limit = nameLength)
{
    return typeof value === 'string' ? value.slice (0, limit) : (value === undefined || value === null ? '' : String (value).slice (0, limit));
}

/** An id as the clients take one (1 to 64 letters, digits, '-' or '_'), else ''. */
function idOf (value)
{
    return typeof value === 'string' && value.length > 0 && value.length <= idLength && /^[0-9A-Za-z_-]+$/.test (value) ? value : '';
}

/** Whether a character is one a name may not hold: a control character, U+FFFD or half of a
    surrogate pair (which a client reads as U+FFFD). */
function isRefusedCharacter (c)
{
    const code = c.codePointAt (0);
    return code < 0x20 || (code >= 0x7f && code < 0xa0) || code === 0xfffd || (code >= 0xd800 && code <= 0xdfff);
}

/** A name as the clients read one: every character a name may not hold becomes a space, and it is
    cut at 256 characters (not UTF-16 units: a name of 200 emoji is kept whole). */
const refusedInName = /[\u0000-\u001f\u007f-\u009f\ufffd]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/u;

function name (value)
{
    // Most names are kept as they are: no longer than 256 units, nothing to repair.
    if (typeof value === 'string' && value.length <= nameLength && ! refusedInName.test (value))
        return value;
    // 256 characters take at most 512 units: what is past them is never kept.
    const characters = [...text (value, 2 * nameLength)];
    return characters.slice (0, nameLength).map ((c) => (isRefusedCharacter (c) ? ' ' : c)).join ('');
}

function clamp (value, low, high)
{
    return Math.min (high, Math.max (low, value));
}

function intOr (value, fallback)
{
    return Number.isInteger (value) ? value : fallback;
}

function numberOr (value, fallback)
{
    return isNumber (value) ? value : fallback;
}

/** A whole number as the clients read one into an int: a fraction is cut, the rest is bounded. */
function wholeOr (value, fallback, low = -2147483648, high = 2147483647)
{
    return isNumber (value) ? clamp (Math.trunc (value), low, high) : fallback;
}

/** A value as the client's JsonReader reads it into a whole number within low..high (an int by
    default): a number cut to its whole part, a flag 1 or 0, anything else (null, missing) 0. */
function readWhole (value, low = -2147483648, high = 2147483647)
{
    const whole = typeof value === 'boolean' ? Number (value) : (isNumber (value) ? Math.trunc (value) : 0);
    // Never -0: a number no member writes.
    return clamp (whole, low, high) + 0;
}

/** An edit a fold does not take because the state would pass one of its bounds: the sender is told why. */
function refuse (message)
{
    return { refused: message };
}

/** The members of an object that the clients read, each through its reader: { member: read }. */
function pick (object, readers)
{
    const picked = {};
    for (const [member, read] of Object.entries (readers))
    {
        if (! Object.hasOwn (object, member))
            continue;
        const value = read (object[member]);
        if (value !== undefined)
            picked[member] = value;
    }
    return picked;
}

// Readers for pick: a value of that kind, or undefined (left out).
const readers = {
    text: (value) => (typeof value === 'string' ? value.slice (0, bounds.textLength) : undefined),
    name: (value) => (typeof value === 'string' ? name (value) : undefined),
    id: (value) => (idOf (value) || undefined),
    number: (value) => (isNumber (value) ? value : undefined),
    whole: (value) => (isNumber (value) ? wholeOr (value, 0) : undefined),
    // A place in ticks, as the clients read one into a whole number: a fraction is cut.
    tick: (value) => (isNumber (value) ? Math.trunc (value) : undefined),
    flag: (value) => (typeof value === 'boolean' ? value : undefined),
};

/** Made for an object an older peer added without an id: the same on every server that folds the edit. */
function madeId (data, n)
{
    return `m${Number.isInteger (data.seq) ? data.seq : 0}n${n}`;
}

module.exports = { bounds, idLength, isObject, isNumber, text, name, idOf, clamp, intOr, numberOr, readWhole, refuse, pick, readers, madeId };
