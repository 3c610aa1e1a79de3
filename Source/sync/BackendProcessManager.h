#pragma once

#include "core/UserDialogs.h"

#include <juce_core/juce_core.h>

/** Makes sure a backend is there to talk to: a hosted one is only checked; a local one is started
    with the shipped script when it does not answer, and stopped again at shut-down if this process
    started it. Every step goes to "backend_debug.txt" beside the executable and to the log.

    The scripts are "start-backend.sh" and "stop-backend.sh" in Resources/backend beside the
    executable (the build puts them there); they start and stop the development backend.
*/
class BackendProcessManager
{
public:
    static BackendProcessManager& getInstance();

    void log (const juce::String& message);

    bool isUsingCloudBackend() const;
    bool isBackendHealthy() const;

    /** Blocks for up to about half a minute: never call it on the message thread. */
    void ensureBackendRunning();
    bool startBackend();
    void shutdown();
    void stopBackend();

    juce::File getBackendDirectory() const;
    juce::File getLogFile() const;

    /** Tests: another folder for the scripts (an empty file restores the default). */
    void setBackendDirectory (const juce::File& folder) { backendDirectoryOverride = folder; }
    void setAlertSink (AlertSink sink) { alertSink = std::move (sink); }
    bool hasStartedLocalBackend() const { return localBackendStarted; }

    static constexpr int healthTimeoutMs = 2000;
    static constexpr int startChecks = 10;
    static constexpr int startCheckIntervalMs = 1000;

private:
    BackendProcessManager() = default;

    juce::String backendAddress() const;

    bool localBackendStarted = false;
    juce::File backendDirectoryOverride;
    AlertSink alertSink;

    JUCE_DECLARE_NON_COPYABLE (BackendProcessManager)
};
