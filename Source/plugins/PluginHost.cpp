/*
 * Keeps the catalogue of installed plug-ins and creates instances from it. The constructor fills
 * the catalogue from the settings file without scanning; scanAllPaths() refreshes it from disk and
 * writes it back. Creation by identifier looks for the exact entry, then for the same plug-in
 * under another path, and passes the description to the matching format. Exceptions thrown while a
 * file is scanned or an instance is created in the direct calls are caught and become log lines or
 * error text.
 */
#include "PluginHost.h"

namespace lumivard
{
namespace
{
    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    /** The settings file's options (the same file the whole application uses). */
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Lumivard";
        options.filenameSuffix = "settings";
        options.osxLibrarySubFolder = "Application Support";
        return options;
    }

    // Opens the settings anew on each call, so it sees what was last saved. The reader runs before
    // this returns and may capture locals by reference; if no settings can be had it is not
    // called, and the caller's variable keeps its initial value.
    void readSettings (const std::function<void (juce::PropertiesFile&)>& reader)
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (settingsOptions());

        if (auto* settings = properties.getUserSettings())
            reader (*settings);
    }

    // Saves before the temporary properties object goes, so a later readSettings(), which opens
    // the file again, finds the new value.
    void writeSettings (const std::function<void (juce::PropertiesFile&)>& writer)
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (settingsOptions());

        if (auto* settings = properties.getUserSettings())
        {
            writer (*settings);
            settings->saveIfNeeded();
        }
    }

    // Logs the first five and then each tenth: 1 to 5, 10, 20 and so on, but not 7. The caller
    // counts up first, so zero is not passed.
    bool shouldLogProgress (int count)
    {
        return (count >= 1 && count <= 5) || count % 10 == 0;
    }
} // namespace

PluginHost::PluginHost()
{
    // The formats must be registered before any scan or creation, as both look them up in
    // formatManager.
    formatManager.addDefaultFormats();
    loadCustomPathsFromSettings();
    loadKnownPluginsFromSettings();
}

juce::StringArray PluginHost::getStandardFolders()
{
    // The "~" is expanded to the user's home folder when juce::File is built from the entry.
    return { "~/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" };
}

juce::File PluginHost::getScanCrashRecordFile()
{
    return settingsOptions().getDefaultFile().getSiblingFile ("vst3-scan-in-progress.txt");
}

// The one scan that marks the catalogue ready and saves it. The narrower scan methods change only
// the list in memory, so a caller using them directly must save it separately.
void PluginHost::scanAllPaths()
{
    scanDefaultLocations();

    if (! customPaths.isEmpty())
        scanCustomPaths (customPaths);

    catalogueReady = true;
    saveKnownPluginsToSettings();
}

void PluginHost::scanDefaultLocations()
{
    log ("VST3: Scanning Linux paths");
    juce::FileSearchPath path;

    for (const auto& folder : getStandardFolders())
        path.add (juce::File (folder));

    scanPaths (path);
}

void PluginHost::scanCustomPaths (const juce::StringArray& folders)
{
    juce::FileSearchPath path;

    for (const auto& folder : folders)
    {
        // The absolute-path test comes first because juce::File expects an absolute path. A folder
        // that has gone, such as an unplugged drive, is skipped with a warning and stays in
        // customPaths.
        if (juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
        {
            path.add (juce::File (folder));
            log ("VST3: Scanning custom path: " + folder);
        }
        else
        {
            log ("VST3: WARNING - Custom path does not exist or is not a directory: " + folder);
        }
    }

    if (path.getNumPaths() > 0)
        scanPaths (path);
}

// Runs one directory scanner per format over the search path and adds what it finds to
// knownPlugins. A plug-in that throws costs only its own file; one that ends the process is dealt
// with through the crash record on the next scan.
void PluginHost::scanPaths (const juce::FileSearchPath& searchPath)
{
    log ("VST3: Number of formats available: " + juce::String (formatManager.getNumFormats()));

    if (formatManager.getNumFormats() == 0)
    {
        log ("VST3: ERROR - No plugin formats available! VST3 hosting may not be enabled in JUCE.");
        return;
    }

    const auto crashRecord = getScanCrashRecordFile();
    // The scanner writes the crash record while it works, so its folder has to exist beforehand,
    // even on a first run with no settings saved yet.
    crashRecord.getParentDirectory().createDirectory();
    int total = 0;

    for (auto* format : formatManager.getFormats())
    {
        if (format == nullptr)
            continue;

        log ("VST3: Scanning format: " + format->getName());
        // Taken before the scanner is built, because its constructor is what reads the crash
        // record and extends the blacklist. The difference between the two lists is what gets
        // logged.
        const auto blacklistedBefore = knownPlugins.getBlacklistedFiles();

        // The scanner blacklists whatever the crash record names: a plug-in that crashed the
        // program while it was scanned last time.
        juce::PluginDirectoryScanner scanner (knownPlugins, *format, searchPath, true, crashRecord, false);

        for (const auto& file : knownPlugins.getBlacklistedFiles())
            if (! blacklistedBefore.contains (file))
                log ("VST3: WARNING - Blacklisted after a crash while scanning: " + file);

        // Both count files, not plug-in types: a bundle holding three plug-ins adds one to count.
        int count = 0, failures = 0;

        // The name of the next file is empty once every file has been visited.
        for (auto name = scanner.getNextPluginFileThatWillBeScanned(); name.isNotEmpty(); name = scanner.getNextPluginFileThatWillBeScanned())
        {
            try
            {
                // The scanner steps past a file before loading it, so after an exception the loop
                // goes on to the next file instead of trying the same one forever.
                scanner.scanNextFile (false, name);
                ++count;

                if (shouldLogProgress (count))
                    log ("VST3: Scanned " + juce::String (count) + " plugins... (current: " + name + ")");
            }
            catch (const std::exception& e)
            {
                ++failures;
                log ("VST3: WARNING - Plugin scan failed for: " + name + " - Error: " + e.what());
            }
            catch (...)
            {
                ++failures;
                log ("VST3: WARNING - Plugin scan crashed for: " + name + " - Unknown error");
            }
        }

        log ("VST3: Format " + format->getName() + " found " + juce::String (count) + " plugin(s)"
             + (failures > 0 ? ", " + juce::String (failures) + " failed" : juce::String()));
        total += count;
    }

    log ("VST3: Total plugins found: " + juce::String (total));

    if (total == 0)
    {
        log ("VST3: WARNING - No plugins found. Check:");
        log ("  - VST3 hosting is enabled in JUCE (JUCE_PLUGINHOST_VST3=1)");
        log ("  - Plugins are installed in default locations");
        log ("  - Plugins are 64-bit (if app is 64-bit)");
    }
}

// Stores the folder at once but does not scan it; its plug-ins appear after the next scan. An
// empty or already listed folder is ignored without a log line.
void PluginHost::addCustomPath (const juce::String& folder)
{
    if (folder.isEmpty() || customPaths.contains (folder))
        return;

    if (juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
    {
        customPaths.add (folder);
        saveCustomPathsToSettings();
        log ("VST3: Added custom plugin path: " + folder);
    }
    else
    {
        log ("VST3: WARNING - Cannot add custom path (does not exist): " + folder);
    }
}

// Plug-ins already found in the folder stay in the catalogue, as only the list of folders changes
// here.
void PluginHost::removeCustomPath (const juce::String& folder)
{
    customPaths.removeString (folder);
    saveCustomPathsToSettings();
    log ("VST3: Removed custom plugin path: " + folder);
}

bool PluginHost::hasCachedPlugins() const
{
    // Both conditions matter: a finished scan that found nothing sets the flag but leaves the list
    // empty, and clearKnownPlugins() resets the flag.
    return catalogueReady && knownPlugins.getNumTypes() > 0;
}

// Clears the list in memory only. The cached copy in the settings file remains until the next
// save, and JUCE keeps the blacklist, which has its own clearing call.
void PluginHost::clearKnownPlugins()
{
    knownPlugins.clear();
    catalogueReady = false;
    log ("VST3: Cleared known plugins list");
}

juce::Array<juce::PluginDescription> PluginHost::getKnownPlugins() const
{
    return knownPlugins.getTypes();
}

std::vector<PluginInfo> PluginHost::getPluginInfos() const
{
    std::vector<PluginInfo> infos;

    // The values must follow the field order of PluginInfo, since they are matched by position.
    for (const auto& description : knownPlugins.getTypes())
        infos.push_back ({ description.createIdentifierString(), description.name, description.manufacturerName, description.isInstrument });

    return infos;
}

std::optional<juce::PluginDescription> PluginHost::findDescriptionById (const juce::String& identifier) const
{
    for (const auto& description : knownPlugins.getTypes())
        if (description.createIdentifierString() == identifier)
            return description;

    return std::nullopt;
}

// Falls back to comparing the parts of the identifier that do not depend on the path. For
// "VST3-Echo-1a2b3c-5f" and a known "Echo" with id 0x5f, the prefix is "VST3-Echo-", the suffix is
// "-5f", and "1a2b3c" is left over as the other machine's path hash.
std::optional<juce::PluginDescription> PluginHost::findInstalled (const juce::String& identifier) const
{
    if (auto exact = findDescriptionById (identifier))
        return exact;

    std::optional<juce::PluginDescription> match;

    for (const auto& description : knownPlugins.getTypes())
    {
        // The identifier is format "-" name "-" path hash "-" unique id, all but the hash known here.
        const auto uid = description.uniqueId != 0 ? description.uniqueId : description.deprecatedUid;
        const auto prefix = description.pluginFormatName + "-" + description.name + "-";
        const auto suffix = "-" + juce::String::toHexString (uid);

        // The length test makes sure a hash lies between the two parts. "VST3-Echo-5f" passes both
        // text tests by sharing one dash, but its 12 characters do not exceed 10 + 3.
        if (! identifier.startsWith (prefix) || ! identifier.endsWith (suffix) || identifier.length() <= prefix.length() + suffix.length())
            continue;

        const auto pathHash = identifier.substring (prefix.length(), identifier.length() - suffix.length());

        // Keeps a longer name from matching a shorter one. For "VST3-Echo-Pro-1a2b-5f" the entry
        // "Echo" would leave "Pro-1a2b", which is not a hexadecimal number.
        if (! pathHash.containsOnly ("0123456789abcdef"))
            continue;

        if (match.has_value() && match->manufacturerName != description.manufacturerName)
        {
            log ("VST3: " + identifier + " is not installed; plugins of several manufacturers share its name and id, none is taken");
            return std::nullopt;
        }

        // With several copies from one manufacturer the first in the list is used, but the loop
        // runs on, since a later entry may still make the match ambiguous.
        if (! match.has_value())
            match = description;
    }

    if (match.has_value())
        log ("VST3: " + identifier + " is not installed here; using " + match->createIdentifierString() + " (same name, unique id and manufacturer)");

    return match;
}

// Exact lookup only, without the fallback of findInstalled(). The description is written only when
// true is returned.
bool PluginHost::getPluginDescriptionById (const juce::String& identifier, juce::PluginDescription& description) const
{
    log ("VST3: getPluginDescriptionById - searching for: " + identifier);

    try
    {
        if (const auto found = findDescriptionById (identifier))
        {
            description = *found;
            log ("VST3: getPluginDescriptionById - FOUND: " + found->name);
            return true;
        }

        log ("VST3: getPluginDescriptionById - not found");
    }
    catch (const std::exception& e)
    {
        log ("VST3: getPluginDescriptionById - exception: " + juce::String (e.what()));
    }
    catch (...)
    {
        log ("VST3: getPluginDescriptionById - unknown exception");
    }

    return false;
}

// The format belongs to formatManager, so callers must not delete it. Null means that no
// registered format has that name.
juce::AudioPluginFormat* PluginHost::findFormat (const juce::String& formatName) const
{
    for (auto* format : formatManager.getFormats())
        if (format != nullptr && format->getName() == formatName)
            return format;

    return nullptr;
}

// Loads the plug-in for real and discards the instance on return, so it costs as much as a
// creation. It needs the exact identifier, so an identifier that createPluginInstance() resolves
// through findInstalled() can still fail here.
bool PluginHost::validatePlugin (const juce::String& identifier, juce::String& error) const
{
    juce::PluginDescription description;

    if (! getPluginDescriptionById (identifier, description))
    {
        error = "Plugin not found: " + identifier;
        return false;
    }

    auto* format = findFormat (description.pluginFormatName);

    if (format == nullptr)
    {
        error = "Format not available: " + description.pluginFormatName;
        return false;
    }

    try
    {
        juce::String formatError;
        // The rate and block size serve only this trial instance; no audio is processed with it.
        auto instance = format->createInstanceFromDescription (description, 44100.0, 512, formatError);

        if (instance == nullptr)
        {
            error = formatError.isNotEmpty() ? formatError : juce::String ("Plugin validation failed");
            return false;
        }

        return true;
    }
    catch (const std::exception& e)
    {
        error = "Exception during validation: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "Unknown exception during validation";
    }

    return false;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::createPluginInstance (const juce::String& identifier, double sampleRate, int blockSize, juce::String& error)
{
    log ("VST3: PluginHost::createPluginInstance called with id=" + identifier);
    juce::PluginDescription description;

    // When the exact plug-in is known but cannot be created, its error is returned; the fallback
    // is tried only when the identifier itself is unknown.
    if (getPluginDescriptionById (identifier, description))
        return createPluginInstanceFromDescription (description, sampleRate, blockSize, error);

    if (const auto installed = findInstalled (identifier))
        return createPluginInstanceFromDescription (*installed, sampleRate, blockSize, error);

    error = "Plugin not found: " + identifier;
    log ("VST3: " + error);
    return nullptr;
}

// Null always comes with a reason in error, whether the format is missing, reports a failure or
// throws. On success error is left as the caller passed it.
std::unique_ptr<juce::AudioPluginInstance> PluginHost::createPluginInstanceFromDescription (const juce::PluginDescription& description,
                                                                                            double sampleRate,
                                                                                            int blockSize,
                                                                                            juce::String& error)
{
    log ("VST3: createPluginInstanceFromDescription - " + description.name);
    auto* format = findFormat (description.pluginFormatName);

    if (format == nullptr)
    {
        error = "Format not available: " + description.pluginFormatName;
        log ("VST3: " + error);
        return nullptr;
    }

    try
    {
        log ("VST3: Calling format->createInstanceFromDescription...");
        juce::String formatError;
        auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, formatError);

        if (instance != nullptr)
        {
            log ("VST3: Plugin instance created successfully: " + description.name);
            return instance;
        }

        // A format may fail without giving a text, so a general one is put in its place.
        error = formatError.isNotEmpty() ? formatError : juce::String ("Plugin creation failed");
        log ("VST3: Plugin creation failed: " + error);
        return nullptr;
    }
    catch (const std::exception& e)
    {
        error = "Exception: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "Unknown exception during plugin creation";
    }

    log ("VST3: " + error);
    return nullptr;
}

void PluginHost::createPluginInstanceAsync (const juce::PluginDescription& description, double sampleRate, int blockSize, CreationCallback callback)
{
    // Both lambdas can run after this object is destroyed. They hold this weak reference instead
    // of a plain pointer and check it before they use the host or call back.
    const juce::WeakReference<PluginHost> weak (this);
    auto* format = findFormat (description.pluginFormatName);

    // A missing format also takes the later route, where createPluginInstanceFromDescription()
    // reports it, so the callback does not run inside this call even then.
    if (format != nullptr && format->requiresUnblockedMessageThreadDuringCreation (description))
    {
        log ("VST3: Creating " + description.name + " asynchronously through its format");
        // The format's error is passed on if there is an instance or a text; otherwise a general
        // reason is used, so a null instance never arrives without one.
        format->createPluginInstanceAsync (description, sampleRate, blockSize, [weak, callback] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) {
            const auto reason = instance != nullptr || error.isNotEmpty() ? error : juce::String ("Plugin creation failed");

            if (weak != nullptr)
                callback (std::move (instance), reason);
        });
        return;
    }

    // The description is captured by value because the caller's reference may no longer be valid
    // when the message loop gets here.
    juce::MessageManager::callAsync ([weak, description, sampleRate, blockSize, callback] {
        if (weak == nullptr)
            return;

        juce::String error;
        auto instance = weak->createPluginInstanceFromDescription (description, sampleRate, blockSize, error);
        callback (std::move (instance), error);
    });
}

// Replaces customPaths with the stored folders that still exist. With nothing stored the current
// list is left alone. Dropped folders disappear from the settings only at the next save.
void PluginHost::loadCustomPathsFromSettings()
{
    juce::String stored;
    readSettings ([&stored] (juce::PropertiesFile& settings) { stored = settings.getValue ("vst3.customPaths", {}); });

    if (stored.isEmpty())
        return;

    customPaths.clear();
    // Splits at "|", the separator saveCustomPathsToSettings() joins with; a "|" inside double
    // quotes does not split.
    customPaths.addTokens (stored, "|", "\"");

    // Runs backwards so that removing an entry shifts only entries already checked.
    for (int i = customPaths.size(); --i >= 0;)
    {
        const auto& entry = customPaths[i];

        if (! (juce::File::isAbsolutePath (entry) && juce::File (entry).isDirectory()))
        {
            // Logged before the removal, because entry refers to the string inside the array.
            log ("VST3: Removed invalid custom path from settings: " + entry);
            customPaths.remove (i);
        }
    }

    log ("VST3: Loaded " + juce::String (customPaths.size()) + " custom plugin path(s) from settings");
}

// Returns true, and marks the catalogue ready, only if at least one plug-in was restored. A
// missing or unreadable value leaves xml null and knownPlugins untouched.
bool PluginHost::loadKnownPluginsFromSettings()
{
    std::unique_ptr<juce::XmlElement> xml;
    readSettings ([&xml] (juce::PropertiesFile& settings) { xml = settings.getXmlValue ("vst3.knownPlugins"); });

    if (xml != nullptr)
    {
        // Replaces the whole list instead of adding to it, so anything found but not yet saved is
        // lost.
        knownPlugins.recreateFromXml (*xml);

        if (knownPlugins.getNumTypes() > 0)
        {
            catalogueReady = true;
            log ("VST3: Loaded " + juce::String (knownPlugins.getNumTypes()) + " plugin(s) from cache");
            return true;
        }
    }

    log ("VST3: No cached plugins found");
    return false;
}

void PluginHost::saveCustomPathsToSettings()
{
    const auto joined = customPaths.joinIntoString ("|");
    writeSettings ([&joined] (juce::PropertiesFile& settings) { settings.setValue ("vst3.customPaths", joined); });
    log ("VST3: Saved " + juce::String (customPaths.size()) + " custom plugin path(s) to settings");
}

void PluginHost::saveKnownPluginsToSettings()
{
    if (auto xml = knownPlugins.createXml())
    {
        // The settings store the element as text, so xml keeps ownership and may be freed when
        // this block ends.
        writeSettings ([&xml] (juce::PropertiesFile& settings) { settings.setValue ("vst3.knownPlugins", xml.get()); });
        log ("VST3: Saved " + juce::String (knownPlugins.getNumTypes()) + " plugin(s) to cache");
    }
}
} // namespace lumivard
