'use strict';

const fs = require ('node:fs');

const maxObjectBytes = 1024 * 1024 * 1024;

function xmlEscape (text)
{
    return String (text).replace (/[<>&'"]/g, (c) => `&#${c.charCodeAt (0)};`);
}

/** The storage service's own error form: an XML body, as S3 answers. */
function sendXmlError (res, status, code, message)
{
    const body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${xmlEscape (message)}</Message></Error>\n`;
    res.writeHead (status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength (body) });
    res.end (body);
}

/**
 * PUT and GET on pre-signed addresses: no bearer token, the signature in the
 * query string is the credential. PUT needs "Content-Type: audio/wav".
 */
/**
 * Streams a stored object. Headers go out with the first bytes read, so that a
 * file that cannot be read still gets an XML error; an error after that ends the
 * response early (the client sees fewer bytes than Content-Length).
 */
function sendObject (res, file, log)
{
    let size;
    try
    {
        size = fs.statSync (file).size;
    }
    catch (error)
    {
        if (error.code === 'ENOENT')
            return sendXmlError (res, 404, 'NoSuchKey', 'The specified key does not exist.');
        throw error;
    }

    const stream = fs.createReadStream (file);
    let started = false;
    const start = () =>
    {
        if (started)
            return;
        started = true;
        res.writeHead (200, { 'Content-Type': 'audio/wav', 'Content-Length': size });
    };
    stream.on ('data', (chunk) =>
    {
        start ();
        if (! res.write (chunk))
        {
            stream.pause ();
            res.once ('drain', () => stream.resume ());
        }
    });
    stream.on ('end', () =>
    {
        start ();
        res.end ();
    });
    stream.on ('error', (error) =>
    {
        log (`object read failed: ${error.code || error.message}`);
        if (! started && ! res.headersSent)
            sendXmlError (res, 500, 'InternalError', 'The object could not be read.');
        else
            res.destroy ();
    });
    res.on ('close', () => stream.destroy ());
}

function register (router, { objects, audio, log })
{
    const keyOf = (params) => `audio/${params.projectId}/${params.file}`;

    router.put ('/objects/audio/:projectId/:file', async ({ req, res, params, query }) =>
    {
        const key = keyOf (params);
        if (! objects.isValidKey (key))
            return sendXmlError (res, 400, 'InvalidArgument', 'Invalid object key');
        const refused = objects.check ('PUT', key, query);
        if (refused)
            return sendXmlError (res, 403, 'AccessDenied', refused);
        const contentType = (req.headers['content-type'] || '').split (';')[0].trim ().toLowerCase ();
        if (contentType !== 'audio/wav')
            return sendXmlError (res, 403, 'SignatureDoesNotMatch', 'Content-Type must be audio/wav');
        // A registered object is named by the hash of its bytes: it may not change.
        if (audio.isRegisteredKey (key))
        {
            res.setHeader ('Connection', 'close');
            return sendXmlError (res, 409, 'ObjectAlreadyRegistered', 'The object is registered and cannot be replaced.');
        }

        // An object is named by the SHA-256 of its bytes: bytes that hash to another name are
        // not stored, so a name always serves the audio it was made from.
        const expectedSha256 = params.file.slice (0, -'.wav'.length);
        try
        {
            const size = await objects.write (key, req, maxObjectBytes, expectedSha256);
            res.writeHead (200, { 'Content-Length': 0, ETag: `"${size}"` });
            res.end ();
        }
        catch (error)
        {
            if (! res.headersSent)
            {
                const code = error.tooLarge ? 'EntityTooLarge' : error.badDigest ? 'BadDigest' : 'IncompleteBody';
                sendXmlError (res, error.tooLarge ? 413 : 400, code, error.message);
            }
            req.resume ();
        }
    }, { public: true, body: 'none' });

    router.get ('/objects/audio/:projectId/:file', ({ res, params, query }) =>
    {
        const key = keyOf (params);
        if (! objects.isValidKey (key))
            return sendXmlError (res, 400, 'InvalidArgument', 'Invalid object key');
        const refused = objects.check ('GET', key, query);
        if (refused)
            return sendXmlError (res, 403, 'AccessDenied', refused);
        if (! objects.exists (key))
            return sendXmlError (res, 404, 'NoSuchKey', 'The specified key does not exist.');

        sendObject (res, objects.fileOf (key), log);
    }, { public: true });
}

module.exports = { register, maxObjectBytes };
