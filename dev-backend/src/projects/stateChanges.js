'use strict';

/**
 * The one way a fold changes a project's merged state. Every change goes through here, so that
 * what the state costs as its "projectState" frame carries it (the document, and its playlist
 * again) is known after each edit without measuring the whole, and an edit that would make the
 * state too large can be taken back.
 *
 * A state is a tree of containers (the document itself, "playlist" with its list "notes",
 * "patterns" with "patterns", "markers" with "markers", "automation" with the lanes by id,
 * "vstPlugins" with each track's chain) whose other values are units: a clip, a pattern, a
 * marker, a lane, a track's plug-in chain, a section of its own ("tempoMap",
 * "trackGroups", ...). Units are frozen: a fold replaces a unit, never changes one in place, so
 * that a unit's size is measured once (when it comes in) and a change can be undone by putting
 * the old unit back. A fold that tried to change one would throw, and the edit be left out.
 *
 * Containers have no prototype (those made here, and those of a document read from JSON when
 * adopted): a key of a map is an id a member chose ("__proto__", "constructor", a lane named
 * "points"), which must be a member like any other, never reach Object.prototype.
 */

// Which members of which container are containers themselves ('list': an array of units, 'map':
// an object of units by key); every other member is a unit.
const layout = {
    playlist: { notes: 'list' },
    patterns: { patterns: 'list' },
    markers: { markers: 'list' },
    automation: { lanes: 'map' },
    vstPlugins: 'map',
};

// The document's playlist travels twice in its frame (as part of the state, and alone for older
// readers): what changes in it counts twice.
const playlistKey = 'playlist';

const isObject = (value) => value !== null && typeof value === 'object' && ! Array.isArray (value);

// Unit -> its UTF-8 JSON bytes; units are frozen, so this never goes stale.
const unitBytes = new WeakMap ();
// Container -> { layout (this container's), weight (1, or 2 within the playlist) }.
const containers = new WeakMap ();

// What JSON.stringify writes escaped: a quote, a backslash, a control character, a lone half of a
// surrogate pair (as \udxxx, where its UTF-8 length counts a U+FFFD of three bytes).
const escaped = /["\\\u0000-\u001f]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
const shortEscapes = new Set (['"', '\\', '\b', '\f', '\n', '\r', '\t']);

/** The UTF-8 bytes of a text as JSON.stringify writes it, quotes included. */
function textBytes (text)
{
    let bytes = Buffer.byteLength (text) + 2;
    escaped.lastIndex = 0;
    if (! escaped.test (text))
        return bytes;
    escaped.lastIndex = 0;
    for (const [c] of text.matchAll (escaped))
        bytes += shortEscapes.has (c) ? 1 : (c.charCodeAt (0) < 0x20 ? 5 : 3);
    return bytes;
}

const leftOut = (value) => value === undefined || typeof value === 'function' || typeof value === 'symbol';

/** The bytes of a value as JSON.stringify writes it (0 for what it leaves out), counted without
    writing it: a unit of megabytes costs no text of its own to be measured. */
function jsonBytes (value)
{
    if (leftOut (value))
        return 0;
    let bytes = 0;
    const stack = [value];
    while (stack.length > 0)
    {
        const item = stack.pop ();
        if (item === null)
            bytes += 4;
        else if (typeof item === 'string')
            bytes += textBytes (item);
        else if (typeof item === 'number')
            bytes += Number.isFinite (item) ? String (item).length : 4;
        else if (typeof item === 'boolean')
            bytes += item ? 4 : 5;
        else if (Array.isArray (item))
        {
            bytes += 2 + Math.max (0, item.length - 1);
            for (const element of item)
                stack.push (leftOut (element) ? null : element);
        }
        else
        {
            let members = 0;
            for (const key of Object.keys (item))
            {
                const member = item[key];
                if (leftOut (member))
                    continue;
                bytes += textBytes (key) + 1;
                ++members;
                stack.push (member);
            }
            bytes += 2 + Math.max (0, members - 1);
        }
    }
    return bytes;
}

function deepFreeze (value)
{
    if (value === null || typeof value !== 'object' || Object.isFrozen (value))
        return value;
    const stack = [value];
    while (stack.length > 0)
    {
        const item = stack.pop ();
        Object.freeze (item);
        for (const key of Object.keys (item))
        {
            const child = item[key];
            if (child !== null && typeof child === 'object' && ! Object.isFrozen (child))
                stack.push (child);
        }
    }
    return value;
}

/** A unit made ready to be kept: frozen, its bytes known. */
function adoptUnit (value)
{
    if (value === null || typeof value !== 'object')
        return value;
    deepFreeze (value);
    if (! unitBytes.has (value))
        unitBytes.set (value, jsonBytes (value));
    return value;
}

function bytesOfUnit (value)
{
    if (value === null || typeof value !== 'object')
        return jsonBytes (value);
    let bytes = unitBytes.get (value);
    if (bytes === undefined)
    {
        bytes = jsonBytes (value);
        if (Object.isFrozen (value))
            unitBytes.set (value, bytes);
    }
    return bytes;
}

/** What a member costs inside an object beyond its value: its key, the colon and a comma. */
function memberBytes (key)
{
    return Buffer.byteLength (JSON.stringify (key)) + 2;
}

/** Registers a container (and every container below it) with its layout and weight, freezing its
    units; an object container loses its prototype. */
function adoptContainer (container, shape, weight)
{
    if (shape !== 'list' && Object.getPrototypeOf (container) !== null)
        Object.setPrototypeOf (container, null);
    containers.set (container, { shape, weight });
    if (shape === 'list')
    {
        for (const unit of container)
            adoptUnit (unit);
        return;
    }
    for (const key of Object.keys (container))
    {
        const childShape = shape === 'map' ? undefined : shape[key];
        const value = container[key];
        if (childShape !== undefined && isContainerOf (value, childShape))
            adoptContainer (value, childShape, weight === 2 || (shape === layout && key === playlistKey) ? 2 : weight);
        else
            adoptUnit (value);
    }
}

function isContainerOf (value, shape)
{
    return shape === 'list' ? Array.isArray (value) : isObject (value);
}

/** The JSON bytes of a container whose units were adopted, from their known sizes: a document of
    megabytes is not written out again to be measured. */
function containerBytes (container, shape)
{
    if (shape === 'list')
    {
        let bytes = 2 + Math.max (0, container.length - 1);
        for (const unit of container)
            bytes += bytesOfUnit (unit);
        return bytes;
    }
    let bytes = 2;
    let members = 0;
    for (const key of Object.keys (container))
    {
        const value = container[key];
        if (value === undefined || typeof value === 'function' || typeof value === 'symbol')
            continue;
        const childShape = shape === 'map' ? undefined : shape[key];
        bytes += memberBytes (key) + (childShape !== undefined && isContainerOf (value, childShape) ? containerBytes (value, childShape) : bytesOfUnit (value));
        ++members;
    }
    // memberBytes counts a comma after every member: the last has none.
    return members > 0 ? bytes - 1 : bytes;
}

/** frameBytesOf for an adopted document, from its units' known sizes. */
function adoptedFrameBytes (document)
{
    const { playlist } = document;
    const playlistBytes = playlist === undefined ? 0 : (isObject (playlist) ? containerBytes (playlist, layout.playlist) : bytesOfUnit (playlist));
    return containerBytes (document, layout) + playlistBytes;
}

/**
 * A state with its size: { document, bytes }, where bytes is what its "projectState" frame
 * carries of it (the document's JSON and its playlist's again). Measures the document once.
 */
function adoptState (document)
{
    const state = isObject (document) ? document : {};
    adoptContainer (state, layout, 1);
    return { document: state, bytes: adoptedFrameBytes (state) };
}

/** The bytes of a document as a "projectState" frame carries it, measured whole. */
function frameBytesOf (document)
{
    return jsonBytes (document) + (document.playlist !== undefined ? jsonBytes (document.playlist) : 0);
}

/**
 * The changes of one edit to a state ({ document, bytes }): made in place at once, undone in
 * reverse by rollback (), kept by commit (). `grew` is the bytes the edit added (less what it
 * took away).
 */
class StateChanges
{
    constructor (entry)
    {
        this.entry = entry;
        this.undo = [];
        this.startBytes = entry.bytes;
    }

    get grew ()
    {
        return this.entry.bytes - this.startBytes;
    }

    weightOf (container)
    {
        const known = containers.get (container);
        if (! known)
            throw new Error ('a fold changed an object that is not a container of the state');
        return known;
    }

    /** The container at this member of a container, made (empty) when it is missing or not one. */
    container (parent, key)
    {
        const { shape } = this.weightOf (parent);
        const childShape = shape === 'list' || shape === 'map' ? undefined : shape[key];
        if (childShape === undefined)
            throw new Error (`"${key}" is not a container of the state`);
        const existing = parent[key];
        if (isContainerOf (existing, childShape))
            return existing;
        const made = childShape === 'list' ? [] : Object.create (null);
        this.set (parent, key, made);
        return made;
    }

    /** Sets a member of an object container (undefined removes it), or an element of a list. */
    set (container, key, value)
    {
        const { shape, weight } = this.weightOf (container);
        if (Array.isArray (container))
        {
            if (! Number.isInteger (key) || key < 0 || key >= container.length)
                throw new Error ('a list element that is not there');
            const old = container[key];
            const kept = adoptUnit (value);
            this.entry.bytes += weight * (bytesOfUnit (kept) - bytesOfUnit (old));
            container[key] = kept;
            this.undo.push (() => { container[key] = old; });
            return;
        }

        const had = Object.hasOwn (container, key);
        const old = container[key];
        const childShape = shape === 'map' ? undefined : shape[key];
        const childWeight = weight === 2 || (shape === layout && key === playlistKey) ? 2 : weight;
        const oldBytes = had ? childWeight * this.valueBytes (old, childShape) + weight * memberBytes (key) : 0;
        let newBytes = 0;
        if (value !== undefined)
        {
            if (childShape !== undefined && isContainerOf (value, childShape))
                adoptContainer (value, childShape, childWeight);
            else
                adoptUnit (value);
            newBytes = childWeight * this.valueBytes (value, childShape) + weight * memberBytes (key);
            container[key] = value;
        }
        else
        {
            delete container[key];
        }
        this.entry.bytes += newBytes - oldBytes;
        this.undo.push (() =>
        {
            if (had)
                container[key] = old;
            else
                delete container[key];
        });
    }

    /** The JSON bytes of a member's value: a container is measured whole (one made by a fold is empty). */
    valueBytes (value, childShape)
    {
        return childShape !== undefined && isContainerOf (value, childShape) ? jsonBytes (value) : bytesOfUnit (value);
    }

    /** Makes another document the state (a full push, a restore): the old one comes back on rollback. */
    replaceAll (document)
    {
        const root = this.entry.document;
        const before = Object.entries (root);
        const bytesBefore = this.entry.bytes;
        for (const key of Object.keys (root))
            delete root[key];
        Object.assign (root, document);
        adoptContainer (root, layout, 1);
        this.entry.bytes = adoptedFrameBytes (root);
        this.undo.push (() =>
        {
            for (const key of Object.keys (root))
                delete root[key];
            for (const [key, value] of before)
                root[key] = value;
            this.entry.bytes = bytesBefore;
        });
    }

    /** Adds a unit at the end of a list. */
    push (list, value)
    {
        const { weight } = this.weightOf (list);
        const kept = adoptUnit (value);
        this.entry.bytes += weight * (bytesOfUnit (kept) + (list.length > 0 ? 1 : 0));
        list.push (kept);
        this.undo.push (() => { list.pop (); });
    }

    /** Removes the element at index from a list. */
    remove (list, index)
    {
        const { weight } = this.weightOf (list);
        const [old] = list.splice (index, 1);
        this.entry.bytes -= weight * (bytesOfUnit (old) + (list.length > 0 ? 1 : 0));
        this.undo.push (() => { list.splice (index, 0, old); });
    }

    /** Keeps the elements of a list that pass the test, in order. */
    keep (list, test)
    {
        const { weight } = this.weightOf (list);
        const before = list.slice ();
        const kept = [];
        for (const unit of before)
        {
            if (test (unit))
                kept.push (unit);
            else
                this.entry.bytes -= weight * (bytesOfUnit (unit) + 1);
        }
        if (kept.length === before.length)
            return;
        if (kept.length === 0)
            this.entry.bytes += weight;
        list.length = 0;
        list.push (...kept);
        this.undo.push (() =>
        {
            list.length = 0;
            list.push (...before);
        });
    }

    /** Puts a list's units in another order (its size stays). */
    sort (list, compare)
    {
        this.weightOf (list);
        const before = list.slice ();
        list.sort (compare);
        this.undo.push (() =>
        {
            list.length = 0;
            list.push (...before);
        });
    }

    rollback ()
    {
        for (let i = this.undo.length - 1; i >= 0; --i)
            this.undo[i] ();
        this.undo = [];
        this.entry.bytes = this.startBytes;
    }

    commit ()
    {
        this.undo = [];
        this.startBytes = this.entry.bytes;
    }
}

module.exports = { StateChanges, adoptState, frameBytesOf, jsonBytes };
