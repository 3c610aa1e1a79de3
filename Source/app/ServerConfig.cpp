/*
 * Holds the one backend address of the process, loaded when the instance is first asked for. The
 * environment override beats the file, and the built-in default fills in when both are empty.
 * Setting an address writes the file at once, and getServerUrl repairs an empty address before
 * returning it. The static functions judge or shorten addresses without touching the stored one.
 */
#include "ServerConfig.h"
#include "core/Json.h"

#include "core/AtomicFile.h"
#include "core/BackendAddress.h"

namespace
{
// White space goes first, as it would hide a slash before it: "host// " becomes "host".
juce::String withoutTrailingSlashes (juce::String text)
{
    text = text.trimEnd();

    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    return text;
}
} // namespace

ServerConfig& ServerConfig::getInstance()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // threads meet here.
    static ServerConfig instance;
    return instance;
}

ServerConfig::ServerConfig()
{
    loadConfig();
}

juce::File ServerConfig::getConfigFile() const
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("LumivardStudio");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile ("server-config.json");
}

void ServerConfig::loadConfig()
{
    const auto file = getConfigFile();
    // Emptied first, so that a reload with no usable file does not keep the previous address.
    authUrl = {};

    if (file.existsAsFile())
    {
        const auto parsed = lumivard::json::parse (file.loadFileAsString(), "the server configuration");

        // Anything but a JSON object leaves the address empty, and the steps below fill it.
        if (parsed.getDynamicObject() != nullptr)
            authUrl = parsed.getProperty ("authUrl", {}).toString();
    }

    const auto overrideUrl = juce::SystemStats::getEnvironmentVariable (environmentOverride, {}).trim();

    if (overrideUrl.isNotEmpty())
        authUrl = withoutTrailingSlashes (overrideUrl);

    if (authUrl.isEmpty())
        authUrl = builtInDefaultUrl;

    juce::Logger::writeToLog ("ServerConfig loaded - Auth URL: "
                              + (authUrl.isNotEmpty() ? withoutCredentials (authUrl) : juce::String ("(not configured)")));
}

void ServerConfig::saveConfig()
{
    auto object = std::make_unique<juce::DynamicObject>();
    // The address in use is written, wherever it came from.
    object->setProperty ("authUrl", authUrl);

    const auto file = getConfigFile();
    const auto text = lumivard::json::toText (juce::var (object.release()));

    // Written whole to a temporary file and renamed, so a failed write leaves the old file as it was.
    if (AtomicFile::writeText (file, text))
        juce::Logger::writeToLog ("ServerConfig saved to: " + file.getFullPathName());
    else
        juce::Logger::writeToLog ("ServerConfig could not be saved to: " + file.getFullPathName());
}

void ServerConfig::setAuthUrl (const juce::String& newUrl)
{
    authUrl = withoutTrailingSlashes (newUrl);
    saveConfig();
}

juce::String ServerConfig::getServerUrl()
{
    // Setting "/" strips down to nothing, for example; the default is then stored and saved here.
    if (authUrl.isEmpty())
        setAuthUrl (builtInDefaultUrl);

    return authUrl;
}

juce::String ServerConfig::hostOf (const juce::String& url)
{
    return BackendAddress::hostOf (url);
}

// Accepts the names above or four numeric parts starting with 127; "127.1" has two parts and
// fails.
bool ServerConfig::isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "::1")
        return true;

    const auto parts = juce::StringArray::fromTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    // The length is tested before the conversion, so the number has at most three digits and
    // cannot overflow; 256 is refused.
    for (const auto& part : parts)
        if (part.isEmpty() || ! part.containsOnly ("0123456789") || part.length() > 3 || part.getIntValue() > 255)
            return false;

    return true;
}

bool ServerConfig::isAllowedAddress (const juce::String& url)
{
    const auto trimmed = url.trim();

    if (trimmed.startsWithIgnoreCase ("https://"))
        return hostOf (trimmed).isNotEmpty();

    if (trimmed.startsWithIgnoreCase ("http://"))
        return isLoopbackHost (hostOf (trimmed));

    return false;
}

juce::String ServerConfig::withoutCredentials (const juce::String& url)
{
    return BackendAddress::withoutCredentials (url);
}

void ServerConfig::installAsBackendAddress()
{
    // The address is looked up at each call of the provider, so a later setAuthUrl takes effect
    // without installing again.
    BackendAddress::setProvider ([] { return getInstance().getServerUrl(); });
}
