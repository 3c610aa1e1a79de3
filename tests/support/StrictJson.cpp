/*
 * Hands files to a small Python script and returns what it prints. Texts take the same way after
 * being written to a temporary folder, which is removed once the script has ended.
 */
#include "StrictJson.h"

#include "TestEnvironment.h"

namespace lumivard::test
{
namespace
{
    // Reads every file named on the command line; prints one line per file that does not read.
    constexpr const char* reader = R"PY(
import json, sys
def refuse(constant):
    raise ValueError('not JSON: ' + constant)
for name in sys.argv[1:]:
    try:
        with open(name, 'rb') as f:
            json.loads(f.read().decode('utf-8', 'strict'), parse_constant=refuse)
    except Exception as e:
        print(name + ': ' + str(e)[:300])
)PY";
} // namespace

juce::String strictJsonProblems (const juce::Array<juce::File>& files)
{
    // After "-c" and the script, the remaining arguments are what the script sees as sys.argv[1:].
    juce::StringArray command { "python3", "-c", reader };

    for (const auto& file : files)
        command.add (file.getFullPathName());

    juce::ChildProcess python;

    if (! python.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "python3 could not be started";

    // Read before waiting: a full pipe would otherwise block the script for good.
    const auto output = python.readAllProcessOutput();

    // Unreadable JSON is caught and printed with exit code 0, so another code means that the
    // reader itself failed.
    if (! python.waitForProcessToFinish (60000) || python.getExitCode() != 0)
        return "python3 failed: " + output;

    return output.trim();
}

juce::String strictJsonProblems (const juce::StringArray& texts)
{
    const auto folder = temporaryHome().getChildFile ("strict-json-" + juce::Uuid().toString());
    folder.createDirectory();
    juce::Array<juce::File> files;

    for (int i = 0; i < texts.size(); ++i)
    {
        const auto file = folder.getChildFile (juce::String (i) + ".json");
        // Written without a byte order mark and with line endings untouched, so the reader judges
        // the text itself.
        file.replaceWithText (texts[i], false, false, nullptr);
        files.add (file);
    }

    auto problems = strictJsonProblems (files);
    folder.deleteRecursively();
    return problems;
}
} // namespace lumivard::test
