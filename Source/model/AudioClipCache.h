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

    /** Installed before any pattern holds audio; the provider may create the cache lazily. */
    static void setProvider (Provider provider);

    /** The installed cache; asserts (and cannot be used) before a provider is installed. */
    static AudioClipCache& get();
};
