'use strict';

const { HttpError } = require ('../http/errors');
const { requireText, isBlank } = require ('../http/validate');
const { isUniqueViolation } = require ('../db/database');
const { hashPassword, verifyPassword } = require ('./passwords');
const { newToken, hashToken, bearerToken } = require ('./tokens');
const { normaliseUsername, requireWellFormedPassword } = require ('./names');
const { loginThrottle } = require ('./throttle');
const { signUpThrottle } = require ('./signUps');
const { addressOf } = require ('../sockets/addressBook');
const { textLengths, addressLimits: defaultAddressLimits } = require ('../limits');
const { smallJsonLimit } = require ('../http/body');

const registerFields = ['first_name', 'last_name', 'username', 'email', 'password'];
const invalidLogin = 'Invalid username or password';
const maxLengths = { first_name: 100, last_name: 100, email: 254 };

function requireLengths (fields)
{
    for (const [name, max] of Object.entries (maxLengths))
        if ([...fields[name]].length > max)
            throw new HttpError (400, `${name} may be at most ${max} characters`);
}

function conflictMessage (users, username, email)
{
    // A name that only looks like a taken one is taken too.
    if (users.findByUsername (username) || users.isLookalikeTaken (username))
        return 'Username already taken';
    if (users.findByEmail (email))
        return 'Email already registered';
    return null;
}

function register (router, { db, users, events, addressLimits = defaultAddressLimits })
{
    const throttle = loginThrottle (db);
    const signUps = signUpThrottle (db, { perHour: addressLimits.signUpsPerHour });

    // Checked against when the user name is unknown, so that a failed login takes
    // as long whether or not the account exists.
    const decoyHash = hashPassword (newToken());

    router.post ('/auth/register', async ({ req, body }) =>
    {
        const fields = requireText (body, registerFields);
        // The password is kept exactly as typed; only the other fields are trimmed.
        fields.password = requireWellFormedPassword (body.password);
        fields.username = normaliseUsername (fields.username);
        if (fields.username === '')
            throw new HttpError (400, 'Missing required field: username');
        requireLengths (fields);

        const conflict = conflictMessage (users, fields.username, fields.email);
        if (conflict)
            throw new HttpError (409, conflict);
        signUps.admit (addressOf (req));

        const { password, ...profile } = fields;
        const password_hash = await hashPassword (password);

        let user;
        try
        {
            user = users.create ({ ...profile, password_hash });
            if (! user)
                throw new HttpError (409, 'Username already taken');
        }
        catch (error)
        {
            // Another registration for the same name may have landed while hashing.
            if (isUniqueViolation (error))
                throw new HttpError (409, conflictMessage (users, fields.username, fields.email) || 'User already exists');
            throw error;
        }

        return { status: 201, body: { message: 'User registered', userId: user.id, username: user.username } };
    }, { public: true });

    router.post ('/auth/login', async ({ req, body }) =>
    {
        if (isBlank (body.username) || typeof body.password !== 'string' || body.password === '')
            throw new HttpError (400, 'Username and password are required');
        const username = normaliseUsername (body.username);
        requireWellFormedPassword (body.password);
        const hwid = typeof body.hwid === 'string' ? body.hwid : '';
        if (hwid.length > textLengths.hwid)
            throw new HttpError (400, `hwid may be at most ${textLengths.hwid} characters`);

        const who = { username, address: req.socket.remoteAddress || 'unknown' };
        const waitMs = throttle.waitMs (who);
        if (waitMs > 0)
        {
            const seconds = Math.ceil (waitMs / 1000);
            throw new HttpError (429, `Too many failed sign-ins; try again in ${seconds} s`, { 'Retry-After': String (seconds) });
        }

        const user = users.findByUsername (username);
        const valid = await verifyPassword (body.password, user ? user.password_hash : await decoyHash);
        if (! user || ! valid)
        {
            throttle.failed (who);
            throw new HttpError (401, invalidLogin);
        }
        throttle.succeeded (who);

        const token = newToken();
        users.addSession (hashToken (token), user.id, hwid);

        return {
            status: 200,
            body: {
                message: 'Login successful',
                token,
                userId: user.id,
                username: user.username,
                email: user.email,
                first_name: user.first_name,
                last_name: user.last_name,
            },
        };
    }, { public: true });

    // Ends the caller's session: its token is refused from now on, and the sockets it opened are closed.
    router.post ('/auth/logout', ({ req }) =>
    {
        const tokenHash = hashToken (bearerToken (req));
        users.endSession (tokenHash);
        events.endSession (tokenHash);
        return { status: 200, body: { message: 'Signed out' } };
    }, { bodyLimit: smallJsonLimit });
}

module.exports = { register };

