/*
 * Scans fixture plug-ins under a temporary home and checks what a PluginHost finds, remembers and
 * refuses. Results are read in three ways: from the host's own getters, from captured log lines
 * and from the settings file opened separately. The fixtures must be installed before a scan, and
 * the log capture must exist before the host, whose constructor already logs what it read. A
 * second host built on the same settings shows what was really stored. The crash case runs this
 * same executable as a child that dies in its scan, then scans again here.
 */
#include "PluginTestSupport.h"
#include "support/LogCapture.h"

#include <cstdlib>

using namespace lumivard;
using namespace lumivard::test;

namespace
{
juce::File settingsFile()
{
    return temporaryHome().getChildFile (".Lumivard/Lumivard.settings");
}

// Opens the file anew on each call, so it sees what has been written to disk and not what a live
// host holds in memory. A missing key gives an empty string.
juce::String storedSetting (const juce::String& key)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Lumivard";
    options.filenameSuffix = "settings";
    juce::PropertiesFile file (settingsFile(), options);
    return file.getValue (key);
}
} // namespace

TEST (PluginHost, StandardFoldersAreJucesLinuxOnes)
{
    EXPECT_EQ (PluginHost::getStandardFolders(), juce::StringArray ({ "~/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" }));
    EXPECT_EQ (PluginHost::getScanCrashRecordFile().getParentDirectory(), settingsFile().getParentDirectory());
}

TEST (PluginHost, ScansTheFixturesAndCachesThemInTheSettingsFile)
{
    installFixtures();
    LogCapture log;
    PluginHost host;
    EXPECT_FALSE (host.hasCachedPlugins());
    EXPECT_EQ (log.count ("VST3: No cached plugins found"), 1);

    host.scanAllPaths();
    EXPECT_EQ (log.count ("VST3: Scanning Linux paths"), 1) << "the scan names the platform";
    EXPECT_EQ (log.count ("VST3: Number of formats available: 1"), 1) << "only VST3 is hosted";
    EXPECT_TRUE (host.hasCachedPlugins());

    const auto infos = host.getPluginInfos();
    // The crash fixture counts among the three: it loads normally unless
    // LUMIVARD_FIXTURE_CRASH_ON_LOAD is set.
    ASSERT_EQ (infos.size(), 3u);

    struct Expected
    {
        const char* name;
        bool instrument;
    };

    for (const auto& expected : { Expected { "Lumivard Test Gain", false }, Expected { "Lumivard Test Synth", true }, Expected { "Lumivard Test Crash", false } })
    {
        const auto identifier = identifierOf (host, expected.name);
        // Only the prefix is pinned, for example "VST3-Lumivard Test Gain-". What follows it is
        // left open, which is why the tests look identifiers up by name.
        ASSERT_TRUE (identifier.startsWith ("VST3-" + juce::String (expected.name) + "-")) << identifier;
        juce::PluginDescription description;
        ASSERT_TRUE (host.getPluginDescriptionById (identifier, description));
        EXPECT_EQ (description.isInstrument, expected.instrument);
        EXPECT_EQ (description.manufacturerName, "Lumivard Tests");
        EXPECT_FALSE (host.getPluginDescriptionById (identifier.toUpperCase(), description)) << "identifiers compare case-sensitively";

        juce::String error;
        EXPECT_TRUE (host.validatePlugin (identifier, error)) << error;
    }

    // The cache is in the settings file and a new catalogue reads it back without scanning.
    EXPECT_TRUE (storedSetting ("vst3.knownPlugins").contains ("Lumivard Test Gain"));
    log.clear();
    // The first host is still alive here, so the cache must have been written by the scan itself
    // and not by the host's destructor.
    PluginHost reread;
    EXPECT_EQ (log.count ("VST3: Loaded 3 plugin(s) from cache"), 1);
    EXPECT_TRUE (reread.hasCachedPlugins());
    EXPECT_EQ (identifierOf (reread, "Lumivard Test Gain"), identifierOf (host, "Lumivard Test Gain"));

    // A rescan after a clear finds them again.
    reread.clearKnownPlugins();
    EXPECT_FALSE (reread.hasCachedPlugins());
    EXPECT_TRUE (reread.getPluginInfos().empty());
    reread.scanAllPaths();
    EXPECT_EQ (reread.getPluginInfos().size(), 3u);

    juce::String error;
    // An unknown identifier is an ordinary failure: a null instance and a message naming the
    // identifier.
    EXPECT_EQ (reread.createPluginInstance ("VST3-Nothing-0-0", testRate, testBlock, error), nullptr);
    EXPECT_EQ (error, "Plugin not found: VST3-Nothing-0-0");
}

TEST (PluginHost, CustomFoldersAreScannedAndKept)
{
    const auto custom = temporaryHome().getChildFile ("my plugins");
    installFixtures ({ gainBundle }, custom);
    const auto missing = temporaryHome().getChildFile ("gone").getFullPathName();

    LogCapture log;
    {
        PluginHost host;
        host.addCustomPath (custom.getFullPathName());
        // Adding the same folder twice must leave one entry, and the missing folder after it is
        // refused with a warning, so both the list and the stored setting hold just one path.
        host.addCustomPath (custom.getFullPathName());
        host.addCustomPath (missing);
        EXPECT_EQ (host.getCustomPaths(), juce::StringArray (custom.getFullPathName()));
        EXPECT_EQ (log.count ("VST3: WARNING - Cannot add custom path (does not exist): " + missing), 1);
        EXPECT_EQ (storedSetting ("vst3.customPaths"), custom.getFullPathName());

        host.scanAllPaths();
        EXPECT_EQ (log.count ("VST3: Scanning custom path: " + custom.getFullPathName()), 1);
        EXPECT_EQ (host.getPluginInfos().size(), 1u);
    }

    // A stored folder that no longer exists, and an empty entry, are dropped when read.
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Lumivard";
        options.filenameSuffix = "settings";
        juce::PropertiesFile file (settingsFile(), options);
        // The bar separates entries, so this value reads as three: the missing folder, an empty
        // one and the real one. The first host is already destroyed, and saveIfNeeded puts the
        // value on disk before the next host reads it.
        file.setValue ("vst3.customPaths", missing + "||" + custom.getFullPathName());
        file.saveIfNeeded();
    }

    log.clear();
    PluginHost reread;
    EXPECT_EQ (reread.getCustomPaths(), juce::StringArray (custom.getFullPathName()));
    EXPECT_EQ (log.count ("VST3: Removed invalid custom path from settings: " + missing), 1);
    EXPECT_EQ (log.count ("VST3: Loaded 1 custom plugin path(s) from settings"), 1);
}

// Run only as the child process of the test below: scans the given HOME with the crashing fixture
// asked to abort, so this process dies in the middle of the scan.
TEST (PluginHostChild, ScanThatCrashes)
{
    const auto home = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_SCAN_CHILD_HOME", {});

    if (home.isEmpty())
        GTEST_SKIP() << "runs only as a child process";

    // Done before HOME is switched to the parent's folder, which has to outlive this process
    // because the crash record is left there. The abort would leave no later chance to delete this
    // one.
    temporaryHome().deleteRecursively();
    ::setenv ("HOME", home.toRawUTF8(), 1);
    PluginHost host;
    host.scanAllPaths();
}

// Fault: a plug-in that crashed while it was scanned crashed every later scan again.
TEST (PluginHost, APluginThatCrashedAScanIsBlacklistedAtTheNext)
{
    installFixtures();
    const auto crashPath = temporaryHome().getChildFile (".vst3").getChildFile (crashBundle).getFullPathName();

    ::setenv ("LUMIVARD_FIXTURE_CRASH_ON_LOAD", "1", 1);
    ::setenv ("LUMIVARD_SCAN_CHILD_HOME", temporaryHome().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    const auto started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=PluginHostChild.ScanThatCrashes" },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv ("LUMIVARD_FIXTURE_CRASH_ON_LOAD");
    ::unsetenv ("LUMIVARD_SCAN_CHILD_HOME");
    // The child inherits the variables when it starts, so they are cleared straight afterwards,
    // and before this check, which could leave the test early. Left set, they would make the scan
    // below crash this process too.
    ASSERT_TRUE (started);
    // Reading until the output closes comes before waiting, since a child that fills its pipe
    // would block and never finish.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (100000));
    EXPECT_TRUE (output.contains ("[ RUN      ] PluginHostChild.ScanThatCrashes")) << output;
    EXPECT_FALSE (output.contains ("[       OK ]")) << "the child scan was meant to crash";
    // The path has to be on disk before the plug-in is loaded, as the dying process cannot write
    // it afterwards. It also shows that the child got as far as this bundle, which a skipped run
    // would not.
    EXPECT_TRUE (PluginHost::getScanCrashRecordFile().loadFileAsString().contains (crashPath));

    // The next scan, in this process, blacklists it and finds the others.
    LogCapture log;
    PluginHost host;
    host.scanAllPaths();
    EXPECT_TRUE (host.getBlacklistedFiles().contains (crashPath));
    EXPECT_EQ (log.count ("VST3: WARNING - Blacklisted after a crash while scanning: " + crashPath), 1);
    // The fixture would load normally now that the crash variable is cleared, so its absence comes
    // from the blacklist alone.
    EXPECT_TRUE (identifierOf (host, "Lumivard Test Crash").isEmpty());
    EXPECT_FALSE (identifierOf (host, "Lumivard Test Gain").isEmpty());
    EXPECT_FALSE (identifierOf (host, "Lumivard Test Synth").isEmpty());

    // The blacklist is kept with the known-plugin list and survives a rescan.
    EXPECT_TRUE (storedSetting ("vst3.knownPlugins").contains ("BLACKLISTED"));
    PluginHost reread;
    EXPECT_TRUE (reread.getBlacklistedFiles().contains (crashPath));
    // Clearing forgets the plug-ins found but not the blacklist; without that, the rescan would
    // bring the fixture back, as it does for all three in the caching test.
    reread.clearKnownPlugins();
    reread.scanAllPaths();
    EXPECT_TRUE (identifierOf (reread, "Lumivard Test Crash").isEmpty());
}
