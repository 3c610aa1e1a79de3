/*
 * Keeps audio clips as WAV files in a cache folder, each under an id, with a record in memory
 * beside it. Local audio gets its id from its samples, while audio from elsewhere comes with an id
 * that is checked before it becomes a file name. Both write the file first and add the record only
 * if that worked. Loading goes from id to record to file, or straight to a buffer still in use.
 * One mutex guards the records; it is not recursive, so a method holding it must not call another
 * that takes it.
 */
#include "SharedAudioManager.h"

#include "core/AtomicFile.h"
#include "core/AudioFileDecoder.h"
#include "core/PlanarAudioBase64.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <cstring>

namespace
{
// Part of the id's definition: another stride would give the same audio another id.
constexpr int sampleStride = 1000;
constexpr int writeBufferBytes = 32768;
constexpr int maxLoggedIdLength = 80;
constexpr double fallbackHeaderRate = 44100.0;

// Fills the digits from the end and writes no leading zeros, so 255 becomes "ff" and the largest
// value takes 16 digits, the length limit isValidFileId sets for such ids.
juce::String lowerHex (juce::uint64 value)
{
    if (value == 0)
        return "0";

    char digits[17];
    int start = 16;
    digits[16] = 0;

    while (value != 0)
    {
        digits[--start] = "0123456789abcdef"[value & 15];
        value >>= 4;
    }

    return juce::String (digits + start);
}

// Feeds the samples to the digest as little-endian floats, channel after channel, without
// copying the whole clip.
class PlanarSampleStream : public juce::InputStream
{
public:
    // Only a reference is kept, so the source must outlive the stream.
    explicit PlanarSampleStream (const juce::AudioBuffer<float>& source)
        : buffer (source),
          channels (juce::jmax (0, source.getNumChannels())),
          samples (juce::jmax (0, source.getNumSamples()))
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) channels * samples * 4; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    // Turns the byte position into a channel and an offset inside it. With 2 channels of 3 samples
    // a channel has 12 bytes, so position 16 is channel 1, offset 4, and at most 8 bytes are
    // copied before the loop looks again. An empty buffer is exhausted from the start, which keeps
    // the division by channelBytes from ever seeing 0.
    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto channelBytes = (juce::int64) samples * 4;
        int written = 0;

        // A run never crosses the end of a channel, whose samples lie contiguous in memory.
        while (written < maxBytes && ! isExhausted())
        {
            const auto channel = (int) (position / channelBytes);
            const auto offset = position % channelBytes;
            const auto count = (int) juce::jmin ((juce::int64) (maxBytes - written), channelBytes - offset);
            copyLittleEndian (out + written, buffer.getReadPointer (channel), offset, count);
            written += count;
            position += count;
        }

        return written;
    }

private:
    static void copyLittleEndian (char* out, const float* channel, juce::int64 offset, int count)
    {
#if JUCE_LITTLE_ENDIAN
        std::memcpy (out, reinterpret_cast<const char*> (channel) + offset, (size_t) count);
#else
        // Picks each byte by shifting, since a read may start or end inside a sample: byte 5
        // belongs to sample 1 and is its bits 8 to 15.
        for (int i = 0; i < count; ++i)
        {
            const auto byte = offset + i;
            juce::uint32 bits;
            std::memcpy (&bits, channel + byte / 4, sizeof (bits));
            out[i] = (char) ((bits >> (8 * (int) (byte % 4))) & 0xff);
        }
#endif
    }

    const juce::AudioBuffer<float>& buffer;
    const int channels, samples;
    juce::int64 position = 0;
};

bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

SharedAudioManager& SharedAudioManager::getInstance()
{
    static SharedAudioManager instance;
    return instance;
}

void SharedAudioManager::installAsAudioClipCache()
{
    // The lambda defers the construction, and with it the making of the cache folder, until the
    // provider is first called.
    AudioClipCache::setProvider ([]() -> AudioClipCache& { return getInstance(); });
}

SharedAudioManager::SharedAudioManager()
    : cacheDirectory (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("LumivardStudio")
                          .getChildFile ("SharedAudio"))
{
    // A folder that cannot be made makes every later write fail, which the adds report.
    cacheDirectory.createDirectory();
}

// Hashes every 1000th sample of each channel, then the channel and sample counts, so a long clip
// gets its id quickly but different clips can share one. A channel of 2500 samples contributes
// indices 0, 1000 and 2000. A buffer with 2 channels and no samples gives 2 * 31 + 0 = 62, so
// "3e".
juce::String SharedAudioManager::generateFileId (const juce::AudioBuffer<float>& buffer) const
{
    const auto channels = buffer.getNumChannels();
    const auto samples = buffer.getNumSamples();
    juce::uint64 h = 0;

    if (channels > 0 && samples > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* data = buffer.getReadPointer (c);

            // 64-bit: the last stride past a length near INT_MAX would overflow an int.
            for (juce::int64 j = 0; j < samples; j += sampleStride)
            {
                juce::int32 bits;
                std::memcpy (&bits, data + j, sizeof (bits));
                // The cast through int64 extends the sign: the bits of -1.0f, bf800000, are added
                // as ffffffffbf800000. Dropping it would change the ids of clips with negative
                // samples. Overflow wraps, as unsigned arithmetic defines.
                h = h * 31 + (juce::uint64) (juce::int64) bits;
            }
        }

        h *= 31;
    }

    const auto r = (h + (juce::uint64) (juce::int64) channels) * 31 + (juce::uint64) (juce::int64) samples;
    return lowerHex (r);
}

// Covers the sample bytes alone: one channel of 200 samples and two of 100 can hash alike, which
// is why holdsSameAudio compares the dimensions first.
juce::String SharedAudioManager::computeContentHash (const juce::AudioBuffer<float>& buffer)
{
    PlanarSampleStream stream (buffer);
    return juce::SHA256 (stream).toHexString();
}

// Accepts the two lengths made here, up to 16 digits from generateFileId and 64 from SHA-256.
// Allowing hex digits only keeps separators and dots out of the file name that cacheFileFor
// builds.
bool SharedAudioManager::isValidFileId (const juce::String& fileId)
{
    const auto length = fileId.length();

    if (! ((length >= 1 && length <= 16) || length == 64))
        return false;

    for (auto p = fileId.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isHexDigit (*p))
            return false;

    return true;
}

juce::File SharedAudioManager::cacheFileFor (const juce::String& fileId) const
{
    return cacheDirectory.getChildFile (fileId + ".wav");
}

void SharedAudioManager::logRefusedId (const juce::String& operation, const juce::String& fileId)
{
    // The id is cut because a refused one can have any length.
    juce::Logger::writeToLog ("SHARED AUDIO: Refused invalid audio id in " + operation + ": \""
                              + fileId.substring (0, maxLoggedIdLength) + "\"");
}

// The hash reads the whole clip, so it is computed on the first call and kept for the later ones.
// The buffer must outlive this object.
const juce::String& SharedAudioManager::HashOnce::get()
{
    if (hash.isEmpty())
        hash = computeContentHash (buffer);

    return hash;
}

// Needs the lock held and the file already written. An existing record under the id is replaced,
// and the new one has no live buffer until share gives it one.
SharedAudioManager::Record& SharedAudioManager::addRecord (const juce::String& fileId, const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer,
                                                           double sampleRate, bool locallyOwned, juce::String contentHash)
{
    Record record;
    auto& info = record.info;
    info.fileId = fileId;
    info.originalFilename = originalFilename;
    info.cachedFile = cacheFileFor (fileId);
    info.numChannels = buffer.getNumChannels();
    info.numSamples = buffer.getNumSamples();
    info.sampleRate = sampleRate;
    info.cached = true;
    info.isLocallyOwned = locallyOwned;
    record.contentHash = std::move (contentHash);
    return records[fileId] = std::move (record);
}

// Goes from cheap to costly: dimensions, then whether it is the very buffer the record already
// knows, and only then the hash over all samples.
bool SharedAudioManager::holdsSameAudio (Record& record, const juce::AudioBuffer<float>& buffer, HashOnce& hash)
{
    if (record.info.numChannels != buffer.getNumChannels() || record.info.numSamples != buffer.getNumSamples())
        return false;

    if (const auto live = record.live.lock(); live.get() == &buffer)
        return true;

    return record.contentHash == hash.get();
}

// Leaves one buffer in memory for equal audio: the caller's pointer is switched to the record's
// live buffer or, if there is none, the record remembers the caller's. The record's reference is
// weak, so it does not keep the clip in memory. Call it only once the audio is known to be the
// same.
void SharedAudioManager::share (Record& record, std::shared_ptr<const juce::AudioBuffer<float>>* shared)
{
    if (shared == nullptr || *shared == nullptr)
        return;

    if (auto live = record.live.lock())
        *shared = std::move (live);
    else
        record.live = *shared;
}

juce::String SharedAudioManager::addAudioBuffer (const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // Without a pointer to share, the record learns of no live buffer and a later shared load
    // reads the file.
    return addLocalAudio (originalFilename, buffer, sampleRate, nullptr);
}

juce::String SharedAudioManager::addSharedAudioBuffer (const juce::String& originalFilename, std::shared_ptr<const juce::AudioBuffer<float>>& buffer, double sampleRate)
{
    if (buffer == nullptr)
        return {};

    // The buffer is held here, so `share` may replace the caller's pointer while it is read.
    const auto held = buffer;
    return addLocalAudio (originalFilename, *held, sampleRate, &buffer);
}

juce::String SharedAudioManager::addLocalAudio (const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                std::shared_ptr<const juce::AudioBuffer<float>>* shared)
{
    // Computed before the lock is taken, as it needs only the buffer.
    const auto sampledId = generateFileId (buffer);
    HashOnce hash (buffer);
    const std::lock_guard<std::mutex> guard (lock);

    const auto existing = records.find (sampledId);

    if (existing == records.end())
    {
        if (saveToCache (sampledId, buffer, sampleRate))
            share (addRecord (sampledId, originalFilename, buffer, sampleRate, true, hash.get()), shared);

        return sampledId;
    }

    if (holdsSameAudio (existing->second, buffer, hash))
    {
        // Adding the same audio again writes nothing, and the record keeps its first file name and
        // sample rate.
        share (existing->second, shared);
        return sampledId;
    }

    // Different audio that samples alike: keep both, the new one under its content hash.
    const auto contentHash = hash.get();

    if (const auto byHash = records.find (contentHash); byHash != records.end())
    {
        // The id of a record added through addAudioBufferWithId is chosen by the caller and need
        // not be the hash of its audio, so the match is checked before a buffer is shared.
        if (holdsSameAudio (byHash->second, buffer, hash))
            share (byHash->second, shared);
    }
    else if (saveToCache (contentHash, buffer, sampleRate))
    {
        share (addRecord (contentHash, originalFilename, buffer, sampleRate, true, contentHash), shared);
    }

    return contentHash;
}

// An id already known counts as success without a look at the new audio. The record is not locally
// owned, so clearSessionCache removes it unless markAsLocallyOwned is called first.
bool SharedAudioManager::addAudioBufferWithId (const juce::String& fileId, const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (! isValidFileId (fileId))
    {
        logRefusedId ("addAudioBufferWithId", fileId);
        return false;
    }

    const std::lock_guard<std::mutex> guard (lock);

    if (records.find (fileId) != records.end())
        return true;

    if (! saveToCache (fileId, buffer, sampleRate))
        return false;

    addRecord (fileId, originalFilename, buffer, sampleRate, false, computeContentHash (buffer));
    return true;
}

juce::String SharedAudioManager::addAudioFromBase64 (const juce::String& fileId, const juce::String& originalFilename, const juce::String& base64Data, int numChannels, int numSamples, double sampleRate)
{
    if (! isValidFileId (fileId))
    {
        logRefusedId ("addAudioFromBase64", fileId);
        return {};
    }

    const std::lock_guard<std::mutex> guard (lock);

    // Checked before decoding, so a clip that arrives twice costs no second decode.
    if (records.find (fileId) != records.end())
        return fileId;

    const auto buffer = PlanarAudioBase64::decode (base64Data, numChannels, numSamples);

    // Data that does not decode gives an empty id, as a refused id does.
    if (buffer == nullptr)
        return {};

    if (saveToCache (fileId, *buffer, sampleRate))
        addRecord (fileId, originalFilename, *buffer, sampleRate, false, computeContentHash (*buffer));

    return fileId;
}

bool SharedAudioManager::hasAudioFile (const juce::String& fileId) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return records.find (fileId) != records.end();
}

std::optional<SharedAudioManager::AudioFileInfo> SharedAudioManager::getAudioInfo (const juce::String& fileId) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = records.find (fileId);

    if (found == records.end())
        return std::nullopt;

    // Returns a copy, which stays usable after the lock is released and the record is gone.
    return found->second.info;
}

// Takes only the path under the lock and decodes after releasing it, so a long read does not hold
// up other callers. Each call decodes again and hands over a buffer of its own.
std::unique_ptr<juce::AudioBuffer<float>> SharedAudioManager::loadAudioBuffer (const juce::String& fileId) const
{
    juce::File file;

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = records.find (fileId);

        if (found == records.end())
            return {};

        file = found->second.info.cachedFile;
    }

    return loadAudioBufferFromFile (file);
}

// Returns the buffer already in use for the id if there is one, and otherwise reads the file and
// remembers the result. Two threads can both read the same file, but the second to finish gets the
// first one's buffer while that is still held.
std::shared_ptr<const juce::AudioBuffer<float>> SharedAudioManager::loadSharedAudioBuffer (const juce::String& fileId)
{
    juce::File file;

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = records.find (fileId);

        if (found == records.end())
            return {};

        if (auto live = found->second.live.lock())
            return live;

        file = found->second.info.cachedFile;
    }

    // Read without the lock; whoever stored a buffer for the id meanwhile wins.
    std::shared_ptr<const juce::AudioBuffer<float>> loaded (loadAudioBufferFromFile (file));

    if (loaded == nullptr)
        return {};

    const std::lock_guard<std::mutex> guard (lock);

    // The records may have been cleared during the read. The loaded buffer is then still returned,
    // but nothing remembers it.
    if (const auto found = records.find (fileId); found != records.end() && found->second.info.cachedFile == file)
    {
        if (auto live = found->second.live.lock())
            return live;

        found->second.live = loaded;
    }

    return loaded;
}

// The text carries no dimensions that the reading side could rely on: addAudioFromBase64 takes the
// channel and sample counts separately, and getAudioInfo has them. An id that cannot be loaded
// gives an empty string.
juce::String SharedAudioManager::getAudioAsBase64 (const juce::String& fileId) const
{
    const auto buffer = loadAudioBuffer (fileId);
    return buffer != nullptr ? PlanarAudioBase64::encode (*buffer) : juce::String();
}

juce::StringArray SharedAudioManager::getAllFileIds() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::StringArray ids;

    for (const auto& entry : records)
        ids.add (entry.first);

    return ids;
}

void SharedAudioManager::clearCache()
{
    const std::lock_guard<std::mutex> guard (lock);

    // The files go first, because the records hold their paths. Buffers already handed out stay
    // valid, as their holders own them.
    for (const auto& entry : records)
        entry.second.info.cachedFile.deleteFile();

    records.clear();
}

void SharedAudioManager::clearSessionCache()
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = records.begin(); it != records.end();)
    {
        if (! it->second.info.isLocallyOwned)
        {
            it->second.info.cachedFile.deleteFile();
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
            // advances by itself only past records it keeps.
            it = records.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

// Lets received audio outlast clearSessionCache; an unknown id is ignored.
void SharedAudioManager::markAsLocallyOwned (const juce::String& fileId)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = records.find (fileId); found != records.end())
        found->second.info.isLocallyOwned = true;
}

bool SharedAudioManager::isLocallyOwned (const juce::String& fileId) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = records.find (fileId);
    return found != records.end() && found->second.info.isLocallyOwned;
}

bool SharedAudioManager::saveToCache (const juce::String& fileId, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto target = cacheFileFor (fileId);

    // Written beside the target and renamed over it, so that no half-written file ever carries
    // the id (a file of that name left by an earlier run is replaced).
    return AtomicFile::write (target, [&] (const juce::File& temporary) {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, writeBufferBytes);

        if (! stream->openedOk())
            return false;

        // A WAV file with a rate of 0 cannot be read back; the record keeps the rate the caller gave.
        const auto headerRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackHeaderRate;

        juce::WavAudioFormat wav;
        // At 32 bits JUCE's WAV writer stores floats, so samples are not rounded to integers. It
        // takes over the stream only on success: after a null result the unique_ptr still has to
        // delete it, so the release comes after that check.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), headerRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;

        // Returning destroys the writer, which completes the WAV header and closes the stream
        // before the temporary file is renamed.
        return true;
    });
}

std::unique_ptr<juce::AudioBuffer<float>> SharedAudioManager::loadAudioBufferFromFile (const juce::File& file) const
{
    return AudioFileDecoder::decode (file).buffer;
}
