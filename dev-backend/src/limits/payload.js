'use strict';

/**
 * Limits on decoded JSON-like payloads (REST bodies, socket.io arguments, event
 * socket frames) before anything relays, stores or serialises them. The walk is
 * iterative, so a payload nested 100 000 levels deep is measured without a deep
 * JavaScript stack; it stops as soon as a limit is passed.
 */

const { maxPayloadDepth: maxDepth } = require ('./index');

function isBinary (value)
{
    return Buffer.isBuffer (value) || ArrayBuffer.isView (value) || value instanceof ArrayBuffer;
}

/**
 * { depth, bytes, tooDeep, tooLarge } of a value; bytes approximates its JSON
 * text. With limits given, the walk ends at the first one exceeded.
 */
function measure (value, { depthLimit = maxDepth, byteLimit = Infinity } = {})
{
    let bytes = 0;
    let deepest = 0;
    const stack = [[value, 1]];
    while (stack.length > 0)
    {
        const [item, depth] = stack.pop ();
        if (item === null || typeof item !== 'object')
        {
            if (typeof item === 'string')
                bytes += Buffer.byteLength (item) + 2;
            else
                bytes += String (item).length;
        }
        else if (isBinary (item))
            bytes += item.byteLength;
        else
        {
            if (depth > deepest)
                deepest = depth;
            if (depth > depthLimit)
                return { depth, bytes, tooDeep: true, tooLarge: false };
            bytes += 2;
            if (Array.isArray (item))
            {
                for (let i = 0; i < item.length; ++i)
                    stack.push ([item[i], depth + 1]);
                bytes += item.length;
            }
            else
            {
                for (const key of Object.keys (item))
                {
                    bytes += Buffer.byteLength (key) + 4;
                    stack.push ([item[key], depth + 1]);
                }
            }
        }
        if (bytes > byteLimit)
            return { depth: deepest, bytes, tooDeep: false, tooLarge: true };
    }
    return { depth: deepest, bytes, tooDeep: false, tooLarge: false };
}

// Outgoing sizes are logged exactly up to here; walking a large relay once per recipient would cost more than the relay.
const loggedSizeLimit = 64 * 1024;

/**
 * Why a text of a decoded value (a key or a string) would not read back as it was sent, or '': a
 * lone surrogate ('malformed': SQLite would keep bytes that read back as three U+FFFD) or a NUL
 * ('nul': SQLite's text functions end a text there, so a name comes back cut). Iterative, as
 * measure is.
 */
function storedTextProblem (value)
{
    const check = (text) => (! text.isWellFormed () ? 'malformed' : (text.includes ('\0') ? 'nul' : ''));
    const stack = [value];
    while (stack.length > 0)
    {
        const item = stack.pop ();
        if (typeof item === 'string')
        {
            const problem = check (item);
            if (problem)
                return problem;
        }
        else if (item !== null && typeof item === 'object' && ! isBinary (item))
        {
            for (const key of Object.keys (item))
            {
                const problem = check (key);
                if (problem)
                    return problem;
                stack.push (item[key]);
            }
        }
    }
    return '';
}

/** The approximate JSON size of an outgoing payload for a log line: "1234B", or ">65536B". */
function loggedSize (value)
{
    const found = measure (value, { depthLimit: Infinity, byteLimit: loggedSizeLimit });
    return found.tooLarge ? `>${loggedSizeLimit}B` : `${found.bytes}B`;
}

/** null when the value is within the limits, else why not (for a log line or a reply). */
function payloadProblem (value, { depthLimit = maxDepth, byteLimit = Infinity } = {})
{
    const found = measure (value, { depthLimit, byteLimit });
    if (found.tooDeep)
        return `nested deeper than ${depthLimit} levels`;
    if (found.tooLarge)
        return `larger than ${byteLimit} bytes`;
    return null;
}

/**
 * The nesting depth of JSON text, counted without parsing it, stopping once it
 * passes `limit`: guards values stored before these limits existed.
 */
function jsonTextDepth (text, limit = maxDepth)
{
    let depth = 0;
    let deepest = 0;
    let inString = false;
    for (let i = 0; i < text.length; ++i)
    {
        const c = text.charCodeAt (i);
        if (inString)
        {
            if (c === 0x5c)             // backslash: skip the escaped character
                ++i;
            else if (c === 0x22)
                inString = false;
        }
        else if (c === 0x22)
            inString = true;
        else if (c === 0x5b || c === 0x7b)
        {
            if (++depth > deepest && (deepest = depth) > limit)
                return deepest;
        }
        else if (c === 0x5d || c === 0x7d)
            --depth;
    }
    return deepest;
}

module.exports = { maxDepth, measure, payloadProblem, jsonTextDepth, loggedSize, storedTextProblem };
