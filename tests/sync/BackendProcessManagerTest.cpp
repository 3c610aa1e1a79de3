/*
 * Runs the launcher against a real local HTTP server started by generated shell scripts, and
 * against addresses and folders it must refuse. The launcher and the server configuration are
 * singletons shared by the tests, so each test first points the address elsewhere, then sets the
 * script folder, and puts both back at its end. Captured log lines and the launcher's log file
 * show what happened along the way.
 */
#include "SyncTestSupport.h"
#include "app/ServerConfig.h"
#include "sync/BackendProcessManager.h"

#include <gtest/gtest.h>

namespace
{
/** Points the backend address elsewhere for one test and back at the test backend afterwards. */
struct ScopedServerUrl
{
    // The variable is set before loadConfig, which is run again so that the configuration picks up
    // the new address.
    explicit ScopedServerUrl (const juce::String& url)
    {
        ::setenv (ServerConfig::environmentOverride, url.toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();
    }

    ~ScopedServerUrl() { lumivard::test::useTestBackend(); }
};

// Binding to port 0 lets the system choose an unused port. The socket is closed before returning
// so that the server can bind the same number.
int freePort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}
} // namespace

TEST (BackendProcessManager, StartsAnUnhealthyLocalBackendAndStopsItAgain)
{
    auto& launcher = BackendProcessManager::getInstance();
    const auto port = freePort();
    const ScopedServerUrl url ("http://127.0.0.1:" + juce::String (port));

    // A stand-in backend: a static server whose "/health" has a body.
    const auto folder = lumivard::test::temporaryHome().getChildFile ("backend-scripts");
    folder.createDirectory();
    folder.getChildFile ("site").createDirectory();
    // The static server answers a request for "/health" with this file.
    folder.getChildFile ("site/health").replaceWithText ("ok");
    const auto pidFile = folder.getChildFile ("pid").getFullPathName();
    // The server runs in the background with all three streams redirected, so it does not hold the
    // script's output open, and its process id is saved for the stop script. The final echo is the
    // output the log is checked for. Line ends are forced to LF, because a shell would take a CR
    // as part of the command.
    folder.getChildFile ("start-backend.sh")
        .replaceWithText ("nohup /usr/bin/python3 -m http.server " + juce::String (port) + " --bind 127.0.0.1 --directory '" + folder.getChildFile ("site").getFullPathName()
                              + "' > /dev/null 2>&1 < /dev/null &\necho $! > '" + pidFile + "'\necho started\n",
                          false, false, "\n");
    folder.getChildFile ("stop-backend.sh").replaceWithText ("kill $(cat '" + pidFile + "')\n", false, false, "\n");
    launcher.setBackendDirectory (folder);

    lumivard::test::LogCapture log;
    EXPECT_FALSE (launcher.isUsingCloudBackend());
    // Nothing listens on the port yet, so the healthy answer further down can only come from the
    // start in between.
    EXPECT_FALSE (launcher.isBackendHealthy());
    launcher.ensureBackendRunning();
    EXPECT_TRUE (launcher.hasStartedLocalBackend()) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[Backend] Process output: started"));
    EXPECT_TRUE (log.contains ("[Backend] Backend started successfully."));
    EXPECT_TRUE (launcher.isBackendHealthy());

    launcher.shutdown();
    // The server may take a moment to end after the kill, so its health is polled up to a limit.
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return ! launcher.isBackendHealthy(); }, 10000)) << "the stop script ran";

    // The launcher's own log lines end with CR LF. The file sits beside the test executable,
    // so other launcher tests running at the same time may append after this one's last line.
    const auto text = launcher.getLogFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("Backend started successfully.\r\n"));
    EXPECT_TRUE (text.contains ("Shutting down local backend...\r\n"));
    EXPECT_TRUE (text.endsWith ("\r\n"));
    launcher.setBackendDirectory ({});
}

TEST (BackendProcessManager, AnHttpsAddressIsACloudBackendAndAMissingFolderIsReported)
{
    auto& launcher = BackendProcessManager::getInstance();
    lumivard::test::LogCapture log;
    {
        // The upper case scheme checks that case does not matter. The inner block restores the
        // test backend before the next address is set.
        const ScopedServerUrl url ("HTTPS://example.invalid");
        EXPECT_TRUE (launcher.isUsingCloudBackend());
    }

    const ScopedServerUrl url ("http://127.0.0.1:" + juce::String (freePort()));
    // The folder is never created, so startBackend has to fail before it can run a script.
    launcher.setBackendDirectory (lumivard::test::temporaryHome().getChildFile ("no-such-folder"));
    EXPECT_FALSE (launcher.startBackend());
    const auto lines = log.lines();
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("Looking for backend at: "));
    EXPECT_TRUE (log.contains ("[Backend] Backend directory does not exist!"));
    launcher.setBackendDirectory ({});
}
