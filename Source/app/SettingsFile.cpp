#include "SettingsFile.h"

juce::PropertiesFile::Options SettingsFile::getOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Lumivard";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = {};
    return options;
}

void SettingsFile::read (const std::function<void (juce::PropertiesFile&)>& reader)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (getOptions());

    if (auto* settings = properties.getUserSettings())
        reader (*settings);
}

void SettingsFile::write (const std::function<void (juce::PropertiesFile&)>& writer)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (getOptions());

    if (auto* settings = properties.getUserSettings())
    {
        writer (*settings);
        settings->saveIfNeeded();
    }
}
