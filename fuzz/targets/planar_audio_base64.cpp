// Clip audio as Base64 text: the first four bytes choose the claimed channels and samples.
#include "FuzzTarget.h"
#include "core/PlanarAudioBase64.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;

    // Gives -1 up to maxChannels, so a negative count, zero and the largest one are all tried.
    const auto channels = static_cast<int> (data[0] % (PlanarAudioBase64::maxChannels + 2)) - 1;
    // Three bytes, highest first, less one: 0, 1, 2 give 257, and three zeros give -1.
    const auto samples = static_cast<int> ((static_cast<unsigned> (data[1]) << 16) | (static_cast<unsigned> (data[2]) << 8) | data[3]) - 1;
    const auto decoded = PlanarAudioBase64::decode (lumivard::fuzz::fileText (data + 4, size - 4), channels, samples);

    if (decoded != nullptr)
    {
        // Decoded audio must have the claimed shape, and its encoding must decode under the same
        // claim.
        lumivard::fuzz::require (decoded->getNumChannels() == channels && decoded->getNumSamples() == samples, "a buffer of another shape");
        const auto again = PlanarAudioBase64::decode (PlanarAudioBase64::encode (*decoded), channels, samples);
        lumivard::fuzz::require (again != nullptr, "encoded audio does not decode");
    }

    return 0;
}
