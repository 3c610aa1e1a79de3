/*
 * Turns float audio into Base64 text and back, with a flat byte block in between. encode lays the
 * channels out one after another and then maps each three bytes to four characters. decode
 * compares the size the text stands for with the wanted channels and samples before it decodes,
 * then copies the block channel by channel into a new buffer.
 */
#include "PlanarAudioBase64.h"

#include <cstring>

namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for characters outside the alphabet.
struct DecodeTable
{
    signed char values[256];

    DecodeTable()
    {
        // memset fills single bytes, and a signed char is one byte, so every character starts as
        // invalid until the 64 valid ones are filled in.
        std::memset (values, -1, sizeof (values));

        for (int i = 0; i < 64; ++i)
            values[(unsigned char) alphabet[i]] = (signed char) i;
    }
};

const DecodeTable& decodeTable()
{
    static const DecodeTable table;
    return table;
}

// memcpy reads the bits without breaking the aliasing rules; the swap acts on big-endian machines
// only, so the stored bytes do not depend on the machine.
inline juce::uint32 littleEndianBits (float sample)
{
    juce::uint32 bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return juce::ByteOrder::swapIfBigEndian (bits);
}

inline float floatFromLittleEndian (const unsigned char* bytes)
{
    juce::uint32 bits;
    std::memcpy (&bits, bytes, sizeof (bits));
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    float sample;
    std::memcpy (&sample, &bits, sizeof (sample));
    return sample;
}
} // namespace

juce::String PlanarAudioBase64::encode (const juce::AudioBuffer<float>& buffer)
{
    const auto channels = juce::jmax (0, buffer.getNumChannels());
    const auto samples = juce::jmax (0, buffer.getNumSamples());
    const auto totalBytes = (size_t) channels * (size_t) samples * 4;

    juce::MemoryBlock bytes (totalBytes);
    auto* out = static_cast<unsigned char*> (bytes.getData());

    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c);

        for (int i = 0; i < samples; ++i, out += 4)
        {
            const auto bits = littleEndianBits (source[i]);
            std::memcpy (out, &bits, 4);
        }
    }

    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    std::string text;
    // Rounded up to whole groups of four: one mono sample is 4 bytes and gives (4 + 2) / 3 * 4 = 8
    // characters; an empty buffer gives none.
    text.resize ((totalBytes + 2) / 3 * 4);
    auto* dest = text.data();
    size_t i = 0;

    for (; i + 3 <= totalBytes; i += 3)
    {
        const auto triple = ((juce::uint32) data[i] << 16) | ((juce::uint32) data[i + 1] << 8) | data[i + 2];
        *dest++ = alphabet[(triple >> 18) & 63];
        *dest++ = alphabet[(triple >> 12) & 63];
        *dest++ = alphabet[(triple >> 6) & 63];
        *dest++ = alphabet[triple & 63];
    }

    // 4 bytes leave one over, written as two characters and "=="; 8 bytes leave two, written as
    // three characters and one "=".
    if (const auto rest = totalBytes - i; rest > 0)
    {
        auto triple = (juce::uint32) data[i] << 16;

        if (rest == 2)
            triple |= (juce::uint32) data[i + 1] << 8;

        *dest++ = alphabet[(triple >> 18) & 63];
        *dest++ = alphabet[(triple >> 12) & 63];
        *dest++ = rest == 2 ? alphabet[(triple >> 6) & 63] : '=';
        *dest++ = '=';
    }

    return juce::String (juce::CharPointer_ASCII (text.data()), text.size());
}

std::unique_ptr<juce::AudioBuffer<float>> PlanarAudioBase64::decode (const juce::String& base64, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > maxChannels || numSamples < 1)
        return {};

    // Base64 is ASCII, so JUCE's UTF-8 storage holds it byte for byte.
    const auto* text = base64.toRawUTF8();
    const auto length = std::strlen (text);

    if (length == 0 || length % 4 != 0)
        return {};

    const auto expectedBytes = (juce::uint64) numChannels * (juce::uint64) numSamples * 4;
    // The length is at least 4 here, so both reads are in range. Eight characters ending in "=="
    // stand for 8 / 4 * 3 - 2 = 4 bytes.
    const auto padding = (size_t) (text[length - 1] == '=') + (size_t) (text[length - 2] == '=');
    const auto decodedBytes = (juce::uint64) (length / 4 * 3 - padding);

    if (decodedBytes != expectedBytes)
        return {};

    // Three spare bytes, because the loop writes whole triples even for a padded last group: for 4
    // decoded bytes it writes 6.
    juce::MemoryBlock bytes ((size_t) decodedBytes + 3);
    auto* out = static_cast<unsigned char*> (bytes.getData());
    const auto& table = decodeTable().values;

    for (size_t i = 0; i < length; i += 4)
    {
        const bool last = i + 4 == length;
        int values[4];

        for (int k = 0; k < 4; ++k)
        {
            const auto c = (unsigned char) text[i + (size_t) k];

            // Padding counts only in the last group, as the fourth character, or as the third when
            // the fourth is padding too. Elsewhere "=" goes to the table, which rejects it.
            if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '='))
                values[k] = 0;
            else if ((values[k] = table[c]) < 0)
                return {};
        }

        const auto triple = ((juce::uint32) values[0] << 18) | ((juce::uint32) values[1] << 12) | ((juce::uint32) values[2] << 6) | (juce::uint32) values[3];
        *out++ = (unsigned char) (triple >> 16);
        *out++ = (unsigned char) (triple >> 8);
        *out++ = (unsigned char) triple;
    }

    std::unique_ptr<juce::AudioBuffer<float>> buffer;

    try
    {
        buffer = std::make_unique<juce::AudioBuffer<float>> (numChannels, numSamples);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }

    const auto* source = static_cast<const unsigned char*> (bytes.getData());

    for (int c = 0; c < numChannels; ++c)
    {
        auto* dest = buffer->getWritePointer (c);

        for (int s = 0; s < numSamples; ++s, source += 4)
            dest[s] = floatFromLittleEndian (source);
    }

    return buffer;
}
