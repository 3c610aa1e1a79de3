#include "BackendFixtures.h"

namespace lumivard::test
{
namespace
{
    juce::File servicesFolder()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {});
        return path.isNotEmpty() ? juce::File (path) : juce::File();
    }
} // namespace

juce::File repositoryRoot()
{
    return juce::File (LUMIVARD_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
}

juce::String backendRequestLog()
{
    const auto folder = servicesFolder();
    return folder != juce::File() ? folder.getChildFile ("backend.log").loadFileAsString() : juce::String();
}

bool addProjectMember (const juce::String& projectId, const juce::String& userId, const juce::String& role,
                       const juce::String& grantedBy)
{
    const auto folder = servicesFolder();

    if (folder == juce::File())
        return false;

    const auto dataDir = folder.getChildFile ("backend.data").loadFileAsString().trim();
    const auto database = juce::File (dataDir).getChildFile ("lumivard.sqlite3");
    const auto sqlite = repositoryRoot().getChildFile ("dev-backend/node_modules/better-sqlite3");

    // Values travel as arguments, never inside the script's text.
    const juce::String script =
        "const [dbPath, id, project, user, role, by] = process.argv.slice(1);"
        "const Database = require(process.env.SQLITE_MODULE);"
        "const db = new Database(dbPath);"
        "db.prepare('INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at) VALUES (?, ?, ?, ?, ?, ?)')"
        "  .run(id, project, user, role, by, new Date().toISOString());"
        "db.close();";

    ::setenv ("SQLITE_MODULE", sqlite.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess node;
    juce::StringArray args { "node", "-e", script, database.getFullPathName(), "perm-" + juce::Uuid().toString(),
                             projectId, userId, role, grantedBy };

    if (! node.start (args))
        return false;

    const auto output = node.readAllProcessOutput();
    if (node.getExitCode() != 0)
        juce::Logger::writeToLog ("addProjectMember failed: " + output);

    return node.getExitCode() == 0;
}

} // namespace lumivard::test
