'use strict';

const { WebSocketServer } = require ('ws');

// What a connection's writes hand to TLS at a time (see paceWrites).
const writePieceBytes = 256 * 1024;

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
 * Makes a connection's writes reach TLS at most `pieceBytes` at a time, the next piece once the
 * network took the last. TLS encrypts whatever it is handed at once, into memory of its own: a
 * frame of megabytes written to a reader that has stopped would be held twice, as the frame
 * (which every socket it goes to shares) and as its encrypted copy (which none shares). Written in
 * pieces, what waits stays the shared frame, counted where the socket's queued bytes are counted
 * (its stream's buffer), and only a piece is encrypted ahead of the reader. Small writes that
 * queued up together still go as one.
 */
function paceWrites (socket, pieceBytes)
{
    const writeOne = socket._write;
    const writeMany = socket._writev;
    if (typeof writeOne !== 'function' || typeof writeMany !== 'function')
        return;
    const bytesOf = (chunk) => (typeof chunk === 'string' ? chunk.length * 3 : chunk.length);
    // The chunks cut into pieces of at most pieceBytes, gathered into groups of at most as many.
    const groupsOf = (chunks) =>
    {
        const groups = [];
        let group = [];
        let bytes = 0;
        const add = (piece) =>
        {
            if (bytes + piece.length > pieceBytes && group.length > 0)
            {
                groups.push (group);
                group = [];
                bytes = 0;
            }
            group.push ({ chunk: piece, encoding: 'buffer' });
            bytes += piece.length;
        };
        for (const { chunk, encoding } of chunks)
        {
            const buffer = typeof chunk === 'string' ? Buffer.from (chunk, encoding) : chunk;
            if (buffer.length <= pieceBytes)
                add (buffer);
            else
                for (let at = 0; at < buffer.length; at += pieceBytes)
                    add (buffer.subarray (at, at + pieceBytes));
        }
        if (group.length > 0)
            groups.push (group);
        return groups;
    };
    // One group after the other, each once the one before was written; a failure ends it.
    const writeGroups = (stream, groups, callback) =>
    {
        let next = 0;
        const step = (error) =>
        {
            if (error || next === groups.length)
            {
                callback (error);
                return;
            }
            const group = groups[next++];
            if (group.length === 1)
                writeOne.call (stream, group[0].chunk, 'buffer', step);
            else
                writeMany.call (stream, group, step);
        };
        step ();
    };
    socket._write = function (chunk, encoding, callback)
    {
        if (bytesOf (chunk) <= pieceBytes)
            return writeOne.call (this, chunk, encoding, callback);
        return writeGroups (this, groupsOf ([{ chunk, encoding }]), callback);
    };
    socket._writev = function (chunks, callback)
    {
        if (chunks.reduce ((sum, { chunk }) => sum + bytesOf (chunk), 0) <= pieceBytes)
            return writeMany.call (this, chunks, callback);
        return writeGroups (this, groupsOf (chunks), callback);
    };
}

/**
 * A `ws` server for engine.io (its `wsEngine` option) whose WebSockets start
 * with the small frame limit `initialBytes`, whatever engine.io asks for, and get
 * the limit `limitFor (req)` picks (when it picks one) before their first frame
 * is read; their messages are handed on one per turn of the event loop. The request keeps the raw socket (`lumivardSocket`), whose bytes the
 * connection guard counts; its writes are paced (paceWrites).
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
            paceWrites (socket, writePieceBytes);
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
