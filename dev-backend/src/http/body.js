'use strict';

const { HttpError } = require ('./errors');
const { payloadProblem, maxDepth, storedTextProblem } = require ('../limits/payload');

const MiB = 1024 * 1024;
const defaultJsonLimit = 1 * MiB;
const utf8 = new TextDecoder ('utf-8', { fatal: true, ignoreBOM: true });
// Bodies of a few short fields (ids, a role, a comment): nothing needs more.
const smallJsonLimit = 64 * 1024;

function tooLarge()
{
    // The rest of the body is not read, so the connection cannot be reused.
    return new HttpError (413, 'Request body too large', { Connection: 'close' });
}

/** Collects the raw body, refusing more than `limit` bytes before buffering it all. */
function readRawBody (req, limit)
{
    const declared = Number (req.headers['content-length']);
    if (Number.isFinite (declared) && declared > limit)
        return Promise.reject (tooLarge());

    return new Promise ((resolve, reject) =>
    {
        const chunks = [];
        let size = 0;
        let settled = false;

        const finish = (error, value) =>
        {
            if (settled)
                return;
            settled = true;
            req.off ('data', onData);
            error ? reject (error) : resolve (value);
        };

        const onData = (chunk) =>
        {
            size += chunk.length;
            if (size > limit)
            {
                req.pause();
                finish (tooLarge());
                return;
            }
            chunks.push (chunk);
        };

        req.on ('data', onData);
        req.on ('end', () => finish (null, Buffer.concat (chunks, size)));
        req.on ('error', (error) => finish (error));
        req.on ('aborted', () => finish (new HttpError (400, 'Request aborted')));
    });
}

/**
 * Reads a JSON object body. An empty body counts as {}: the client sends no body
 * at all for some POSTs (restore, reject) and "{}" for others.
 */
async function readJsonBody (req, limit = defaultJsonLimit)
{
    const raw = await readRawBody (req, limit);
    let text;
    try
    {
        // Bytes that are not UTF-8 would be kept as U+FFFD: something other than what was sent.
        text = utf8.decode (raw);
    }
    catch
    {
        throw new HttpError (400, 'Request body is not valid UTF-8');
    }

    if (text.trim() === '')
        return {};

    let value;
    try
    {
        value = JSON.parse (text);
    }
    catch
    {
        throw new HttpError (400, 'Malformed JSON body');
    }

    if (value === null || typeof value !== 'object' || Array.isArray (value))
        throw new HttpError (400, 'Request body must be a JSON object');
    // The size is bounded by the limit already; the depth is not.
    if (payloadProblem (value, { depthLimit: maxDepth }))
        throw new HttpError (400, `Request body is nested deeper than ${maxDepth} levels`);
    // What is stored must read back as it was sent.
    const textProblem = storedTextProblem (value);
    if (textProblem === 'malformed')
        throw new HttpError (400, 'Request body holds text that is not well-formed Unicode (a lone surrogate)');
    if (textProblem === 'nul')
        throw new HttpError (400, 'Request body holds a NUL character');

    return value;
}

module.exports = { readJsonBody, readRawBody, defaultJsonLimit, smallJsonLimit, MiB };
