'use strict';

const { HttpError } = require ('../http/errors');
const { requireText } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');
const { readPage } = require ('../http/paging');
const { textLengths, pageSizes } = require ('../limits');

const { createProjectOnce } = require ('./createOnce');

const roles = new Set (['owner', 'editor', 'viewer', 'commenter']);

function register (router, { projects, requireMember, events, invitations })
{
    const createOnce = createProjectOnce ();

    router.post ('/project', ({ body, user }) =>
    {
        const { name } = requireText (body, ['name']);
        if (name.length > textLengths.name)
            throw new HttpError (400, `name may be at most ${textLengths.name} characters`);
        // A client repeats a creation whose answer it missed with the same requestId.
        return { status: 201, body: createOnce (user.id, body.requestId, () => projects.create (name, user.id)) };
    });

    router.get ('/project', ({ query, user }) =>
        ({ status: 200, body: { projects: projects.listForUser (user.id, readPage (query, pageSizes.standard)) } }));

    // Every member may see who else is in the project.
    router.get ('/project/:id/permissions', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: projects.permissions (params.id, readPage (query, pageSizes.whole)) };
    });

    /**
     * The owner manages the other members. Nobody changes or removes their own
     * entry, and the project's creator stays an owner, so a project never loses its owner.
     */
    const requireManagedMember = (params, user) =>
    {
        const { project, role } = requireMember (params.id, user);
        if (role !== 'owner')
            throw new HttpError (403, 'Only the owner may manage permissions');
        if (params.userId === user.id)
            throw new HttpError (403, 'You cannot change your own permission');
        const member = projects.member (project.id, params.userId);
        if (! member)
            throw new HttpError (404, 'The user is not a member of this project');
        if (params.userId === project.owner_id)
            throw new HttpError (409, 'The project\'s creator stays its owner');
        return { project, member };
    };

    router.put ('/project/:id/permissions/:userId', ({ params, body, user }) =>
    {
        const { role: text } = requireText (body, ['role']);
        const role = text.toLowerCase ();
        if (! roles.has (role))
            throw new HttpError (400, 'role must be owner, editor, viewer or commenter');
        const { project } = requireManagedMember (params, user);
        const permission = projects.setRole (project.id, params.userId, role, user.id);
        // Only an owner's invitations make members: those of one who is no longer an owner lapse.
        if (role !== 'owner')
            invitations.cancelPendingFrom (project.id, params.userId);
        // The owner's panels, the member itself (wherever it is signed in) and the project's room.
        const notice = { projectId: project.id, userId: params.userId, role };
        events.notifyProject (project.id, 'permissionChanged', notice);
        events.notifyWs ([params.userId], 'user', 'permissionChanged', notice);
        events.notifyProjectRoom (project.id, 'permissionChanged', notice);
        return { status: 200, body: { success: true, message: 'Permission updated', ...permission } };
    }, { bodyLimit: smallJsonLimit });

    router.delete ('/project/:id/permissions/:userId', ({ params, user }) =>
    {
        const { project, member } = requireManagedMember (params, user);
        projects.removeMember (project.id, params.userId);
        invitations.cancelPendingFrom (project.id, params.userId);
        // The member hears it before its sockets leave the room.
        const notice = { projectId: project.id, userId: params.userId };
        events.notifyProject (project.id, 'permissionRemoved', notice);
        events.notifyWs ([params.userId], 'user', 'permissionRemoved', notice);
        events.notifyProjectRoom (project.id, 'permissionRemoved', notice);
        events.leaveProject (project.id, params.userId);
        return { status: 200, body: { success: true, message: 'Permission removed', userId: params.userId, role: member.role } };
    });

    // The members with whether each has the project open now (a "/sync" socket in its room, on any
    // server sharing the socket adapter); the room's "userJoinedProject" and "userLeftProject" follow it.
    router.get ('/project/:id/collaborators', async ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        const members = projects.permissions (params.id, readPage (query, pageSizes.whole));
        const online = await events.usersInProject (params.id, members.map ((m) => m.userId));
        return {
            status: 200,
            body: members.map ((m) => ({
                id: m.id, userId: m.userId, username: m.username, email: m.email, role: m.role, isOnline: online.has (m.userId),
            })),
        };
    });
}

module.exports = { register };
