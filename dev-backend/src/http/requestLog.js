'use strict';

/**
 * One line per request: method, path, status, milliseconds. The query string is
 * left out and no header is ever written, so tokens and passwords cannot leak here.
 */
function logRequests (req, res, log)
{
    const started = process.hrtime.bigint();
    const path = (req.url || '').split ('?')[0];
    let written = false;

    const write = (status) =>
    {
        if (written)
            return;
        written = true;
        const ms = Number (process.hrtime.bigint() - started) / 1e6;
        log (`${req.method} ${path} ${status} ${ms.toFixed (1)}ms`);
    };

    res.on ('finish', () => write (res.statusCode));
    res.on ('close', () => write (res.writableFinished ? res.statusCode : `${res.statusCode} (aborted)`));
}

module.exports = { logRequests };
