'use strict';

const path = require ('node:path');

const { addressLimits, handshakeMs } = require ('./limits');

const backendRoot = path.resolve (__dirname, '..');

const defaults = {
    port: 8443,
    // Engine.IO's own defaults; tests shorten them to see pings within seconds.
    pingIntervalMs: 25000,
    pingTimeoutMs: 20000,
    // How long a socket may stay open without having authenticated.
    authTimeoutMs: 10000,
    // How long a pre-signed object storage address stays valid.
    objectUrlTtlSeconds: 900,
    // How long an edit lock lasts unless its holder asks again.
    lockLifetimeMs: 30000,
    // How long a sign-in lasts after its last use.
    sessionLifetimeSeconds: 30 * 24 * 60 * 60,
    // What one network address may cost (see limits/index.js); the test fixtures raise them.
    addressLimits,
    // How long a connection has to finish its TLS handshake, and then to send its first request.
    handshakeMs,
    dataDir: path.join (backendRoot, 'data'),
    certFile: path.join (backendRoot, 'certs', 'localhost.pem'),
    keyFile: path.join (backendRoot, 'certs', 'localhost-key.pem'),
};

function parsePort (text)
{
    const port = Number (text);
    if (! Number.isInteger (port) || port < 0 || port > 65535)
        throw new Error (`PORT must be an integer from 0 to 65535, not "${text}"`);
    return port;
}

function parsePositive (name, text, fallback)
{
    if (! text)
        return fallback;
    const value = Number (text);
    if (! Number.isInteger (value) || value <= 0)
        throw new Error (`${name} must be a positive integer, not "${text}"`);
    return value;
}

/** The limits per address from ADDRESS_MAX_CONNECTIONS, ADDRESS_PACKETS_PER_SECOND,
    ADDRESS_PACKET_BURST, ADDRESS_RELAYS_PER_SECOND (the burst is two seconds' worth) and
    ADDRESS_SIGN_UPS_PER_HOUR, each falling back to its default. */
function addressLimitsFrom (env)
{
    const packets = addressLimits.packetRate;
    return {
        connections: parsePositive ('ADDRESS_MAX_CONNECTIONS', env.ADDRESS_MAX_CONNECTIONS, addressLimits.connections),
        packetRate: {
            perSecond: parsePositive ('ADDRESS_PACKETS_PER_SECOND', env.ADDRESS_PACKETS_PER_SECOND, packets.perSecond),
            burst: parsePositive ('ADDRESS_PACKET_BURST', env.ADDRESS_PACKET_BURST, packets.burst),
        },
        relayRate: {
            perSecond: parsePositive ('ADDRESS_RELAYS_PER_SECOND', env.ADDRESS_RELAYS_PER_SECOND, addressLimits.relayRate.perSecond),
            burst: 2 * parsePositive ('ADDRESS_RELAYS_PER_SECOND', env.ADDRESS_RELAYS_PER_SECOND, addressLimits.relayRate.perSecond),
        },
        signUpsPerHour: parsePositive ('ADDRESS_SIGN_UPS_PER_HOUR', env.ADDRESS_SIGN_UPS_PER_HOUR, addressLimits.signUpsPerHour),
    };
}

/** Server options from PORT, DATA_DIR, CERT_FILE, KEY_FILE, SOCKET_PING_INTERVAL_MS,
    SOCKET_PING_TIMEOUT_MS, SOCKET_AUTH_TIMEOUT_MS, OBJECT_URL_TTL_SECONDS, EDIT_LOCK_LIFETIME_MS, SESSION_LIFETIME_SECONDS,
    HANDSHAKE_TIMEOUT_MS, the ADDRESS_ limits and OBJECT_STORE_SECRET, falling back to the defaults. */
function fromEnvironment (env = process.env)
{
    return {
        port: env.PORT ? parsePort (env.PORT) : defaults.port,
        pingIntervalMs: parsePositive ('SOCKET_PING_INTERVAL_MS', env.SOCKET_PING_INTERVAL_MS, defaults.pingIntervalMs),
        pingTimeoutMs: parsePositive ('SOCKET_PING_TIMEOUT_MS', env.SOCKET_PING_TIMEOUT_MS, defaults.pingTimeoutMs),
        authTimeoutMs: parsePositive ('SOCKET_AUTH_TIMEOUT_MS', env.SOCKET_AUTH_TIMEOUT_MS, defaults.authTimeoutMs),
        objectUrlTtlSeconds: parsePositive ('OBJECT_URL_TTL_SECONDS', env.OBJECT_URL_TTL_SECONDS, defaults.objectUrlTtlSeconds),
        lockLifetimeMs: parsePositive ('EDIT_LOCK_LIFETIME_MS', env.EDIT_LOCK_LIFETIME_MS, defaults.lockLifetimeMs),
        sessionLifetimeMs: 1000 * parsePositive ('SESSION_LIFETIME_SECONDS', env.SESSION_LIFETIME_SECONDS, defaults.sessionLifetimeSeconds),
        handshakeMs: parsePositive ('HANDSHAKE_TIMEOUT_MS', env.HANDSHAKE_TIMEOUT_MS, defaults.handshakeMs),
        addressLimits: addressLimitsFrom (env),
        // Without a configured secret every start signs with a fresh random key.
        objectStoreSecret: env.OBJECT_STORE_SECRET || undefined,
        // Test-only routes (LUMIVARD_TEST_MODE=1), such as ending the caller's own sockets; the server
        // refuses to start with them unless the data folder carries the test fixture's marker.
        testMode: env.LUMIVARD_TEST_MODE === '1',
        dataDir: path.resolve (env.DATA_DIR || defaults.dataDir),
        certFile: path.resolve (env.CERT_FILE || defaults.certFile),
        keyFile: path.resolve (env.KEY_FILE || defaults.keyFile),
    };
}

module.exports = { defaults, fromEnvironment };
