/*
 * Keeps one provider function in a function-local static, so it exists before its first use; get
 * calls it anew each time.
 */
#include "AudioClipCache.h"

namespace
{
AudioClipCache::Provider& installedProvider()
{
    static AudioClipCache::Provider provider;
    return provider;
}
} // namespace

void AudioClipCache::setProvider (Provider provider)
{
    installedProvider() = std::move (provider);
}

AudioClipCache& AudioClipCache::get()
{
    auto& provider = installedProvider();
    jassert (provider != nullptr); // the owner installs the cache at start-up
    return provider();
}
