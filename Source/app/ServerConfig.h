#pragma once

#include <juce_core/juce_core.h>

/** The process-wide backend address, kept in "server-config.json".

    Every request and every socket of the system goes to this one address, so that a token issued
    by one server is never sent to another. The environment variable LUMIVARD_SERVER_URL, when set,
    overrides the file and the built-in default (tests and deployments use it).
*/
class ServerConfig
{
public:
    static constexpr const char* builtInDefaultUrl = "https://localhost:8443";
    static constexpr const char* environmentOverride = "LUMIVARD_SERVER_URL";

    static ServerConfig& getInstance();

    void loadConfig();
    void saveConfig();
    juce::File getConfigFile() const;

    /** Stores the address without trailing white space and slashes, and writes the file. */
    void setAuthUrl (const juce::String& newUrl);
    juce::String getAuthUrl() const { return authUrl; }

    /** The address that every request and socket uses; when none is set, the built-in default is
        stored first. Call this, not getAuthUrl, when making a request. */
    juce::String getServerUrl();

    /** True for https addresses, and for http only when the host is this machine's loopback. */
    static bool isAllowedAddress (const juce::String& url);
    static bool isLoopbackHost (const juce::String& host);

    /** The host of an address: no scheme, user information, port or path; IPv6 without brackets. */
    static juce::String hostOf (const juce::String& url);

    /** The address with any "user:password@" part removed, for the log. */
    static juce::String withoutCredentials (const juce::String& url);

    /** Makes this configuration the backend address that the lower folders read (at start-up). */
    static void installAsBackendAddress();

private:
    ServerConfig();

    juce::String authUrl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerConfig)
};
