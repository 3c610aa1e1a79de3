'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText, optionalText } = require ('../http/validate');
const { payloadProblem, jsonTextDepth, maxDepth } = require ('../limits/payload');

const defaultLimit = 50;
const maxLimit = 500;
// An entry's metadata is a small note (what changed, ids, counts); 500 entries of
// it make one page of the feed.
const maxMetadataBytes = 16 * 1024;
const maxMetadataDepth = 16;

/** Stored metadata as JSON; an entry stored before the limits existed with a deeper one reads as null. */
function storedMetadata (text)
{
    if (text === null || jsonTextDepth (text, maxDepth) > maxDepth)
        return null;
    return JSON.parse (text);
}

function activityJson (row)
{
    return {
        id: row.id,
        projectId: row.project_id,
        userId: row.user_id,
        username: row.username,
        actionType: row.action_type,
        description: row.description,
        metadata: storedMetadata (row.metadata),
        created_at: row.created_at,
    };
}

function activityStore (db)
{
    const insert = db.prepare (`
        INSERT INTO project_activity (id, project_id, user_id, action_type, description, metadata, created_at)
        VALUES (@id, @project_id, @user_id, @action_type, @description, @metadata, @created_at)`);
    const selectRecent = db.prepare (`
        SELECT a.*, u.username FROM project_activity a JOIN users u ON u.id = a.user_id
        WHERE a.project_id = ? ORDER BY a.seq DESC LIMIT ?`);

    return {
        add (entry)
        {
            const row = { id: crypto.randomUUID(), created_at: new Date().toISOString(), ...entry };
            insert.run (row);
            return row;
        },
        /** Newest first, in the order the entries arrived. */
        recent: (projectId, limit) => selectRecent.all (projectId, limit).map (activityJson),
    };
}

function readMetadata (body)
{
    const metadata = body.metadata;
    if (metadata === undefined || metadata === null)
        return null;
    if (typeof metadata !== 'object')
        throw new HttpError (400, 'metadata must be an object or an array');
    const problem = payloadProblem (metadata, { depthLimit: maxMetadataDepth, byteLimit: maxMetadataBytes });
    if (problem)
        throw new HttpError (400, `metadata is ${problem}`);
    const text = JSON.stringify (metadata);
    if (Buffer.byteLength (text) > maxMetadataBytes)
        throw new HttpError (400, `metadata is larger than ${maxMetadataBytes} bytes`);
    return text;
}

function readLimit (query)
{
    if (! query.has ('limit'))
        return defaultLimit;
    const text = query.get ('limit');
    const limit = Number (text);
    if (! /^\d+$/.test (text) || limit < 1)
        throw new HttpError (400, 'limit must be a positive integer');
    return Math.min (limit, maxLimit);
}

/**
 * The project's activity log. Any member may add to it: viewers and commenters
 * post entries too (loading or saving the project), only editing is theirs to lack.
 */
function register (router, { db, requireMember })
{
    const activity = activityStore (db);

    router.post ('/project/:id/activity', ({ params, body, user }) =>
    {
        requireMember (params.id, user);
        const { actionType } = requireText (body, ['actionType']);
        const row = activity.add ({
            project_id: params.id,
            user_id: user.id,
            action_type: actionType,
            description: optionalText (body, 'description'),
            metadata: readMetadata (body),
        });
        return { status: 201, body: activityJson ({ ...row, username: user.username }) };
    });

    router.get ('/project/:id/activity', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: activity.recent (params.id, readLimit (query)) };
    });
}

module.exports = { register, maxMetadataBytes, maxMetadataDepth };
