'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { isBlank } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');
const { readPage } = require ('../http/paging');
const { pageSizes } = require ('../limits');

const maxPatternNameLength = 256;
const maxCommentLength = 10000;
// Far beyond any playlist; keeps stored positions plain numbers.
const maxTrack = 100000;
const maxStartBar = 1e7;

// Roles that may write comments; viewers only read them.
const commentingRoles = new Set (['owner', 'editor', 'commenter']);
// Roles that may move any comment (the position report comes from whoever saves).
const editingRoles = new Set (['owner', 'editor']);

/** A comment as the client reads it: "track" and "startBar" only when pinned, since a null would read as 0. */
function commentJson (row)
{
    const json = {
        id: row.id,
        projectId: row.project_id,
        patternName: row.pattern_name,
        userId: row.user_id,
        username: row.username,
        commentText: row.comment_text,
        createdAt: row.created_at,
    };
    if (row.track !== null)
        json.track = row.track;
    if (row.start_bar !== null)
        json.startBar = row.start_bar;
    json.updatedAt = row.updated_at;
    return json;
}

function readPatternName (body)
{
    const name = body.patternName;
    if (isBlank (name))
        throw new HttpError (400, 'Missing required field: patternName');
    if (name.length > maxPatternNameLength)
        throw new HttpError (400, `patternName is longer than ${maxPatternNameLength} characters`);
    return name;
}

function readCommentText (body)
{
    const text = body.commentText;
    if (isBlank (text))
        throw new HttpError (400, 'Missing required field: commentText');
    if (text.length > maxCommentLength)
        throw new HttpError (400, `commentText is longer than ${maxCommentLength} characters`);
    return text;
}

/** A track: absent or negative is "not pinned" (null) unless required; else an integer up to maxTrack. */
function readTrack (body, required)
{
    const value = body.track;
    if (value === undefined || value === null)
    {
        if (required)
            throw new HttpError (400, 'Missing required field: track');
        return null;
    }
    if (typeof value !== 'number' || ! Number.isInteger (value) || value > maxTrack)
        throw new HttpError (400, 'track must be an integer');
    if (value < 0)
    {
        if (required)
            throw new HttpError (400, 'track must not be negative');
        return null;
    }
    return value;
}

function readStartBar (body, required)
{
    const value = body.startBar;
    if (value === undefined || value === null)
    {
        if (required)
            throw new HttpError (400, 'Missing required field: startBar');
        return null;
    }
    if (typeof value !== 'number' || ! Number.isFinite (value) || value > maxStartBar)
        throw new HttpError (400, 'startBar must be a number');
    if (value < 0)
    {
        if (required)
            throw new HttpError (400, 'startBar must not be negative');
        return null;
    }
    return value;
}

function commentStore (db)
{
    const joined = `SELECT c.*, u.username FROM pattern_comments c JOIN users u ON u.id = c.user_id`;
    const selectAll = db.prepare (`${joined} WHERE c.project_id = ? ORDER BY c.seq LIMIT ? OFFSET ?`);
    const selectPattern = db.prepare (`${joined} WHERE c.project_id = ? AND c.pattern_name = ? ORDER BY c.seq LIMIT ? OFFSET ?`);
    const selectOne = db.prepare (`${joined} WHERE c.project_id = ? AND c.id = ?`);
    const insert = db.prepare (`
        INSERT INTO pattern_comments (id, project_id, pattern_name, user_id, comment_text, track, start_bar, created_at, updated_at)
        VALUES (@id, @project_id, @pattern_name, @user_id, @comment_text, @track, @start_bar, @created_at, @updated_at)`);
    const updateText = db.prepare ('UPDATE pattern_comments SET comment_text = ?, updated_at = ? WHERE id = ?');
    const updatePosition = db.prepare ('UPDATE pattern_comments SET track = ?, start_bar = ?, updated_at = ? WHERE id = ?');
    const remove = db.prepare ('DELETE FROM pattern_comments WHERE id = ?');

    return {
        /** A page ({ limit, offset }) in creation order. */
        list: (projectId, page) => selectAll.all (projectId, page.limit, page.offset),
        listPattern: (projectId, patternName, page) => selectPattern.all (projectId, patternName, page.limit, page.offset),
        find: (projectId, commentId) => selectOne.get (projectId, commentId),
        add (row)
        {
            const now = new Date ().toISOString ();
            const id = crypto.randomUUID ();
            insert.run ({ id, created_at: now, updated_at: now, ...row });
            return selectOne.get (row.project_id, id);
        },
        setText (row, text)
        {
            updateText.run (text, new Date ().toISOString (), row.id);
            return selectOne.get (row.project_id, row.id);
        },
        setPosition (row, track, startBar)
        {
            updatePosition.run (track, startBar, new Date ().toISOString (), row.id);
            return selectOne.get (row.project_id, row.id);
        },
        remove: (row) => remove.run (row.id),
    };
}

/**
 * Comments on the patterns of a project. Every member reads them; owners,
 * editors and commenters write them (viewers do not); only its author edits or
 * deletes a comment; a comment is moved to another clip by its author or by an
 * owner or editor (the client reports moves whenever it saves). An author's
 * rights follow their current role: one made a viewer no longer edits, moves or
 * deletes their comments. Every change is told to the "/ws" sockets of every member.
 */
function register (router, { db, projects, requireMember, events })
{
    const comments = commentStore (db);

    const tellMembers = (projectId, event, data) =>
        events.notifyWs (projects.permissions (projectId).map ((p) => p.userId), 'user', event, data);

    const findComment = (projectId, commentId) =>
    {
        const row = comments.find (projectId, commentId);
        if (! row)
            throw new HttpError (404, 'Comment not found');
        return row;
    };

    router.get ('/project/:id/pattern-comments', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: comments.list (params.id, readPage (query, pageSizes.whole)).map (commentJson) };
    });

    router.get ('/project/:id/pattern-comments/:pattern', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: comments.listPattern (params.id, params.pattern, readPage (query, pageSizes.whole)).map (commentJson) };
    });

    router.post ('/project/:id/pattern-comments', ({ params, body, user }) =>
    {
        const { role } = requireMember (params.id, user);
        if (! commentingRoles.has (role))
            throw new HttpError (403, 'Viewers cannot add comments');
        const row = comments.add ({
            project_id: params.id,
            pattern_name: readPatternName (body),
            user_id: user.id,
            comment_text: readCommentText (body),
            track: readTrack (body, false),
            start_bar: readStartBar (body, false),
        });
        const comment = commentJson (row);
        tellMembers (params.id, 'patternCommentCreated', comment);
        return { status: 201, body: comment };
    }, { bodyLimit: smallJsonLimit });

    router.put ('/project/:id/pattern-comments/:commentId', ({ params, body, user }) =>
    {
        const { role } = requireMember (params.id, user);
        const row = findComment (params.id, params.commentId);
        if (row.user_id !== user.id)
            throw new HttpError (403, 'Only the author may edit a comment');
        if (! commentingRoles.has (role))
            throw new HttpError (403, 'Viewers cannot edit comments');
        const comment = commentJson (comments.setText (row, readCommentText (body)));
        tellMembers (params.id, 'patternCommentUpdated', {
            id: comment.id, projectId: comment.projectId, patternName: comment.patternName,
            track: comment.track ?? -1, startBar: comment.startBar ?? -1,
        });
        return { status: 200, body: comment };
    }, { bodyLimit: smallJsonLimit });

    router.delete ('/project/:id/pattern-comments/:commentId', ({ params, user }) =>
    {
        const { role } = requireMember (params.id, user);
        const row = findComment (params.id, params.commentId);
        if (row.user_id !== user.id)
            throw new HttpError (403, 'Only the author may delete a comment');
        if (! commentingRoles.has (role))
            throw new HttpError (403, 'Viewers cannot delete comments');
        comments.remove (row);
        tellMembers (params.id, 'patternCommentDeleted', { commentId: row.id, projectId: row.project_id, patternName: row.pattern_name });
        return { status: 200, body: { success: true, message: 'Comment deleted', commentId: row.id } };
    });

    router.post ('/project/:id/pattern-comments/:commentId/position', ({ params, body, user }) =>
    {
        const { role } = requireMember (params.id, user);
        const row = findComment (params.id, params.commentId);
        // The author moves their own while they may still comment; owners and editors move any.
        const mayMove = editingRoles.has (role) || (row.user_id === user.id && commentingRoles.has (role));
        if (! mayMove)
            throw new HttpError (403, 'Only the author, an owner or an editor may move a comment');
        const track = readTrack (body, true);
        const startBar = readStartBar (body, true);
        const comment = commentJson (comments.setPosition (row, track, startBar));
        tellMembers (params.id, 'patternCommentUpdated', {
            id: comment.id, projectId: comment.projectId, patternName: comment.patternName, track, startBar,
        });
        return { status: 200, body: comment };
    }, { bodyLimit: smallJsonLimit });
}

module.exports = { register, commentJson, maxCommentLength, maxPatternNameLength };
