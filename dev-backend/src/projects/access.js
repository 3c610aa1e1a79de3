'use strict';

const { HttpError } = require ('../http/errors');

/**
 * Builds requireMember(projectId, user): { project, role } for a member of an
 * existing project; 404 when the project does not exist, 403 for anyone else.
 */
function makeRequireMember (projects)
{
    return function requireMember (projectId, user)
    {
        const project = projects.find (projectId);
        if (! project)
            throw new HttpError (404, 'Project not found');
        const role = projects.roleOf (projectId, user.id);
        if (! role)
            throw new HttpError (403, 'You are not a member of this project');
        return { project, role };
    };
}

module.exports = { makeRequireMember };
