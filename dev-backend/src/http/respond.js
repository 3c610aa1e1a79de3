'use strict';

function sendJson (res, status, value, headers = {})
{
    const body = JSON.stringify (value);
    res.writeHead (status, {
        ...headers,
        'Content-Type': 'application/json; charset=utf-8',
        'Content-Length': Buffer.byteLength (body),
        'Cache-Control': 'no-store',
    });
    res.end (body);
}

function sendMessage (res, status, message, headers = {})
{
    sendJson (res, status, { message }, headers);
}

module.exports = { sendJson, sendMessage };
