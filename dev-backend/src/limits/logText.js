'use strict';

// C0 and C1 controls, DEL, the line and paragraph separators, the format
// characters that reorder or hide text (bidi controls, zero widths, BOM), lone
// surrogates, and the backslash itself, so that an escape read in a log line was
// always written by the escaping.
const unsafe = /[\\\u0000-\u001f\u007f-\u009f\u2028\u2029\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u206f\ufeff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function escapeChar (c)
{
    const code = c.charCodeAt (0);
    if (c === '\n') return '\\n';
    if (c === '\r') return '\\r';
    if (c === '\t') return '\\t';
    if (c === '\\') return '\\\\';
    return code < 0x100 ? `\\x${code.toString (16).padStart (2, '0')}` : `\\u${code.toString (16).padStart (4, '0')}`;
}

/** The text with every control and format character written as an escape, so that a log line stays one honest line. */
function escapeLogText (value)
{
    return String (value).replace (unsafe, escapeChar);
}

/** Wraps a log function so that every line it writes has its control characters escaped. */
function escapingLog (log)
{
    return (line) => log (escapeLogText (line));
}

module.exports = { escapeLogText, escapingLog };
