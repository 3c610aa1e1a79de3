'use strict';

const fs = require ('node:fs');

// The header chunks (RIFF, fmt, and those a writer puts before the data) fit well within this.
const headerBytes = 64 * 1024;

/**
 * The format of a PCM WAV file from its first bytes: { channels, sampleRate,
 * bitsPerSample, frames } or null when it is not one (no RIFF/WAVE, no fmt or
 * data chunk, a data chunk longer than the file).
 */
function readWavFormat (head, fileSize)
{
    if (head.length < 12 || head.toString ('latin1', 0, 4) !== 'RIFF' || head.toString ('latin1', 8, 12) !== 'WAVE')
        return null;
    let format = null;
    for (let at = 12; at + 8 <= head.length;)
    {
        const id = head.toString ('latin1', at, at + 4);
        const size = head.readUInt32LE (at + 4);
        if (id === 'fmt ' && size >= 16 && at + 24 <= head.length)
        {
            format = { channels: head.readUInt16LE (at + 10), sampleRate: head.readUInt32LE (at + 12), bitsPerSample: head.readUInt16LE (at + 22) };
        }
        else if (id === 'data')
        {
            const frameBytes = format ? format.channels * Math.ceil (format.bitsPerSample / 8) : 0;
            if (! format || frameBytes === 0 || at + 8 + size > fileSize)
                return null;
            return { ...format, frames: Math.floor (size / frameBytes) };
        }
        at += 8 + size + (size % 2);
    }
    return null;
}

/** readWavFormat of a stored file; null when it cannot be read or is no WAV. */
async function wavFormatOfFile (file)
{
    const handle = await fs.promises.open (file, 'r');
    try
    {
        const { size } = await handle.stat ();
        const head = Buffer.alloc (Math.min (size, headerBytes));
        await handle.read (head, 0, head.length, 0);
        return { size, format: readWavFormat (head, size) };
    }
    finally
    {
        await handle.close ();
    }
}

module.exports = { readWavFormat, wavFormatOfFile };
