#include "OwnBackend.h"

#include "BackendFixtures.h"
#include "TestEnvironment.h"

namespace lumivard::test
{
OwnBackend::OwnBackend()
    : folder (temporaryHome().getChildFile (uniqueName ("own-backend")))
{
    folder.createDirectory();

    if (run ("start"))
    {
        url = folder.getChildFile ("backend-url").loadFileAsString().trim();
        setBackendUrlOverride (url);
    }
}

OwnBackend::~OwnBackend()
{
    setBackendUrlOverride ({});
    run ("stop");
    folder.deleteRecursively();
}

bool OwnBackend::restart()
{
    return run ("restart");
}

bool OwnBackend::suspend()
{
    return run ("suspend");
}

bool OwnBackend::halt()
{
    return run ("halt");
}

juce::String OwnBackend::requestLog() const
{
    return folder.getChildFile ("backend.log").loadFileAsString();
}

bool OwnBackend::run (const juce::String& action)
{
    juce::ChildProcess process;
    const auto script = repositoryRoot().getChildFile ("scripts/test-services").getFullPathName();

    if (! process.start (juce::StringArray { script, action, "backend", folder.getFullPathName() }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    const auto output = process.readAllProcessOutput();

    if (process.getExitCode() != 0)
    {
        juce::Logger::outputDebugString ("test-services " + action + " failed: " + output);
        return false;
    }

    return true;
}
} // namespace lumivard::test
