'use strict';

const { HttpError } = require ('./errors');
const { readJsonBody, readRawBody, defaultJsonLimit } = require ('./body');
const { sendJson, sendMessage } = require ('./respond');

function compilePattern (pattern)
{
    const names = [];
    const source = pattern
        .split ('/')
        .map ((part) =>
        {
            if (! part.startsWith (':'))
                return part.replace (/[.*+?^${}()|[\]\\]/g, '\\$&');
            names.push (part.slice (1));
            return '([^/]+)';
        })
        .join ('/');
    return { regex: new RegExp (`^${source}$`), names };
}

/**
 * The request target as a URL: origin-form ("/path?query") or absolute-form;
 * anything else ("*", "//host", a URL that does not parse) is a malformed request.
 */
// ".", "..", and their percent-encoded forms, which URL parsing would resolve away.
const dotSegment = /^(?:\.|%2e){1,2}$/i;

function parseTarget (target)
{
    const absolute = typeof target === 'string' && /^https?:\/\//i.test (target);
    if (typeof target !== 'string' || (! absolute && (! target.startsWith ('/') || target.startsWith ('//'))))
        throw new HttpError (400, 'Malformed request target');
    // An id named ".." must not climb out of its segment into another route: such a path is refused, not resolved.
    const path = (absolute ? target.replace (/^https?:\/\/[^/?#]*/i, '') : target).split (/[?#]/)[0];
    // URL parsing reads a backslash as a slash: "x\..\y" would climb out of its segment too.
    if (path.includes ('\\') || path.split ('/').some ((segment) => dotSegment.test (segment)))
        throw new HttpError (400, 'Malformed path');
    try
    {
        return new URL (absolute ? target : `https://localhost${target}`);
    }
    catch
    {
        throw new HttpError (400, 'Malformed request target');
    }
}

function decodeParam (value)
{
    try
    {
        return decodeURIComponent (value);
    }
    catch
    {
        throw new HttpError (400, 'Malformed path');
    }
}

/**
 * Matches method and path to a handler. Every route is authenticated unless it is
 * declared public; the body is read only after that check, with the route's own
 * size limit (JSON by default, raw bytes for routes that ask for them).
 *
 * A handler receives { req, res, params, query, user, body } and returns
 * { status, body, headers } for a JSON reply, or nothing when it replied itself.
 */
class Router
{
    constructor ({ authenticate, jsonBodyLimit = defaultJsonLimit, log = console.error, intercept = null })
    {
        // Test mode: may answer a request with a scripted reply before any route sees it.
        this.intercept = intercept;
        this.routes = [];
        this.log = log;
        this.authenticate = authenticate;
        this.jsonBodyLimit = jsonBodyLimit;
    }

    add (method, pattern, handler, options = {})
    {
        const { regex, names } = compilePattern (pattern);
        this.routes.push ({ method, pattern, regex, names, handler, ...options });
    }

    get (pattern, handler, options)    { this.add ('GET', pattern, handler, options); }
    post (pattern, handler, options)   { this.add ('POST', pattern, handler, options); }
    put (pattern, handler, options)    { this.add ('PUT', pattern, handler, options); }
    delete (pattern, handler, options) { this.add ('DELETE', pattern, handler, options); }

    match (method, path)
    {
        const allowed = [];
        for (const route of this.routes)
        {
            const found = route.regex.exec (path);
            if (! found)
                continue;
            if (route.method !== method)
            {
                allowed.push (route.method);
                continue;
            }
            const params = {};
            route.names.forEach ((name, i) => { params[name] = decodeParam (found[i + 1]); });
            return { route, params };
        }

        if (allowed.length > 0)
            throw new HttpError (405, 'Method not allowed', { Allow: [...new Set (allowed)].join (', ') });
        throw new HttpError (404, 'Not found');
    }

    async readBody (route, req)
    {
        const kind = route.body ?? (req.method === 'GET' || req.method === 'DELETE' ? 'none' : 'json');
        if (kind === 'none')
            return undefined;
        const limit = route.bodyLimit ?? this.jsonBodyLimit;
        return kind === 'raw' ? readRawBody (req, limit) : readJsonBody (req, limit);
    }

    async handle (req, res)
    {
        try
        {
            const url = parseTarget (req.url);
            const scripted = this.intercept && this.intercept (req, url);
            if (scripted)
            {
                req.resume ();
                sendJson (res, scripted.status, scripted.body);
                return;
            }
            const { route, params } = this.match (req.method, url.pathname);
            const user = route.public ? null : this.authenticate (req);
            const body = await this.readBody (route, req);
            const reply = await route.handler ({ req, res, params, query: url.searchParams, user, body });

            if (reply && ! res.headersSent)
                sendJson (res, reply.status ?? 200, reply.body ?? {}, reply.headers);
        }
        catch (error)
        {
            this.fail (res, error);
        }
    }

    fail (res, error)
    {
        if (res.headersSent)
        {
            res.destroy();
            return;
        }
        if (error instanceof HttpError)
        {
            sendMessage (res, error.status, error.message, error.headers);
            return;
        }
        this.log (`request failed: ${error && error.stack ? error.stack : error}`);
        sendMessage (res, 500, 'Internal server error');
    }
}

module.exports = { Router };
