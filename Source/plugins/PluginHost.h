#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivard
{
/** One known plug-in as the chain window lists it. */
struct PluginInfo
{
    juce::String identifier; // PluginDescription::createIdentifierString, compared case-sensitively
    juce::String name;
    juce::String manufacturer;
    bool isInstrument = false;
};

/** The catalogue of plug-ins that can be hosted: the VST3 format, the known-plugin list (cached in
    the settings file under "vst3.knownPlugins", together with its blacklist) and the folders the user
    added ("vst3.customPaths"). Scans are synchronous, on the message thread.

    A scan records the plug-in file it is loading in a crash record beside the settings file (JUCE's
    dead-man's pedal); when a plug-in crashes the program while it is scanned, the next scan finds it
    there and blacklists it, so the same plug-in never crashes the program twice. */
class PluginHost
{
public:
    PluginHost();

    /** The standard VST3 folders of this platform, in scan order. */
    static juce::StringArray getStandardFolders();

    /** The crash record of scans, beside the settings file. */
    static juce::File getScanCrashRecordFile();

    void scanAllPaths();
    void scanDefaultLocations();
    void scanCustomPaths (const juce::StringArray& folders);
    void scanPaths (const juce::FileSearchPath& searchPath);

    void addCustomPath (const juce::String& folder);
    void removeCustomPath (const juce::String& folder);
    juce::StringArray getCustomPaths() const { return customPaths; }

    bool hasCachedPlugins() const;
    void clearKnownPlugins();
    juce::Array<juce::PluginDescription> getKnownPlugins() const;
    std::vector<PluginInfo> getPluginInfos() const;
    juce::StringArray getBlacklistedFiles() const { return knownPlugins.getBlacklistedFiles(); }

    bool getPluginDescriptionById (const juce::String& identifier, juce::PluginDescription& description) const;
    std::optional<juce::PluginDescription> findDescriptionById (const juce::String& identifier) const;

    /** The known plug-in an identifier names: the one with that identifier, or else the one plug-in
        installed elsewhere that has the identifier's format, name and unique id (the identifier's
        middle part hashes the bundle's path, which differs between users' "~/.vst3" folders).
        Candidates of different manufacturers make the match ambiguous: none is taken. */
    std::optional<juce::PluginDescription> findInstalled (const juce::String& identifier) const;

    bool validatePlugin (const juce::String& identifier, juce::String& error) const;

    /** Creates the plug-in an identifier names (findInstalled). */
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::String& identifier, double sampleRate, int blockSize, juce::String& error);
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstanceFromDescription (const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error);

    using CreationCallback = std::function<void (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)>;

    /** Creates a plug-in once, without blocking the caller: through the format's own asynchronous
        creation where it needs the message thread free, otherwise on a later turn of the message
        loop (JUCE creates VST3 plug-ins on the message thread either way), with exceptions caught.
        The callback runs on the message thread; it is not called once this catalogue is gone. */
    void createPluginInstanceAsync (const juce::PluginDescription& description, double sampleRate, int blockSize, CreationCallback callback);

    void loadCustomPathsFromSettings();
    bool loadKnownPluginsFromSettings();
    void saveCustomPathsToSettings();
    void saveKnownPluginsToSettings();

    int getNumFormats() const { return formatManager.getNumFormats(); }

private:
    juce::AudioPluginFormat* findFormat (const juce::String& formatName) const;

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::StringArray customPaths;
    bool catalogueReady = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
} // namespace lumivard
