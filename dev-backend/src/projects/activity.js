'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText, optionalText } = require ('../http/validate');
const { payloadProblem, jsonTextDepth, maxDepth } = require ('../limits/payload');
const { readPage } = require ('../http/paging');
const { textLengths, quotas } = require ('../limits');

// The client asks for its feed with a limit; without one, a page of 50.
const feedPage = { default: 50, max: 500 };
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
    // Entries stored before the limits existed are cut on the way out, so that no page grows without bound.
    const selectRecent = db.prepare (`
        SELECT a.id, a.project_id, a.user_id, substr (a.action_type, 1, ${textLengths.actionType}) AS action_type,
               substr (a.description, 1, ${textLengths.description}) AS description, a.metadata, a.created_at, u.username
        FROM project_activity a JOIN users u ON u.id = a.user_id
        WHERE a.project_id = ? ORDER BY a.seq DESC LIMIT ? OFFSET ?`);
    // The member's entries beyond their quota, oldest first.
    const pruneMember = db.prepare (`
        DELETE FROM project_activity WHERE seq IN (
            SELECT seq FROM project_activity WHERE project_id = ? AND user_id = ? ORDER BY seq DESC LIMIT -1 OFFSET ?)`);
    const add = db.transaction ((row) =>
    {
        insert.run (row);
        pruneMember.run (row.project_id, row.user_id, quotas.activityPerMember);
    });

    return {
        /** Adds the entry; the member's oldest beyond their quota go. */
        add (entry)
        {
            const row = { id: crypto.randomUUID(), created_at: new Date().toISOString(), ...entry };
            add (row);
            return row;
        },
        /** A page ({ limit, offset }), newest first, in the order the entries arrived. */
        recent: (projectId, page) => selectRecent.all (projectId, page.limit, page.offset).map (activityJson),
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

function readText (body, name, maxLength)
{
    const text = optionalText (body, name);
    if (text.length > maxLength)
        throw new HttpError (400, `${name} may be at most ${maxLength} characters`);
    return text;
}

/**
 * The project's activity log. Any member may add to it: viewers and commenters
 * post entries too (loading or saving the project), only editing is theirs to lack.
 * Each member keeps their newest entries up to a quota.
 */
function register (router, { db, requireMember })
{
    const activity = activityStore (db);

    router.post ('/project/:id/activity', ({ params, body, user }) =>
    {
        requireMember (params.id, user);
        const { actionType } = requireText (body, ['actionType']);
        if (actionType.length > textLengths.actionType)
            throw new HttpError (400, `actionType may be at most ${textLengths.actionType} characters`);
        const row = activity.add ({
            project_id: params.id,
            user_id: user.id,
            action_type: actionType,
            description: readText (body, 'description', textLengths.description),
            metadata: readMetadata (body),
        });
        return { status: 201, body: activityJson ({ ...row, username: user.username }) };
    });

    router.get ('/project/:id/activity', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: activity.recent (params.id, readPage (query, feedPage)) };
    });
}

module.exports = { register, maxMetadataBytes, maxMetadataDepth };
