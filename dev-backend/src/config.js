'use strict';

const path = require ('node:path');

const backendRoot = path.resolve (__dirname, '..');

const defaults = {
    port: 8443,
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

/** Server options from PORT, DATA_DIR, CERT_FILE and KEY_FILE, falling back to the defaults. */
function fromEnvironment (env = process.env)
{
    return {
        port: env.PORT ? parsePort (env.PORT) : defaults.port,
        dataDir: path.resolve (env.DATA_DIR || defaults.dataDir),
        certFile: path.resolve (env.CERT_FILE || defaults.certFile),
        keyFile: path.resolve (env.KEY_FILE || defaults.keyFile),
    };
}

module.exports = { defaults, fromEnvironment };
