#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

/** The shared audio cache as a pattern sees it: where its decoded audio is registered under a
    content id and read back by id. The sync layer's SharedAudioManager is the cache; its owner
    installs it at start-up, so the model does not reach up into sync. */
class AudioClipCache
{
public:
    using Provider = std::function<AudioClipCache&()>;

    virtual ~AudioClipCache() = default;

    virtual bool hasAudioFile (const juce::String& fileId) const = 0;

    /** Stores the buffer under its content id (once) and returns the id. */
    virtual juce::String addAudioBuffer (const juce::String& originalFilename, const juce::AudioBuffer<float>& buffer, double sampleRate) = 0;

    /** The stored audio, or nullptr when it cannot be read. */
    virtual std::unique_ptr<juce::AudioBuffer<float>> loadAudioBuffer (const juce::String& fileId) const = 0;

    /** Stores the buffer under its content id (once) and returns the id, as addAudioBuffer does.
        When the cache already hands out a buffer with the same samples under that id, `buffer` is
        replaced by that one, so that every holder of this audio shares one copy. */
    virtual juce::String addSharedAudioBuffer (const juce::String& originalFilename, std::shared_ptr<const juce::AudioBuffer<float>>& buffer, double sampleRate) = 0;

    /** The stored audio as one shared, read-only buffer: while anyone holds the buffer returned
        for an id, later calls return that same buffer instead of reading the file again. Null
        when the id has no audio that can be read. */
    virtual std::shared_ptr<const juce::AudioBuffer<float>> loadSharedAudioBuffer (const juce::String& fileId) = 0;

    /** Installed before any pattern holds audio; the provider may create the cache lazily. */
    static void setProvider (Provider provider);

    /** The installed cache; asserts (and cannot be used) before a provider is installed. */
    static AudioClipCache& get();
};
