/*
 * Keeps one process-wide provider and calls it afresh on every get(), so nothing is cached here.
 * No lock guards it, so setProvider has to run before other threads call get(). The helpers below
 * cut an address up by its separators alone.
 */
#include "BackendAddress.h"

namespace
{
BackendAddress::Provider& installedProvider()
{
    static BackendAddress::Provider provider;
    return provider;
}

// The part between "scheme://" and the first "/", "?" or "#".
juce::String authorityOf (const juce::String& url)
{
    auto rest = url.contains ("://") ? url.fromFirstOccurrenceOf ("://", false, false) : url;
    const auto end = rest.indexOfAnyOf ("/?#");
    return end >= 0 ? rest.substring (0, end) : rest;
}
} // namespace

void BackendAddress::setProvider (Provider provider)
{
    installedProvider() = std::move (provider);
}

juce::String BackendAddress::get()
{
    const auto& provider = installedProvider();
    jassert (provider != nullptr); // the owner installs it at start-up
    return provider != nullptr ? provider() : juce::String();
}

juce::String BackendAddress::hostOf (const juce::String& url)
{
    auto authority = authorityOf (url);

    if (authority.containsChar ('@'))
        authority = authority.fromLastOccurrenceOf ("@", false, false);

    // Before the port is cut, since an IPv6 address has colons of its own: "[::1]:8080" gives
    // "::1".
    if (authority.startsWithChar ('['))
        return authority.substring (1).upToFirstOccurrenceOf ("]", false, false);

    return authority.upToFirstOccurrenceOf (":", false, false);
}

juce::String BackendAddress::withoutCredentials (const juce::String& url)
{
    const auto authority = authorityOf (url);

    if (! authority.containsChar ('@'))
        return url;

    const auto schemeEnd = url.indexOf ("://");
    const auto authorityStart = schemeEnd >= 0 ? schemeEnd + 3 : 0;
    const auto hostStart = authorityStart + authority.lastIndexOfChar ('@') + 1;
    return url.substring (0, authorityStart) + url.substring (hostStart);
}
