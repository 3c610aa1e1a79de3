'use strict';

const { HttpError } = require ('../http/errors');
const { wavFormatOfFile } = require ('./wav');

const hashPattern = /^[0-9a-f]{64}$/;
const editorRoles = new Set (['owner', 'editor']);

function requireHash (value)
{
    if (typeof value !== 'string' || ! hashPattern.test (value))
        throw new HttpError (400, 'audioHash must be 64 lower-case hexadecimal digits');
    return value;
}

function requireInt (body, name, min, max)
{
    const value = body[name];
    if (! Number.isInteger (value) || value < min || value > max)
        throw new HttpError (400, `${name} must be an integer from ${min} to ${max}`);
    return value;
}

function textOr (value, fallback = '')
{
    return typeof value === 'string' ? value : fallback;
}

/**
 * A project's clip audio, named by its content hash: an upload address for the
 * object store, the registration once the object is there, and a download address.
 * Uploads need the right to edit; any member may download.
 */
function register (router, { audio, objects, requireMember })
{

    const objectKey = (projectId, hash) => `audio/${projectId}/${hash}.wav`;

    const requireEditor = (projectId, user) =>
    {
        const access = requireMember (projectId, user);
        if (! editorRoles.has (access.role))
            throw new HttpError (403, 'Your role may not add audio to this project');
        return access;
    };

    router.post ('/project/:id/audio/upload-url', ({ params, body, user }) =>
    {
        requireEditor (params.id, user);
        const hash = requireHash (body.audioHash);
        if (body.extension !== undefined && body.extension !== 'wav')
            throw new HttpError (400, 'Only wav audio is stored');

        if (audio.find (params.id, hash))
            return { status: 200, body: { exists: true, audioHash: hash } };

        const key = objectKey (params.id, hash);
        if (! objects.isValidKey (key))
            throw new HttpError (400, 'Invalid project id');
        return {
            status: 200,
            body: { exists: false, uploadUrl: objects.presign ('PUT', key), dezodiKey: key, audioHash: hash },
        };
    });

    /**
     * 409 unless the stored object is the WAV the registration describes: its size, channels,
     * sample rate and length, and its bytes hash to the registered hash. (Uploads are checked
     * as they arrive; this also covers an object stored before they were.)
     */
    const requireDescribedWav = async (key, row) =>
    {
        if (await objects.sha256Of (key) !== row.audio_hash)
            throw new HttpError (409, 'The uploaded object does not hash to the registered audioHash');
        const { size, format } = await wavFormatOfFile (objects.fileOf (key));
        const durationMs = format ? Math.floor ((format.frames * 1000) / format.sampleRate) : -1;
        if (! format || size !== row.file_size || format.channels !== row.channels || format.sampleRate !== row.sample_rate
            || Math.abs (durationMs - row.duration_ms) > 1)
            throw new HttpError (409, 'The uploaded object is not the WAV file this registration describes');
    };

    router.post ('/project/:id/audio/register', async ({ params, body, user }) =>
    {
        requireEditor (params.id, user);
        const hash = requireHash (body.audioHash);
        const key = objectKey (params.id, hash);
        if (body.dezodiKey !== key)
            throw new HttpError (400, 'dezodiKey does not belong to this audio');
        const row = {
            project_id: params.id,
            audio_hash: hash,
            object_key: key,
            original_filename: textOr (body.originalFilename).slice (0, 255),
            file_size: requireInt (body, 'fileSize', 1, 2 ** 31 - 1),
            duration_ms: requireInt (body, 'durationMs', 0, 2 ** 31 - 1),
            sample_rate: requireInt (body, 'sampleRate', 1, 2 ** 31 - 1),
            channels: requireInt (body, 'channels', 1, 1024),
            uploaded_by: user.id,
            created_at: new Date ().toISOString (),
        };
        if (! objects.exists (key))
            throw new HttpError (409, 'The audio object has not been uploaded');
        if (! audio.find (params.id, hash))
            await requireDescribedWav (key, row);
        audio.add (row);
        return { status: 201, body: { message: 'Audio registered', audioHash: hash } };
    });

    router.get ('/project/:id/audio/:hash/download-url', ({ params, user }) =>
    {
        requireMember (params.id, user);
        const hash = requireHash (params.hash);
        const row = audio.find (params.id, hash);
        if (! row)
            throw new HttpError (404, 'No audio with this hash in the project');
        return {
            status: 200,
            body: { downloadUrl: objects.presign ('GET', row.object_key), originalFilename: row.original_filename, audioHash: hash },
        };
    });
}

module.exports = { register };
