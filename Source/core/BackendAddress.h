#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The backend address as the lower folders read it. Its owner (the app's ServerConfig) installs the
    provider at start-up, so that every request and socket goes to the one configured address
    without the lower folders knowing where it is kept. */
struct BackendAddress
{
    using Provider = std::function<juce::String()>;

    /** Installed on the message thread before any request is made. */
    static void setProvider (Provider provider);

    /** The address every request and socket uses; empty until a provider is installed. */
    static juce::String get();

    /** The host of an address: no scheme, user information, port or path; IPv6 without brackets. */
    static juce::String hostOf (const juce::String& url);

    /** The address with any "user:password@" part removed, for the log. */
    static juce::String withoutCredentials (const juce::String& url);
};
