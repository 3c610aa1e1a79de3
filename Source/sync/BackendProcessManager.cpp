/*
 * Decides from the backend address whether the backend is hosted or local, and for a local one
 * that does not answer runs the start script and polls until it does. ensureBackendRunning drives
 * the sequence: health check, startBackend, then repeated health checks, with a warning to the
 * user if they all fail. The flag it sets on success is what shutdown later reads to decide
 * whether the stop script runs. Each health check is a blocking request, which is why the sequence
 * belongs on a background thread.
 */
#include "BackendProcessManager.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"

#include <juce_events/juce_events.h>

namespace
{
// Hosting services the backend is deployed on; an address on one of them is a cloud backend.
const char* const hostingDomains[] = { "onrender.com", "fly.dev" };
} // namespace

BackendProcessManager& BackendProcessManager::getInstance()
{
    static BackendProcessManager instance;
    return instance;
}

juce::String BackendProcessManager::backendAddress() const
{
    return BackendAddress::get();
}

juce::File BackendProcessManager::getLogFile() const
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("backend_debug.txt");
}

void BackendProcessManager::log (const juce::String& message)
{
    // The line carries its own line end, and the null last argument of appendText leaves it
    // unconverted.
    const auto line = juce::Time::getCurrentTime().toString (true, true, true, false) + ": " + message + "\r\n";
    getLogFile().appendText (line, false, false, nullptr);
    juce::Logger::writeToLog ("[Backend] " + message);
}

bool BackendProcessManager::isUsingCloudBackend() const
{
    const auto address = backendAddress();

    // An https address counts as hosted wherever it points; another address does so only when it
    // contains one of the listed domains.
    if (address.startsWithIgnoreCase ("https://"))
        return true;

    for (const auto* domain : hostingDomains)
        if (address.containsIgnoreCase (domain))
            return true;

    return false;
}

bool BackendProcessManager::isBackendHealthy() const
{
    // On the request service like every other request, so that shutting it down ends this one too.
    lumivard::net::HttpRequest health;
    health.url = backendAddress() + "/health";
    health.connectionTimeoutMs = healthTimeoutMs;
    health.replyTimeoutMs = healthTimeoutMs;
    const auto response = health.perform();
    return response.hasStream && response.body.isNotEmpty();
}

juce::File BackendProcessManager::getBackendDirectory() const
{
    if (backendDirectoryOverride != juce::File())
        return backendDirectoryOverride;

    // Linux has no application bundle: the resources sit beside the executable.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Resources").getChildFile ("backend");
}

void BackendProcessManager::ensureBackendRunning()
{
    if (isUsingCloudBackend())
    {
        // The address may carry a user name and password, which must not end up in the log file.
        log ("Using cloud backend at: " + BackendAddress::withoutCredentials (backendAddress()));
        log ("Skipping local backend startup - cloud backend should be running.");
        log (isBackendHealthy() ? "Cloud backend is healthy and reachable." : "Warning: Could not reach cloud backend. Check your internet connection.");
        return;
    }

    log ("Using local backend. Checking health...");

    if (isBackendHealthy())
    {
        log ("Backend is already running.");
        return;
    }

    log ("Backend not healthy. Attempting to start...");

    if (! startBackend())
    {
        log ("Failed to launch start script.");
        return;
    }

    // Each check follows a sleep of one second, so giving up takes at least 10 seconds plus the
    // time the health requests need.
    for (int check = 0; check < startChecks; ++check)
    {
        juce::Thread::sleep (startCheckIntervalMs);

        if (isBackendHealthy())
        {
            log ("Backend started successfully.");
            // Set only after a healthy answer to our own start, so that shutdown leaves alone a
            // backend that was already running.
            localBackendStarted = true;
            return;
        }
    }

    log ("Backend failed to become healthy after timeout.");

    // The lambda runs later on the message thread, so it takes its own copy of the sink and does
    // not touch this object.
    auto sink = alertSink;
    juce::MessageManager::callAsync ([sink] {
        const juce::String title ("Backend"), text ("Unable to reach the embedded backend service. Please run start-backend.sh manually.");

        if (sink)
            sink (juce::MessageBoxIconType::WarningIcon, title, text);
        else
            UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, title, text);
    });
}

// True means that the script was launched, not that the backend answers; the caller finds that out
// with its health checks.
bool BackendProcessManager::startBackend()
{
    const auto folder = getBackendDirectory();
    log ("Looking for backend at: " + folder.getFullPathName());

    if (! folder.isDirectory())
    {
        log ("Backend directory does not exist!");
        return false;
    }

    const auto script = folder.getChildFile ("start-backend.sh");

    if (! script.existsAsFile())
        return false;

    log ("Executing: /bin/bash \"" + script.getFullPathName() + "\"");
    juce::ChildProcess process;

    // Passed as a list of arguments, so a folder name with spaces stays one argument and needs no
    // quoting.
    if (! process.start (juce::StringArray { "/bin/bash", script.getFullPathName() }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        log ("Failed to start child process.");
        return false;
    }

    // Reading returns once the script's output has ended, so the caller's polling starts only
    // after that.
    log ("Process output: " + process.readAllProcessOutput());
    return true;
}

void BackendProcessManager::shutdown()
{
    if (isUsingCloudBackend())
    {
        log ("Using cloud backend - nothing to shut down locally.");
        return;
    }

    if (localBackendStarted)
    {
        log ("Shutting down local backend...");
        stopBackend();
    }
}

void BackendProcessManager::stopBackend()
{
    const auto script = getBackendDirectory().getChildFile ("stop-backend.sh");

    if (! script.existsAsFile())
        return;

    // Not waited for: the process object is released at once and the script runs on.
    juce::ChildProcess process;
    process.start (juce::StringArray { "/bin/bash", script.getFullPathName() }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
}
