'use strict';

const { HttpError } = require ('../http/errors');
const { requireText, isBlank } = require ('../http/validate');
const { isUniqueViolation } = require ('../db/database');
const { hashPassword, verifyPassword } = require ('./passwords');
const { newToken, hashToken } = require ('./tokens');

const registerFields = ['first_name', 'last_name', 'username', 'email', 'password'];
const invalidLogin = 'Invalid username or password';

function conflictMessage (users, username, email)
{
    if (users.findByUsername (username))
        return 'Username already taken';
    if (users.findByEmail (email))
        return 'Email already registered';
    return null;
}

function register (router, { users })
{
    // Checked against when the user name is unknown, so that a failed login takes
    // as long whether or not the account exists.
    const decoyHash = hashPassword (newToken());

    router.post ('/auth/register', async ({ body }) =>
    {
        const fields = requireText (body, registerFields);
        // The password is kept exactly as typed; only the other fields are trimmed.
        fields.password = body.password;

        const conflict = conflictMessage (users, fields.username, fields.email);
        if (conflict)
            throw new HttpError (409, conflict);

        const { password, ...profile } = fields;
        const password_hash = await hashPassword (password);

        let user;
        try
        {
            user = users.create ({ ...profile, password_hash });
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

    router.post ('/auth/login', async ({ body }) =>
    {
        if (isBlank (body.username) || typeof body.password !== 'string' || body.password === '')
            throw new HttpError (400, 'Username and password are required');

        const user = users.findByUsername (body.username.trim());
        const valid = await verifyPassword (body.password, user ? user.password_hash : await decoyHash);
        if (! user || ! valid)
            throw new HttpError (401, invalidLogin);

        const token = newToken();
        const hwid = typeof body.hwid === 'string' ? body.hwid : '';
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
}

module.exports = { register };
