'use strict';

const { HttpError } = require ('./errors');

function isBlank (value)
{
    return typeof value !== 'string' || value.trim() === '';
}

/** The named members, trimmed; 400 naming every one that is missing, not text, or blank. */
function requireText (body, names)
{
    const missing = names.filter ((name) => isBlank (body[name]));
    if (missing.length > 0)
        throw new HttpError (400, `Missing required field${missing.length > 1 ? 's' : ''}: ${missing.join (', ')}`);
    return Object.fromEntries (names.map ((name) => [name, body[name].trim()]));
}

/** An optional text member: '' when absent or null, 400 when present with another type. */
function optionalText (body, name)
{
    const value = body[name];
    if (value === undefined || value === null)
        return '';
    if (typeof value !== 'string')
        throw new HttpError (400, `${name} must be a string`);
    return value;
}

module.exports = { requireText, optionalText, isBlank };
