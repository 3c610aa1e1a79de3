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
function register (router, { objects })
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

        try
        {
            const size = await objects.write (key, req, maxObjectBytes);
            res.writeHead (200, { 'Content-Length': 0, ETag: `"${size}"` });
            res.end ();
        }
        catch (error)
        {
            if (! res.headersSent)
                sendXmlError (res, error.tooLarge ? 413 : 400, error.tooLarge ? 'EntityTooLarge' : 'IncompleteBody', error.message);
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

        const file = objects.fileOf (key);
        const { size } = fs.statSync (file);
        res.writeHead (200, { 'Content-Type': 'audio/wav', 'Content-Length': size });
        fs.createReadStream (file).pipe (res);
    }, { public: true });
}

module.exports = { register, maxObjectBytes };
