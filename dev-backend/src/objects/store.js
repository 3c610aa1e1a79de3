'use strict';

const crypto = require ('node:crypto');
const fs = require ('node:fs');
const path = require ('node:path');

// Keys are made by the server only; anything else in a request path is refused before it
// could name a file.
const keyPattern = /^audio\/[0-9a-f-]{36}\/[0-9a-f]{64}\.wav$/;

function isValidKey (key)
{
    return typeof key === 'string' && keyPattern.test (key);
}

/**
 * The object store for clip audio: files under <dataDir>/objects, reached only
 * through pre-signed https addresses. An address carries its expiry (seconds
 * since 1970) and an HMAC-SHA256 over the method, the key and the expiry, keyed
 * with a secret that never leaves the server.
 */
function objectStore ({ dataDir, secret, ttlSeconds, publicUrl })
{
    const root = path.join (dataDir, 'objects');
    const key = secret ? Buffer.from (secret, 'utf8') : crypto.randomBytes (32);

    const signature = (method, objectKey, expires) =>
        crypto.createHmac ('sha256', key).update (`${method}\n${objectKey}\n${expires}`).digest ('hex');

    const fileOf = (objectKey) =>
    {
        if (! isValidKey (objectKey))
            throw new Error ('invalid object key');
        return path.join (root, ...objectKey.split ('/'));
    };

    return {
        isValidKey,

        /** An absolute https address for one method on one key, valid for ttl seconds. */
        presign (method, objectKey, ttl = ttlSeconds)
        {
            const expires = Math.floor (Date.now () / 1000) + ttl;
            const sig = signature (method, objectKey, expires);
            return `${publicUrl ()}/objects/${objectKey}?expires=${expires}&signature=${sig}`;
        },

        /** null when the address is good, else the reason (for the 403 body). */
        check (method, objectKey, query)
        {
            const expiresText = query.get ('expires') ?? '';
            const given = query.get ('signature') ?? '';
            if (! /^\d{1,12}$/.test (expiresText) || ! /^[0-9a-f]{64}$/.test (given))
                return 'Missing or malformed signature';
            const expected = signature (method, objectKey, expiresText);
            if (! crypto.timingSafeEqual (Buffer.from (expected, 'hex'), Buffer.from (given, 'hex')))
                return 'The request signature does not match';
            if (Number (expiresText) < Date.now () / 1000)
                return 'Request has expired';
            return null;
        },

        /** SHA-256 of a stored object's bytes, as 64 lower-case hex digits. */
        sha256Of (objectKey)
        {
            return new Promise ((resolve, reject) =>
            {
                const digest = crypto.createHash ('sha256');
                fs.createReadStream (fileOf (objectKey))
                    .on ('data', (chunk) => digest.update (chunk))
                    .on ('error', reject)
                    .on ('end', () => resolve (digest.digest ('hex')));
            });
        },

        exists: (objectKey) => isValidKey (objectKey) && fs.existsSync (fileOf (objectKey)),
        fileOf,

        /**
         * Streams a request body into the object, replacing it only once complete and, when
         * expectedSha256 is given, only when the bytes hash to it (else nothing is stored and
         * the promise fails with badDigest).
         */
        write (objectKey, stream, limit, expectedSha256 = null)
        {
            const file = fileOf (objectKey);
            fs.mkdirSync (path.dirname (file), { recursive: true });
            const temp = `${file}.${crypto.randomUUID ()}.part`;

            return new Promise ((resolve, reject) =>
            {
                let size = 0;
                let failed = false;
                const digest = crypto.createHash ('sha256');
                const out = fs.createWriteStream (temp);
                const fail = (error) =>
                {
                    if (failed)
                        return;
                    failed = true;
                    stream.unpipe (out);
                    out.destroy ();
                    fs.rm (temp, { force: true }, () => reject (error));
                };
                stream.on ('data', (chunk) =>
                {
                    size += chunk.length;
                    digest.update (chunk);
                    if (size > limit)
                        fail (Object.assign (new Error ('Object too large'), { tooLarge: true }));
                });
                stream.on ('error', fail);
                stream.on ('aborted', () => fail (new Error ('Upload aborted')));
                out.on ('error', fail);
                out.on ('finish', () =>
                {
                    if (failed)
                        return;
                    if (expectedSha256 !== null && digest.digest ('hex') !== expectedSha256)
                        return fail (Object.assign (new Error ('The bytes do not hash to the object\'s name'), { badDigest: true }));
                    fs.rename (temp, file, (error) => (error ? fail (error) : resolve (size)));
                });
                stream.pipe (out);
            });
        },
    };
}

module.exports = { objectStore, isValidKey };
