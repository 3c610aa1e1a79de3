'use strict';

/**
 * The tempo map in the merged state ("tempoMap"), kept as every member's TempoMap holds it after
 * the same edits: a "tempoAutomation" replaces it with what a member reads of the map it carries,
 * and a "tempoChange" sets its tempo as a member reads one. Where a member reads numbers, a map
 * of an edit or of a pushed document holds only numbers, flags or null (others are refused: see
 * editChecks.tempoMapProblem), each read here as the client's JsonReader reads it.
 */

const { bounds, isObject, isNumber, clamp, readWhole } = require ('./foldValues');

// The bounds of the client's TempoMap.
const tempoBounds = { min: 20, max: 999 };
const sampleRates = { min: 8000, max: 384000 };
const lastEventTick = 2 ** 40;
const lastEventBar = 100000;
const longestBeat = 3840;

// The tempo a "tempoChange" may set, as the clients take it.
const changeTempo = { min: 30, max: 300 };

/** A value as the client reads it into a flag: a number other than 0, or true. */
function flagOf (value)
{
    return typeof value === 'boolean' ? value : (isNumber (value) && value !== 0);
}

const isSignature = (numerator, denominator) => numerator >= 1 && denominator >= 1 && denominator <= longestBeat;

/** The events of a list that a member keeps, in order of place: one per place (the later one),
    at most as many places as a map holds (the first ones). read gives [place, event], or nothing
    for an event a member drops. */
function eventsByPlace (list, read)
{
    const byPlace = new Map ();
    for (const element of list)
    {
        const kept = isObject (element) ? read (element) : undefined;
        if (! kept)
            continue;
        const [place, event] = kept;
        if (byPlace.size < bounds.tempoEvents || byPlace.has (place))
            byPlace.set (place, event);
    }
    return [...byPlace.keys ()].sort ((a, b) => a - b).map ((place) => byPlace.get (place));
}

function tempoEventOf (event)
{
    // An event without a tempo is no tempo change.
    if (! isNumber (event.bpm))
        return undefined;
    const timeTicks = readWhole (event.timeTicks, 0, lastEventTick);
    return [timeTicks, { timeTicks, bpm: clamp (event.bpm, tempoBounds.min, tempoBounds.max), isRamp: flagOf (event.isRamp) }];
}

function signatureEventOf (event)
{
    const barNumber = readWhole (event.barNumber, 0, lastEventBar);
    const numerator = readWhole (event.numerator);
    const denominator = readWhole (event.denominator);
    // A signature without a usable beat would divide by zero in every conversion: members drop it.
    return isSignature (numerator, denominator) ? [barNumber, { barNumber, numerator, denominator }] : undefined;
}

/** A tempo map as a member reads one (TempoMap::fromJson): what it leaves at its own or the
    default value (a sample rate it cannot use, a missing tempo, a signature it cannot use) is left
    out, and so is a list the map does not give. */
function tempoMapFrom (object)
{
    const map = {};
    if (isNumber (object.sampleRate) && object.sampleRate >= sampleRates.min && object.sampleRate <= sampleRates.max)
        map.sampleRate = object.sampleRate;
    if (isNumber (object.defaultTempo))
        map.defaultTempo = clamp (object.defaultTempo, tempoBounds.min, tempoBounds.max);
    const numerator = readWhole (object.defaultTimeSignatureNum);
    const denominator = readWhole (object.defaultTimeSignatureDenom);
    if (isSignature (numerator, denominator))
    {
        map.defaultTimeSignatureNum = numerator;
        map.defaultTimeSignatureDenom = denominator;
    }
    if (Array.isArray (object.tempoEvents))
        map.tempoEvents = eventsByPlace (object.tempoEvents, tempoEventOf);
    if (Array.isArray (object.timeSigEvents))
        map.timeSigEvents = eventsByPlace (object.timeSigEvents, signatureEventOf);
    return map;
}

/** The tempo of a "tempoChange" as every member reads it (the leading whole number of its text,
    String::getIntValue), or undefined when members may read it otherwise than here: a number of a
    million or more (which a member may write out with an exponent), a fraction within a millionth
    below a whole number (which its text may round up), or a text whose number follows white space
    other than ASCII's. */
function changedTempo (value)
{
    if (isNumber (value))
    {
        const whole = Math.trunc (value);
        return Math.abs (value) < 1e6 && Math.abs (value - whole) < 1 - 1e-6 ? whole : undefined;
    }
    if (typeof value !== 'string')
        return undefined;
    const [, sign, digits, after] = /^[\t\n\v\f\r ]*(-?)([0-9]*)([^]?)/.exec (value);
    if (digits === '' && /\s/u.test (after))
        return undefined;
    return (sign ? -1 : 1) * Number (digits);
}

function foldTempo (state, change, event, data)
{
    if (event === 'tempoAutomation')
    {
        if (! isObject (data.tempoMap))
            return 'no tempo map';
        change.set (state, 'tempoMap', tempoMapFrom (data.tempoMap));
        return 'tempo map';
    }
    // No member applies a tempo it does not read, or one out of its range.
    const tempo = changedTempo (data.tempo);
    if (! (tempo >= changeTempo.min && tempo <= changeTempo.max))
        return `not folded: no tempo of ${changeTempo.min} to ${changeTempo.max} BPM`;
    change.set (state, 'tempoMap', { ...(isObject (state.tempoMap) ? state.tempoMap : {}), defaultTempo: tempo });
    return 'tempo';
}

module.exports = { foldTempo, tempoMapFrom };
