/*
 * Drives one backend through the test-services script: each action goes through run() with the
 * same folder, from which the server's address and log are read back.
 */
#include "OwnBackend.h"

#include "BackendFixtures.h"
#include "TestEnvironment.h"

namespace lumivard::test
{
OwnBackend::OwnBackend (PingTimes pings)
    : folder (temporaryHome().getChildFile (uniqueName ("own-backend")))
{
    folder.createDirectory();

    // If the start fails, url stays empty and the override is left alone.
    if (run ({ "start", juce::String (pings.intervalMs), juce::String (pings.timeoutMs) }))
    {
        url = folder.getChildFile ("backend-url").loadFileAsString().trim();
        setBackendUrlOverride (url);
    }
}

OwnBackend::~OwnBackend()
{
    // The stop needs the folder's path, so the folder is deleted last.
    setBackendUrlOverride ({});
    run ({ "stop" });
    folder.deleteRecursively();
}

bool OwnBackend::restart()
{
    return run ({ "restart" });
}

bool OwnBackend::suspend()
{
    return run ({ "suspend" });
}

bool OwnBackend::halt()
{
    return run ({ "halt" });
}

juce::String OwnBackend::requestLog() const
{
    return folder.getChildFile ("backend.log").loadFileAsString();
}

bool OwnBackend::run (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    const auto script = repositoryRoot().getChildFile ("scripts/test-services").getFullPathName();
    const auto& action = arguments[0];
    juce::StringArray command { script, action, "backend", folder.getFullPathName() };
    // Skips the action, already placed first: a start with steadyPings ends in backend, the
    // folder, 5000, 20000.
    command.addArray (arguments, 1);

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Read before waiting: a child blocked on a full pipe would never exit.
    const auto output = process.readAllProcessOutput();

    // Its output may end a moment before it does: an exit code read before then reads as success.
    if (! process.waitForProcessToFinish (serviceTimeoutMs) || process.getExitCode() != 0)
    {
        juce::Logger::outputDebugString ("test-services " + action + " failed: " + output);
        return false;
    }

    return true;
}
} // namespace lumivard::test
