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
// The largest frame this server sends of its own (a catch-up of edits or a project's whole
// state): the output bound below leaves room for two of them.
const largestSentFrameBytes = 16 * MiB + 64 * KiB;

/**
 * What one connection and one user may cost the server.
 */
// Output queued for one connection (engine.io's buffer and the WebSocket's): a reader that
// lets more pile up is dropped. Two of the largest frames, so that a reader that keeps up
// is never dropped for one.
const maxQueuedOutputBytes = 2 * largestSentFrameBytes + MiB;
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
    syncSmallEventBytes,
    wsEventBytes,
    maxQueuedOutputBytes,
    maxEventSocketQueuedBytes,
    volatileBacklogBytes,
    connectionPacketRate,
    userPacketRate,
    maxSocketsPerUser,
    minReadBytesPerSecond,
    textLengths,
    quotas,
    pageSizes,
    sessions,
};
