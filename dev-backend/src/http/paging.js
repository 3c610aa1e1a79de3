'use strict';

const { HttpError } = require ('./errors');

function readCount (query, name, fallback, { min, max })
{
    if (! query.has (name))
        return fallback;
    const text = query.get (name);
    if (! /^\d{1,9}$/.test (text) || Number (text) < min)
        throw new HttpError (400, `${name} must be ${min > 0 ? 'a positive' : 'a non-negative'} integer`);
    return Math.min (Number (text), max);
}

/**
 * The page a list request asks for: { limit, offset } from ?limit= (at most
 * `size.max`, `size.default` when absent) and ?offset= (0 when absent); 400
 * for anything but digits.
 */
function readPage (query, size)
{
    return {
        limit: readCount (query, 'limit', size.default, { min: 1, max: size.max }),
        offset: readCount (query, 'offset', 0, { min: 0, max: 1e9 }),
    };
}

module.exports = { readPage };
