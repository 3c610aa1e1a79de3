#include "ServerConfig.h"

namespace
{
juce::String withoutTrailingSlashes (juce::String text)
{
    text = text.trimEnd();

    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    return text;
}

// The part between "scheme://" and the first "/", "?" or "#".
juce::String authorityOf (const juce::String& url)
{
    auto rest = url.contains ("://") ? url.fromFirstOccurrenceOf ("://", false, false) : url;
    const auto end = rest.indexOfAnyOf ("/?#");
    return end >= 0 ? rest.substring (0, end) : rest;
}
} // namespace

ServerConfig& ServerConfig::getInstance()
{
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
    authUrl = {};

    if (file.existsAsFile())
    {
        const auto parsed = juce::JSON::parse (file.loadFileAsString());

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
    object->setProperty ("authUrl", authUrl);

    const auto file = getConfigFile();
    const auto text = juce::JSON::toString (juce::var (object.release()), false);

    // Written whole to a temporary file and renamed, so a failed write leaves the old file as it was.
    juce::TemporaryFile temp (file);
    if (temp.getFile().replaceWithText (text, false, false, "\r\n"))
        temp.overwriteTargetFileWithTemporary();

    juce::Logger::writeToLog ("ServerConfig saved to: " + file.getFullPathName());
}

void ServerConfig::setAuthUrl (const juce::String& newUrl)
{
    authUrl = withoutTrailingSlashes (newUrl);
    saveConfig();
}

juce::String ServerConfig::getServerUrl()
{
    if (authUrl.isEmpty())
        setAuthUrl (builtInDefaultUrl);

    return authUrl;
}

juce::String ServerConfig::hostOf (const juce::String& url)
{
    auto authority = authorityOf (url);

    if (authority.containsChar ('@'))
        authority = authority.fromLastOccurrenceOf ("@", false, false);

    if (authority.startsWithChar ('['))
        return authority.substring (1).upToFirstOccurrenceOf ("]", false, false);

    return authority.upToFirstOccurrenceOf (":", false, false);
}

bool ServerConfig::isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "::1")
        return true;

    const auto parts = juce::StringArray::fromTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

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
    const auto authority = authorityOf (url);

    if (! authority.containsChar ('@'))
        return url;

    const auto schemeEnd = url.indexOf ("://");
    const auto authorityStart = schemeEnd >= 0 ? schemeEnd + 3 : 0;
    const auto hostStart = authorityStart + authority.lastIndexOfChar ('@') + 1;
    return url.substring (0, authorityStart) + url.substring (hostStart);
}
