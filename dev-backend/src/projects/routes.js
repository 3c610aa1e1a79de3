'use strict';

const { requireText } = require ('../http/validate');

function register (router, { projects, requireMember })
{
    router.post ('/project', ({ body, user }) =>
    {
        const { name } = requireText (body, ['name']);
        return { status: 201, body: projects.create (name, user.id) };
    });

    router.get ('/project', ({ user }) =>
        ({ status: 200, body: { projects: projects.listForUser (user.id) } }));

    // Every member may see who else is in the project.
    router.get ('/project/:id/permissions', ({ params, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: projects.permissions (params.id) };
    });
}

module.exports = { register };
