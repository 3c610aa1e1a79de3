'use strict';

const path = require ('node:path');
const Database = require ('better-sqlite3');

const { signUp } = require ('./backend');
const { addMember } = require ('./sockets');
const { rawSocketIo, until } = require ('./raw');

/** Signs up one user per name: { ann: {...}, bob: {...} }. */
async function people (backend, ...names)
{
    const found = {};
    for (const name of names)
        found[name] = await signUp (backend, name);
    return found;
}

/** A project owned by `owner` with the other members added with their roles: members = [[user, role], ...]. */
async function projectWith (backend, owner, name, members = [])
{
    const created = await backend.request ('POST', '/project', { token: owner.token, body: { name } });
    if (created.status !== 201)
        throw new Error (`project create failed: ${created.status} ${created.text}`);
    for (const [user, role] of members)
        addMember (backend, created.json.id, user.userId, role, owner.userId);
    return created.json.id;
}

/**
 * A "/ws" client as the native client opens it: namespace join without auth,
 * then the three subscriptions with {"userId","token"}; resolves once all three are answered.
 */
async function notificationClient (backend, user)
{
    const client = await rawSocketIo (backend, '/ws');
    const data = { userId: user.userId, token: user.token };
    client.send ('subscribeProjectInvitations', data);
    client.send ('subscribeFriendRequests', data);
    client.send ('registerUser', data);
    await until (() => client.count ('subscribed') === 2 && client.count ('registerUser') === 1, 'the subscriptions');
    return client;
}

/**
 * Waits until every client got a marker notice sent after whatever is being
 * checked, so that "nothing arrived" is known without a fixed sleep: socket.io
 * keeps the order of what one connection receives.
 */
async function settle (backend, clients, marker)
{
    for (const { client, user } of clients)
    {
        const before = client.count ('subscribed');
        client.send ('subscribeFriendRequests', { userId: user.userId, token: user.token });
        await until (() => client.count ('subscribed') > before, marker ?? 'the settling marker');
    }
}

/** Runs fn (db) on the backend's database, opened beside the server (for set-ups no route makes quickly). */
function withDatabase (backend, fn)
{
    const db = new Database (path.join (backend.dataDir, 'lumivard.sqlite3'));
    try
    {
        db.pragma ('busy_timeout = 5000');
        return fn (db);
    }
    finally
    {
        db.close ();
    }
}

/**
 * An edit that the server keeps and relays whole, of about `bytes` of JSON: a pattern with as many
 * notes, under one id, so that each one replaces the last and the project does not grow. Returns
 * [event, data]. At most about 1.4 MB (a pattern's 20 000 notes).
 */
function largeEdit (projectId, bytes, tag = '')
{
    const notes = [];
    for (let size = 0; size < bytes;)
    {
        const note = { uuid: `n${notes.length}`, note: 60, velocity: 100, startTime: notes.length * 10, noteLength: 10 };
        notes.push (note);
        size += JSON.stringify (note).length + 1;
    }
    const name = `Large${tag}`;
    return ['patternSync', { projectId, patternId: 'large', action: 'add', name, pattern: { name, notes } }];
}

module.exports = { people, projectWith, notificationClient, settle, withDatabase, largeEdit };
