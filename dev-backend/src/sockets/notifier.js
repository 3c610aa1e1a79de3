'use strict';

/**
 * What REST routes use to tell event sockets that something changed. Routes are
 * registered before the sockets exist, so the sockets connect to it afterwards;
 * until then (and after close) notices go nowhere.
 */
function makeNotifier ()
{
    let target = null;
    return {
        connect (sockets) { target = sockets; },
        notifyUser (userId, topic, event, data) { target?.notifyUser (userId, topic, event, data); },
        notifyProject (projectId, event, data) { target?.notifyProject (projectId, event, data); },
    };
}

module.exports = { makeNotifier };
