'use strict';

const { HttpError } = require ('../http/errors');

const hourMs = 60 * 60 * 1000;

/**
 * Accounts made from one address in an hour, counted in the database (so that several servers
 * behind one database share the count): past `perHour`, a sign-up from that address is refused
 * with 429 until the oldest of them is an hour old. Counted as the account is about to be made,
 * before its password is hashed, so that a flood of sign-ups costs no more than the bound.
 */
function signUpThrottle (db, { perHour, now = () => Date.now () })
{
    const prune = db.prepare ('DELETE FROM sign_ups WHERE created_at <= ?');
    const inHour = db.prepare ('SELECT COUNT(*) AS count, MIN(created_at) AS oldest FROM sign_ups WHERE address = ? AND created_at > ?');
    const insert = db.prepare ('INSERT INTO sign_ups (address, created_at) VALUES (?, ?)');

    const admit = db.transaction ((address) =>
    {
        const at = now ();
        prune.run (at - hourMs);
        const { count, oldest } = inHour.get (address, at - hourMs);
        if (count >= perHour)
        {
            const seconds = Math.max (1, Math.ceil ((oldest + hourMs - at) / 1000));
            throw new HttpError (429, `Too many accounts were made from this address; try again in ${seconds} s`, { 'Retry-After': String (seconds) });
        }
        insert.run (address, at);
    });

    return {
        /** Counts a sign-up from the address, or throws 429 past the bound. */
        admit: (address) => admit.immediate (address),
    };
}

module.exports = { signUpThrottle };
