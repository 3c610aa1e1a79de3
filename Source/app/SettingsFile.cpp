/*
 * Opens the settings file anew for each read or write and hands it to the caller's function. Both
 * paths first check that the file could be parsed, and keep an unreadable one aside before the
 * function runs. The properties object lives only for the one call, so a reader or writer must not
 * hold on to the reference it is given.
 */
#include "SettingsFile.h"

#include "core/AtomicFile.h"
#include "core/UserDialogs.h"

namespace
{
/** A settings file that exists but cannot be read would be replaced by the next change, losing
    every setting in it: it is kept aside first (as the pattern library is), and the user told. */
void keepAsideIfUnreadable (juce::PropertiesFile& settings)
{
    const auto file = settings.getFile();

    // A missing or empty file holds no settings to lose, so only a file with content that failed
    // to load goes on.
    if (settings.isValidFile() || ! file.existsAsFile() || file.getSize() == 0)
        return;

    // An empty File in return means that nothing was kept, and the message then warns that the
    // next change replaces the file.
    const auto aside = AtomicFile::keepAside (file);
    const auto text = aside != juce::File()
                          ? "The settings file \"" + file.getFullPathName() + "\" could not be read. It was kept as \"" + aside.getFileName()
                                + "\" beside it, and the settings start again from their defaults."
                          : "The settings file \"" + file.getFullPathName() + "\" could not be read, nor kept aside: the settings start again from their defaults, and the next change replaces it.";

    juce::Logger::writeToLog ("SETTINGS: " + text);
    // The message is shown later, from the message loop, so the read or write under way is not
    // held up by it. The text is captured by copy because this function has returned by then.
    juce::MessageManager::callAsync ([text] { UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Settings Not Read", text); });
}
} // namespace

juce::PropertiesFile::Options SettingsFile::getOptions()
{
    // These options determine the file's path: changing the name, suffix or folder here makes the
    // program look for another file and leaves the existing settings behind.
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
    {
        keepAsideIfUnreadable (*settings);
        reader (*settings);
    }
}

void SettingsFile::write (const std::function<void (juce::PropertiesFile&)>& writer)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (getOptions());

    if (auto* settings = properties.getUserSettings())
    {
        keepAsideIfUnreadable (*settings);
        writer (*settings);
        // Writes the file only if the writer changed a value.
        settings->saveIfNeeded();
    }
}
