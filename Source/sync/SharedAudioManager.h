#pragma once

#include "model/AudioClipCache.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

/** The process-wide cache of shared clip audio: one 32-bit float WAV file per clip audio id in
    "SharedAudio" under "LumivardStudio" in the user's application-data folder, with an in-memory
    record per file (records are not kept between runs).

    Two forms of id share one key space: the sampled id of audio added from this machine (1 to 16
    lower-case hex digits, a hash of every 1000th sample) and the audio content hash (SHA-256 over
    the samples, 64 hex digits). Because two different clips can share a sampled id, a clip whose
    sampled id is already taken by other audio is stored under its content hash instead.

    Each record keeps the content hash of its audio, so that audio added again is compared by hash
    and never by reading the cache file back, and a weak reference to the buffer it last handed
    out, so that every holder of one audio shares that one read-only buffer.

    Thread-safe: one mutex guards the records and is held across each add, file write included.
    Callers come from the message thread and from the clip transfer workers.
*/
class SharedAudioManager : public AudioClipCache
{
public:
    struct AudioFileInfo
    {
        juce::String fileId;
        juce::String originalFilename;
        juce::File cachedFile;
        int numChannels = 0;
        int numSamples = 0;
        double sampleRate = 44100.0;
        bool cached = false;
        bool isLocallyOwned = false;
    };

    static SharedAudioManager& getInstance();

    /** Makes this cache (created when first used) the one that patterns register their audio with. */
    static void installAsAudioClipCache();

    /** The sampled id of a buffer (hash of every 1000th sample, the channel count and the length). */
    juce::String generateFileId (const juce::AudioBuffer<float>& buffer) const;

    /** The audio content hash: SHA-256 over all samples as little-endian floats, channel after
        channel, as 64 lower-case hex digits. */
    static juce::String computeContentHash (const juce::AudioBuffer<float>& buffer);

    /** True for an id that may name a cache file: 1 to 16 or exactly 64 hex digits. */
    static bool isValidFileId (const juce::String& fileId);

    /** Stores audio of this machine under its sampled id, or under its content hash when the
        sampled id already names different audio; returns the id it is known by (also when the
        file could not be written). */
    juce::String addAudioBuffer (const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate) override;

    /** Stores audio under a given id; true when the id already has a record or the write
        succeeded. An id that is not a valid file id is refused. */
    bool addAudioBufferWithId (const juce::String& fileId, const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** Decodes the planar Base64 form and stores it under the id; the id, or empty when the text
        is not valid, its size is not channels x samples x 4 bytes or the id is refused. */
    juce::String addAudioFromBase64 (const juce::String& fileId, const juce::String& originalFilename, const juce::String& base64Data, int numChannels, int numSamples, double sampleRate);

    bool hasAudioFile (const juce::String& fileId) const override;
    std::optional<AudioFileInfo> getAudioInfo (const juce::String& fileId) const;

    /** A new buffer read from the id's cache file; null without a record or a readable file. */
    std::unique_ptr<juce::AudioBuffer<float>> loadAudioBuffer (const juce::String& fileId) const override;

    juce::String addSharedAudioBuffer (const juce::String& originalFilename, std::shared_ptr<const juce::AudioBuffer<float>>& buffer, double sampleRate) override;
    std::shared_ptr<const juce::AudioBuffer<float>> loadSharedAudioBuffer (const juce::String& fileId) override;

    juce::String getAudioAsBase64 (const juce::String& fileId) const;
    juce::StringArray getAllFileIds() const;

    /** Deletes every recorded cache file and all records. */
    void clearCache();

    /** Deletes the files and records of audio that did not come from this machine. */
    void clearSessionCache();

    void markAsLocallyOwned (const juce::String& fileId);
    bool isLocallyOwned (const juce::String& fileId) const;

    juce::File getCacheDirectory() const { return cacheDirectory; }

private:
    struct Record
    {
        AudioFileInfo info;
        juce::String contentHash;                           // of the samples stored
        std::weak_ptr<const juce::AudioBuffer<float>> live; // the buffer handed out for the id, while held
    };

    /** The content hash of one buffer, computed at most once per add. */
    class HashOnce
    {
    public:
        explicit HashOnce (const juce::AudioBuffer<float>& b) : buffer (b) {}
        const juce::String& get();

    private:
        const juce::AudioBuffer<float>& buffer;
        juce::String hash;
    };

    SharedAudioManager();

    juce::String addLocalAudio (const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate,
                                std::shared_ptr<const juce::AudioBuffer<float>>* shared);
    juce::File cacheFileFor (const juce::String& fileId) const;
    bool saveToCache (const juce::String& fileId, const juce::AudioBuffer<float>& buffer, double sampleRate);
    std::unique_ptr<juce::AudioBuffer<float>> loadAudioBufferFromFile (const juce::File& file) const;
    Record& addRecord (const juce::String& fileId, const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer,
                       double sampleRate, bool locallyOwned, juce::String contentHash);
    static bool holdsSameAudio (Record& record, const juce::AudioBuffer<float>& buffer, HashOnce& hash);
    static void share (Record& record, std::shared_ptr<const juce::AudioBuffer<float>>* shared);
    static void logRefusedId (const juce::String& operation, const juce::String& fileId);

    const juce::File cacheDirectory;
    std::map<juce::String, Record> records;
    mutable std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedAudioManager)
};
