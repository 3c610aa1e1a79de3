'use strict';

const net = require ('node:net');

/**
 * What one network address may hold of this server's real-time connections. An IPv6 address is
 * counted by its /64, which one host holds whole (it may use any address in it); an IPv4 address
 * that arrives in IPv6 form counts as itself.
 */
function addressKey (address)
{
    let text = typeof address === 'string' ? address : '';
    if (text.startsWith ('::ffff:') && net.isIPv4 (text.slice (7)))
        text = text.slice (7);
    if (! net.isIPv6 (text))
        return text || 'unknown';
    // Expanded to eight groups, of which the first four name the /64.
    const [head, tail = ''] = text.split ('::');
    const headGroups = head ? head.split (':') : [];
    const tailGroups = tail ? tail.split (':') : [];
    const groups = text.includes ('::') ? [...headGroups, ...Array (8 - headGroups.length - tailGroups.length).fill ('0'), ...tailGroups] : headGroups;
    return `${groups.slice (0, 4).map ((g) => (Number.parseInt (g, 16) || 0).toString (16)).join (':')}::/64`;
}

/** The address of a request or socket, as addressKey counts it. */
function addressOf (requestOrSocket)
{
    const socket = requestOrSocket.socket ?? requestOrSocket;
    return addressKey (socket.remoteAddress);
}

/**
 * Open real-time connections per address, at most `maxConnections` each: `mayOpen (key)` says
 * whether one more is taken, `opened (key)` counts one in and returns what counts it out.
 */
function connectionCounter (maxConnections)
{
    const counts = new Map ();
    return {
        mayOpen: (key) => (counts.get (key) ?? 0) < maxConnections,
        opened (key)
        {
            counts.set (key, (counts.get (key) ?? 0) + 1);
            let released = false;
            return () =>
            {
                if (released)
                    return;
                released = true;
                const left = counts.get (key) - 1;
                if (left > 0)
                    counts.set (key, left);
                else
                    counts.delete (key);
            };
        },
        count: (key) => counts.get (key) ?? 0,
    };
}

module.exports = { addressKey, addressOf, connectionCounter };
