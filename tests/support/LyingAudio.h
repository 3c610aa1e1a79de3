#pragma once

#include <juce_core/juce_core.h>

#include <sys/resource.h>

namespace lumivard::test
{
/** A small WAV file whose header claims `dataBytes` of samples that are not there: the file holds
    only its header and zeros up to `fileBytes`. */
inline juce::File writeLyingWav (const juce::File& file, int channels, int bitsPerSample, juce::uint32 dataBytes, int fileBytes = 1024)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = channels * bitsPerSample / 8;
    out.write ("RIFF", 4);
    out.writeInt ((int) 0xfffffff0u);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) (bitsPerSample == 32 ? 3 : 1)); // float or integer PCM
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    while ((int) out.getDataSize() < fileBytes)
        out.writeByte (0);

    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

/** The process's peak resident memory so far, in megabytes. */
inline double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}
} // namespace lumivard::test
