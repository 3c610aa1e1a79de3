'use strict';

const crypto = require ('node:crypto');

/** A 16-bit PCM WAV file of random samples, as the client uploads clip audio. */
function wavFile ({ channels = 1, sampleRate = 44100, frames = 441 } = {})
{
    const data = crypto.randomBytes (frames * channels * 2);
    const header = Buffer.alloc (44);
    header.write ('RIFF', 0, 'latin1');
    header.writeUInt32LE (36 + data.length, 4);
    header.write ('WAVEfmt ', 8, 'latin1');
    header.writeUInt32LE (16, 16);
    header.writeUInt16LE (1, 20);
    header.writeUInt16LE (channels, 22);
    header.writeUInt32LE (sampleRate, 24);
    header.writeUInt32LE (sampleRate * channels * 2, 28);
    header.writeUInt16LE (channels * 2, 32);
    header.writeUInt16LE (16, 34);
    header.write ('data', 36, 'latin1');
    header.writeUInt32LE (data.length, 40);
    return Buffer.concat ([header, data]);
}

module.exports = { wavFile };
