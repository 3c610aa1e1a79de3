'use strict';

const { Encoder, Decoder, PacketType, protocol } = require ('socket.io-parser');
const { handledLarge } = require ('../limits/collection');

/**
 * socket.io's packet decoder with bounds checked before anything is parsed.
 *
 * Engine.io's frame limit covers a whole connection, whichever namespaces it
 * joined; here each packet is measured against its own namespace's limit, its
 * nesting depth and its number of values are counted by a scan of the text, and
 * only a packet within all three reaches JSON.parse. An event that is refused
 * still reaches its namespace, with a RefusedPayload in place of its arguments,
 * so that the namespace can tell the sender (its connection stays); any other
 * packet out of bounds, and every binary packet (no client sends one, and their
 * attachments would arrive outside these limits), ends the connection.
 */

/** What an event carries instead of its arguments when the decoder refused them. */
class RefusedPayload
{
    constructor (reason, limit, texts = {})
    {
        this.reason = reason;   // 'tooLarge', 'tooDeep' or 'tooManyValues'
        this.limit = limit;     // bytes of the packet, levels of the payload, or values
        this.texts = texts;     // short texts of the payload's own members (its "editId"), read unparsed
    }

    /** Why, for a log line. */
    get why ()
    {
        if (this.reason === 'tooDeep')
            return `payload nested deeper than ${this.limit} levels`;
        return this.reason === 'tooLarge' ? `payload larger than ${this.limit} bytes` : `payload of more than ${this.limit} values`;
    }
}

// The text length of a decoded event's packet, kept on its argument list for the log.
const packetBytes = Symbol ('packetBytes');

const maxEventNameLength = 256;

/** Bytes of `text` as UTF-8 when they might exceed `limit` (a UTF-16 unit is at most 3 bytes). */
function exceedsBytes (text, limit)
{
    return text.length > limit || (text.length * 3 > limit && Buffer.byteLength (text) > limit);
}

/**
 * Where a packet's namespace and JSON start, read as socket.io-parser reads them:
 * <type>[<nsp>,][<id>]<json>. Binary packet types are refused by the caller.
 */
function readHeader (text)
{
    const type = Number (text.charAt (0));
    let i = 0;
    let nsp = '/';
    if (text.charAt (1) === '/')
    {
        const comma = text.indexOf (',', 1);
        const end = comma < 0 ? text.length : comma;
        nsp = text.substring (1, end);
        i = end;
    }
    while (i + 1 < text.length && text.charCodeAt (i + 1) >= 0x30 && text.charCodeAt (i + 1) <= 0x39)
        ++i;
    return { type, nsp, jsonStart: i + 1 };
}

/** The end of the JSON string starting at `quote` (the index after its closing quote), or -1. */
function stringEnd (text, quote)
{
    for (let i = quote + 1; ;)
    {
        const next = text.indexOf ('"', i);
        if (next < 0)
            return -1;
        let backslashes = 0;
        for (let j = next - 1; text.charCodeAt (j) === 0x5c; --j)
            ++backslashes;
        if (backslashes % 2 === 0)
            return next + 1;
        i = next + 1;
    }
}

/** The event name of an event packet's JSON (its first element, a short string), or null. */
function eventName (text, start)
{
    let i = start;
    const skipSpace = () => { while (/\s/.test (text.charAt (i))) ++i; };
    skipSpace ();
    if (text.charAt (i) !== '[')
        return null;
    ++i;
    skipSpace ();
    if (text.charAt (i) !== '"')
        return null;
    const end = stringEnd (text, i);
    if (end < 0 || end - i > maxEventNameLength * 6 + 2)
        return null;
    try
    {
        const name = JSON.parse (text.substring (i, end));
        return name.length <= maxEventNameLength ? name : null;
    }
    catch
    {
        return null;
    }
}

const isJsonSpace = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/** A JSON string's value, or null. */
function stringValue (text, quote, end)
{
    try
    {
        const value = JSON.parse (text.substring (quote, end));
        return typeof value === 'string' ? value : null;
    }
    catch
    {
        return null;
    }
}

/**
 * The texts of the members `names` of an event's payload object (the packet's second element) of
 * at most `maxLength` characters: { name: text } (the last one of a name, as JSON.parse takes it).
 * Read by one scan that steps over every other value without parsing it, so that a refused event
 * can still be answered under the id its sender gave it.
 */
function payloadTexts (text, start, names, maxLength)
{
    const found = {};
    let i = start;
    const skipSpace = () => { while (isJsonSpace (text.charCodeAt (i))) ++i; };
    const expect = (c) =>
    {
        skipSpace ();
        if (text.charCodeAt (i) !== c)
            return false;
        ++i;
        return true;
    };
    if (! expect (0x5b))                                     // [
        return found;
    skipSpace ();
    const nameEnd = text.charCodeAt (i) === 0x22 ? stringEnd (text, i) : -1;
    if (nameEnd < 0)
        return found;
    i = nameEnd;
    if (! expect (0x2c) || ! expect (0x7b))                  // , {
        return found;
    for (;;)
    {
        skipSpace ();
        const keyEnd = text.charCodeAt (i) === 0x22 ? stringEnd (text, i) : -1;
        if (keyEnd < 0)
            return found;
        const key = keyEnd - i <= maxEventNameLength ? stringValue (text, i, keyEnd) : null;
        i = keyEnd;
        if (! expect (0x3a))                                 // :
            return found;
        skipSpace ();
        if (text.charCodeAt (i) === 0x22)
        {
            const end = stringEnd (text, i);
            if (end < 0)
                return found;
            if (names.includes (key) && end - i <= maxLength * 6 + 2)
            {
                const value = stringValue (text, i, end);
                if (value !== null && value.length <= maxLength)
                    found[key] = value;
            }
            i = end;
        }
        else
        {
            // Another value: up to the comma or brace that ends it, strings and nesting stepped over.
            for (let depth = 0; i < text.length; ++i)
            {
                const c = text.charCodeAt (i);
                if (c === 0x22)
                {
                    const end = stringEnd (text, i);
                    if (end < 0)
                        return found;
                    i = end - 1;
                }
                else if (c === 0x5b || c === 0x7b)
                    ++depth;
                else if ((c === 0x5d || c === 0x7d) && depth-- === 0)
                    break;
                else if (c === 0x2c && depth === 0)
                    break;
            }
        }
        if (! expect (0x2c))
            return found;
    }
}

/**
 * Scans JSON text from `start` up to `end` iteratively, without parsing it: null
 * when it is within the depth and value bounds, else the reason. Values are
 * counted as containers plus separators, which is at least the number of values.
 */
function scanJson (text, start, { maxDepth, maxValues, end = text.length })
{
    let depth = 0;
    let values = 1;
    for (let i = start; i < end; ++i)
    {
        const c = text.charCodeAt (i);
        if (c === 0x22)                              // a string: jump over it whole
        {
            const end = stringEnd (text, i);
            if (end < 0)
                return null;                         // malformed: JSON.parse refuses it
            i = end - 1;
        }
        else if (c === 0x5b || c === 0x7b)           // [ {
        {
            if (++depth > maxDepth)
                return 'tooDeep';
            if (++values > maxValues)
                return 'tooManyValues';
        }
        else if (c === 0x5d || c === 0x7d)           // ] }
            --depth;
        else if (c === 0x2c && ++values > maxValues) // ,
            return 'tooManyValues';
    }
    return null;
}

/**
 * The parser to give socket.io's Server (its `parser` option). `limits`:
 * - frameBytes (nsp): the largest packet of a namespace (null for one not served);
 * - otherFrameBytes: for connect packets and namespaces not served;
 * - eventBytes (nsp, event): a tighter limit for one event, or Infinity;
 * - maxDepth: the nesting bound of any packet's JSON;
 * - maxValues (nsp): the value bound of a namespace's packets (a number: the same for all);
 * - refusedPayloadTexts, maxRefusedPayloadText: the members of a refused event's payload read
 *   (texts of at most that many characters), so that its sender can be answered.
 * A packet's size is its whole text plus the engine.io type byte, as it travels.
 */
function boundedParser (limits)
{
    class BoundedDecoder extends Decoder
    {
        decodeString (text)
        {
            handledLarge (text.length);
            const { type, nsp, jsonStart } = readHeader (text);
            if (type === PacketType.BINARY_EVENT || type === PacketType.BINARY_ACK)
                throw new Error ('binary packets are not accepted');

            const frameLimit = type === PacketType.CONNECT ? limits.otherFrameBytes : (limits.frameBytes (nsp) ?? limits.otherFrameBytes);
            const name = type === PacketType.EVENT ? eventName (text, jsonStart) : null;
            const byteLimit = name === null ? frameLimit : Math.min (frameLimit, limits.eventBytes (nsp, name));
            // The engine.io message type ("4") travels in the frame too. Of a packet too large,
            // only the part within the limit is scanned: nesting found there is named first.
            const tooLarge = exceedsBytes (text, byteLimit - 1);
            const maxValues = typeof limits.maxValues === 'function' ? limits.maxValues (type === PacketType.CONNECT ? '/' : nsp) : limits.maxValues;
            const bounds = { maxDepth: limits.maxDepth, maxValues, end: tooLarge ? Math.min (text.length, byteLimit) : text.length };
            const refused = scanJson (text, jsonStart, bounds) ?? (tooLarge ? 'tooLarge' : null);
            if (refused === null)
            {
                const packet = super.decodeString (text);
                if (Array.isArray (packet.data))
                    Object.defineProperty (packet.data, packetBytes, { value: text.length + 1 });
                return packet;
            }
            if (name === null)
                throw new Error (`packet refused: ${refused}`);

            // A payload's own depth is one level less than the packet's (its argument list).
            const limit = { tooLarge: byteLimit, tooDeep: limits.maxDepth - 1, tooManyValues: maxValues }[refused];
            const texts = payloadTexts (text, jsonStart, limits.refusedPayloadTexts ?? [], limits.maxRefusedPayloadText ?? 0);
            const data = [name, new RefusedPayload (refused, limit, texts)];
            Object.defineProperty (data, packetBytes, { value: text.length + 1 });
            return { type, nsp, data };
        }
    }

    return { protocol, Encoder, Decoder: BoundedDecoder };
}

/** The payload of an event's arguments that the decoder refused, or null. */
function refusalOf (args)
{
    return args.length === 1 && args[0] instanceof RefusedPayload ? args[0] : null;
}

module.exports = { boundedParser, RefusedPayload, refusalOf, packetBytes, scanJson };
