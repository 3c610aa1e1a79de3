'use strict';

const { WebSocketServer } = require ('ws');

/**
 * Frame limits per connection. A WebSocket's limit is checked by `ws` against
 * the length in a frame's header, before any of the frame is buffered; `ws`
 * keeps it per connection in its receiver (`_receiver._maxPayload`, set from the
 * server's maxPayload), which is the only place it can be changed for one
 * connection. test/limits.test.js fails if a `ws` release moves it.
 */
function setFrameLimit (ws, bytes)
{
    const receiver = ws && ws._receiver;
    if (! receiver || typeof receiver._maxPayload !== 'number')
        throw new Error ('ws no longer keeps a per-connection frame limit where this server sets it');
    receiver._maxPayload = bytes;
}

/**
 * A `ws` server for engine.io (its `wsEngine` option) whose WebSockets start
 * with the small frame limit `initialBytes`, whatever engine.io asks for, and get
 * the limit `limitFor (req)` picks (when it picks one) before their first frame
 * is read; their messages are handed on one per turn of the event loop. The request keeps the raw socket (`lumivardSocket`), whose bytes the
 * connection guard counts.
 */
function limitedWebSocketServer (initialBytes, limitFor)
{
    return class LimitedWebSocketServer extends WebSocketServer
    {
        constructor (options, callback)
        {
            // Each message of a chunk is handed on in a turn of the event loop of its own, so that a
            // chunk of thousands of packets neither holds the server up nor is read past its limits.
            super ({ ...options, maxPayload: initialBytes, allowSynchronousEvents: false }, callback);
        }

        handleUpgrade (req, socket, head, callback)
        {
            req.lumivardSocket = socket;
            super.handleUpgrade (req, socket, head, (ws, ...rest) =>
            {
                const bytes = limitFor (req);
                if (bytes)
                    setFrameLimit (ws, bytes);
                callback (ws, ...rest);
            });
        }
    };
}

/**
 * Runs an event handler so that nothing it throws (or rejects with) can reach
 * socket.io or ws, which call handlers outside any try of ours: the error is
 * logged and the event dropped.
 */
function guarded (log, what, handler)
{
    return function (...args)
    {
        const failed = (error) => log (`${what} failed, dropped: ${error && error.stack ? error.stack : error}`);
        try
        {
            const result = handler.apply (this, args);
            if (result && typeof result.catch === 'function')
                result.catch (failed);
        }
        catch (error)
        {
            failed (error);
        }
    };
}

module.exports = { setFrameLimit, limitedWebSocketServer, guarded };
