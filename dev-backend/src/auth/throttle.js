'use strict';

/**
 * Failed sign-ins, counted per user name and address pair and per address in
 * the database (so that several servers behind one database share the count).
 * Once a key has had its free failures, every further failure makes it wait
 * longer before the next attempt: 1 s, 2 s, 4 s, ... up to 15 minutes. A user
 * name is slowed down only from the address that failed with it, so that
 * nobody can lock its owner out from elsewhere; guessing at many names from one
 * address is slowed down by the address's count. A success clears the pair's
 * count; an address's count clears only with time (a window without failures),
 * so that signing in to one's own account does not reset guessing at others
 * from the same address.
 */
const policies = {
    user: { free: 5 },
    // Many people may share an address (and every test of a run shares loopback).
    address: { free: 20 },
};
const baseDelayMs = 1000;
const maxDelayMs = 15 * 60 * 1000;
const windowMs = 60 * 60 * 1000;

function delayAfter (failures, free)
{
    if (failures <= free)
        return 0;
    return Math.min (maxDelayMs, baseDelayMs * 2 ** Math.min (failures - free - 1, 30));
}

function loginThrottle (db, { now = () => Date.now () } = {})
{
    const select = db.prepare ('SELECT * FROM login_failures WHERE key = ?');
    const upsert = db.prepare (`
        INSERT INTO login_failures (key, failures, last_failure_at, blocked_until) VALUES (@key, @failures, @at, @until)
        ON CONFLICT (key) DO UPDATE SET failures = @failures, last_failure_at = @at, blocked_until = @until`);
    const remove = db.prepare ('DELETE FROM login_failures WHERE key = ?');
    const prune = db.prepare ('DELETE FROM login_failures WHERE last_failure_at < ? AND blocked_until < ?');

    const keysOf = ({ username, address }) => [
        { key: `user:${username.toLowerCase ()}|${address}`, ...policies.user },
        { key: `address:${address}`, ...policies.address },
    ];

    const recordFailure = db.transaction ((keys, at) =>
    {
        prune.run (at - windowMs, at);
        for (const { key, free } of keys)
        {
            const row = select.get (key);
            const failures = row && at - row.last_failure_at < windowMs ? row.failures + 1 : 1;
            upsert.run ({ key, failures, at, until: at + delayAfter (failures, free) });
        }
    });

    return {
        /** Milliseconds until this user name may try again from this address (0: now). */
        waitMs (who)
        {
            const at = now ();
            let wait = 0;
            for (const { key } of keysOf (who))
            {
                const row = select.get (key);
                if (row && row.blocked_until > at)
                    wait = Math.max (wait, row.blocked_until - at);
            }
            return wait;
        },
        failed: (who) => recordFailure (keysOf (who), now ()),
        succeeded: (who) => remove.run (keysOf (who)[0].key),
    };
}

module.exports = { loginThrottle, delayAfter, policies };
