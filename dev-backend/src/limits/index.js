'use strict';

/**
 * Every bound this server puts on what clients send, keep and receive, in one
 * place: the sockets, the routes and the stores read them from here.
 */

const KiB = 1024;
const MiB = 1024 * KiB;

// Nesting of any JSON a client sends: deeper than anything the client writes (a
// project is about ten levels deep), far below what JSON.stringify can recurse through.
const maxPayloadDepth = 64;

/**
 * Socket frames from clients. A frame is one whole socket.io packet as it
 * travels in one WebSocket message ("42/sync,[...]"); the client refuses to send
 * larger ones by the same numbers.
 */
const socketFrames = {
    // Live-share documents and full pushes: over twice the largest project the client is built
    // for (500 tracks, 2000 clips, 200 patterns of 100 notes: 2.7 MiB as the client writes it).
    // Reading and relaying a frame costs the server about eight times its size (the TLS
    // records, the joined message, its text, the parsed value, the text and buffer sent on).
    '/sync': 6 * MiB,
    '/chat': 64 * KiB,
    '/ws': 64 * KiB,
    // The default namespace serves nothing.
    '/': 16 * KiB,
};
// A namespace this server does not serve, and a connect packet (it carries a token).
const otherFrameBytes = 16 * KiB;
// Before a connection has authenticated: room for a connect packet with its token.
const unauthenticatedFrameBytes = 16 * KiB;
// What engine.io announces and lets through once a connection has signed in: the largest
// namespace frame, with room for what the server adds when it relays one (sender ids and names).
const authenticatedFrameBytes = socketFrames['/sync'] + 64 * KiB;
// Plain event sockets at "/" once signed in: a subscription is an id and a token.
const eventSocketFrameBytes = 64 * KiB;
// Events of "/sync" that are small by nature (a cursor, a join): a larger one is not one of them.
const syncSmallEventBytes = 64 * KiB;
// Every event a client sends on "/ws" (a subscription: an id and a token).
const wsEventBytes = 16 * KiB;
// Values (scalars and containers, counted as containers plus separators) in one frame: bounds
// what parsing a frame may allocate (an empty object costs the parsed value tens of bytes).
const maxFrameValues = 1024 * 1024;
// The same on "/sync", whose frames are the largest: over 1.8 times the values of the largest
// project above (144 000; a note is six), and about what a real document of 6 MiB holds.
const syncFrameValues = 256 * 1024;
// What the client's sync sockets take from the server (its own catch-ups and project states):
// nothing this server sends on "/sync" may be larger.
const syncReceivedFrameBytes = 16 * MiB + 64 * KiB;

/**
 * What one project may hold: its merged state (every member's edits folded), as the
 * "projectState" frame carries it whole (the document, and its playlist again for older readers),
 * stays below what the client's sync sockets take, with room: an edit that would grow it past
 * the bound is refused to its sender, not ordered. The counts are ten times what the client is
 * built for (2000 clips, 200 patterns of 100 notes) and more than a user draws: a lane holds a
 * point a tick apart over four minutes; a pattern a note per sixteenth over 300 bars of four
 * voices. An edit that would pass one is refused as the bound is.
 */
const projectState = {
    // The "projectState" frame's document and playlist together, in bytes of UTF-8 JSON.
    frameBytes: 12 * MiB,
    clips: 20000,
    patterns: 2000,
    notesPerPattern: 20000,
    markers: 2000,
    lanes: 512,
    pointsPerLane: 20000,
    // Tempo changes and time signatures each (the tempo map's own bound).
    tempoEvents: 10000,
    // Text members of a pattern, lane or point that are neither names nor ids (a file path, a
    // colour, a target's id), in characters.
    textLength: 4096,
    // Plug-ins: the places of one track's chain (the engine's), the parameter values kept beside
    // one plug-in's state, and the length of a plug-in's type id in characters.
    pluginSlots: 64,
    parametersPerPlugin: 16384,
    pluginIdLength: 1024,
};

// The largest frame this server sends of its own: a project's whole state, with what its frame
// adds around it. The output bound below leaves room for two of them.
const largestSentFrameBytes = projectState.frameBytes + 64 * KiB;

/**
 * What one connection and one user may cost the server.
 */
// Output queued for one connection (engine.io's buffer and the WebSocket's): a reader that
// lets more pile up is dropped. Two of the largest frames, so that a reader that keeps up
// is never dropped for one.
const maxQueuedOutputBytes = 2 * largestSentFrameBytes + MiB;
// Output queued for all connections of one user together: room for a project's state on each
// of the two "/sync" sockets of a client, and what follows it. Past it, the user's connection
// with the most queued is dropped.
const maxUserQueuedOutputBytes = 2 * largestSentFrameBytes + 8 * MiB;
// Output queued for every connection of this server together. Past it, the connections with the
// most queued are dropped until it is under again, but never one that holds no more than the
// largest frame (a reader that keeps up).
const maxServerQueuedOutputBytes = 512 * MiB;
// Cursors and playback positions are not relayed to a connection with more than this queued.
const volatileBacklogBytes = 256 * KiB;
// The same for a plain event socket, which only ever gets notices of a few KiB.
const maxEventSocketQueuedBytes = MiB;
// Packets one connection, and all connections of one user together, may send: past the
// burst, its connection is read no faster than this (nothing is dropped). The client sends
// cursors at most 20 times a second.
const connectionPacketRate = { perSecond: 200, burst: 1000 };
const userPacketRate = { perSecond: 400, burst: 2000 };
// A client with data queued for it is expected to read at least this fast: its pong may be
// as much later as reading what was sent since its last one takes at this rate.
const minReadBytesPerSecond = 64 * KiB;
// Sockets one user may have open on one namespace (and event sockets at "/") in one process: a
// client has two on "/sync" (the live socket and the cloud sync socket), a user a few machines.
const maxSocketsPerUser = 8;

/**
 * What one network address may cost (an IPv6 address counts by its /64, which one host holds
 * whole): many users behind one address share these. An office behind one address is a few
 * dozen people, each with a handful of connections. The test fixtures, whose clients all come
 * from loopback, raise them (see config.js).
 */
const addressLimits = {
    // Real-time connections (socket.io and event sockets) open at once.
    connections: 64,
    // Packets of all its connections together: past the burst, they are read no faster.
    packetRate: { perSecond: 800, burst: 4000 },
    // Deliveries of its cursors and playback positions (one to each socket of the room): past
    // the burst, they are not relayed. Twenty people of one room each moving a cursor as fast as
    // the client sends it (20 a second) need 7 600.
    relayRate: { perSecond: 8000, burst: 16000 },
    // Accounts made from it in an hour.
    signUpsPerHour: 20,
};
// How long a connection may take to finish its TLS handshake, and then to send its first
// request (a WebSocket upgrade is one), before it is closed.
const handshakeMs = 5000;

/**
 * What one user may store. Text lengths are in characters (UTF-16 units, as JavaScript counts).
 */
const textLengths = {
    // Names shown in lists: projects, patterns.
    name: 256,
    // A snapshot's or an activity entry's description, an invitation's message.
    description: 1000,
    // An activity entry's kind ("project_saved").
    actionType: 64,
    // The machine id a client sends when it signs in.
    hwid: 256,
};
const quotas = {
    // Each member's snapshots of a project: taking one more removes that member's oldest.
    snapshotsPerMember: 100,
    // All snapshots of a project: past this, taking one is refused.
    snapshotsPerProject: 1000,
    // Each member's activity entries in a project: posting one more removes that member's oldest.
    activityPerMember: 1000,
    // Invitations waiting for an answer, per project and per invitee.
    pendingInvitationsPerProject: 100,
    pendingInvitationsPerInvitee: 50,
    // Invitations one user may send in an hour.
    invitationsPerInviterPerHour: 60,
    // Friend requests one user may send in an hour, and have waiting for an answer: anyone can
    // ask anyone, so a stranger may not fill another's list or the database.
    friendRequestsPerSenderPerHour: 60,
    pendingFriendRequestsPerSender: 100,
};
// Sign-in sessions: how long one lasts after its last use, how often a use is written down,
// and how many one user keeps (signing in once more ends their oldest).
const sessions = {
    lifetimeMs: 30 * 24 * 60 * 60 * 1000,
    renewEveryMs: 60 * 60 * 1000,
    maxPerUser: 100,
};
// Every list is a page: ?limit= (up to max; default when absent) and ?offset=.
const pageSizes = {
    standard: { default: 200, max: 500 },
    // Lists a client reads whole (members, friends, comments, invitations): the default is generous.
    whole: { default: 500, max: 1000 },
};

module.exports = {
    KiB,
    MiB,
    maxPayloadDepth,
    socketFrames,
    otherFrameBytes,
    unauthenticatedFrameBytes,
    authenticatedFrameBytes,
    eventSocketFrameBytes,
    maxFrameValues,
    syncFrameValues,
    largestSentFrameBytes,
    syncReceivedFrameBytes,
    projectState,
    syncSmallEventBytes,
    wsEventBytes,
    maxQueuedOutputBytes,
    maxUserQueuedOutputBytes,
    maxServerQueuedOutputBytes,
    maxEventSocketQueuedBytes,
    volatileBacklogBytes,
    connectionPacketRate,
    userPacketRate,
    maxSocketsPerUser,
    addressLimits,
    handshakeMs,
    minReadBytesPerSecond,
    textLengths,
    quotas,
    pageSizes,
    sessions,
};
