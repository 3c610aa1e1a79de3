'use strict';

const v8 = require ('node:v8');
const vm = require ('node:vm');

/**
 * A full garbage collection soon after this thread handled large texts.
 *
 * A frame or a state of megabytes leaves texts as large behind (the frame's text, its parsed
 * value, the JSON made of it for the sync worker), which V8 keeps until its next full collection,
 * and that comes when it likes: after a few such frames, or after dozens. What the server holds
 * then varied by tens of megabytes from one run to the next. Collected once after every few
 * megabytes of them, it holds that much at most.
 */

/** V8's full collection for this thread: the one a process started with --expose-gc has, else one
    exposed to a context made for it (the flag applies to contexts made after it is set). */
function fullCollection ()
{
    if (typeof globalThis.gc === 'function')
        return globalThis.gc;
    v8.setFlagsFromString ('--expose-gc');
    const exposed = vm.runInNewContext ('typeof gc === "function" ? gc : null');
    return exposed ?? (() => {});
}

const collect = fullCollection ();

// Texts of this many bytes or more count; a collection comes once they add up to the second.
const largeBytes = 256 * 1024;
const collectAfterBytes = 4 * 1024 * 1024;

let handled = 0;
let scheduled = null;

/** This thread has handled a text (or buffer) of `bytes`: a collection follows on the next turn
    once large ones have added up. */
function handledLarge (bytes)
{
    if (bytes < largeBytes)
        return;
    handled += bytes;
    if (handled < collectAfterBytes || scheduled)
        return;
    scheduled = setImmediate (() =>
    {
        scheduled = null;
        handled = 0;
        collect ();
    });
    scheduled.unref ();
}

module.exports = { handledLarge };
