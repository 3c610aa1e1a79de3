/*
 * Gives tests two ways into the backend: REST calls over HTTP, and direct changes to its database
 * and object store. The direct changes start from the folder named by LUMIVARD_TEST_SERVICES,
 * whose backend.data file holds the path of the data directory, and end in a short node script
 * whose exit code becomes the returned bool. Without that folder they return false and the request
 * log reads as empty.
 */
#include "BackendFixtures.h"
#include "TestEnvironment.h"
#include "core/HttpRequest.h"
#include "core/NetworkWait.h"

namespace lumivard::test
{
namespace
{
    juce::File servicesFolder()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {});
        // An unset variable gives a default File, which the callers compare with juce::File() to
        // detect that no services folder exists.
        return path.isNotEmpty() ? juce::File (path) : juce::File();
    }
} // namespace

juce::var backendCall (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body, int* status)
{
    // A void body sends nothing, except that a POST then carries an empty JSON object. The bearer
    // headers are built after the body because they depend on whether there is one.
    net::HttpRequest request;
    request.method = method;
    request.url = backendUrl() + path;

    if (! body.isVoid())
        request.body = juce::JSON::toString (body);
    else if (method == "POST")
        request.body = "{}";

    request.extraHeaders = net::bearerHeaders (token, request.body.isNotEmpty());
    // Has to stay alive across perform(), which blocks this thread on the network.
    const net::ScopedNetworkWaitAllowed fixture;
    const auto reply = request.perform();

    if (status != nullptr)
        *status = reply.statusCode;

    // A reply that is not valid JSON parses to void, so a caller that must tell failure from an
    // empty reply needs the status.
    return juce::JSON::parse (reply.body);
}

juce::File repositoryRoot()
{
    return juce::File (LUMIVARD_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
}

juce::String backendRequestLog()
{
    const auto folder = servicesFolder();
    return folder != juce::File() ? folder.getChildFile ("backend.log").loadFileAsString() : juce::String();
}

namespace
{
    /** Runs a short node script against the test backend's database: node -e script <database> args...
        Values travel as arguments, never inside the script's text. */
    bool runOnDatabase (const juce::String& what, const juce::String& script, const juce::StringArray& args)
    {
        const auto folder = servicesFolder();

        if (folder == juce::File())
            return false;

        // Trimmed because a line break at the end of the file would become part of the path.
        const auto dataDir = folder.getChildFile ("backend.data").loadFileAsString().trim();
        const auto database = juce::File (dataDir).getChildFile ("lumivard.sqlite3");
        // The script loads the module by this absolute path, handed over in the environment the
        // child inherits, so the working directory of the test does not matter.
        const auto sqlite = repositoryRoot().getChildFile ("dev-backend/node_modules/better-sqlite3");
        ::setenv ("SQLITE_MODULE", sqlite.getFullPathName().toRawUTF8(), 1);

        juce::ChildProcess node;
        // With -e there is no script file in process.argv, so slice(1) in the scripts starts at
        // the database path, followed by args in their order.
        juce::StringArray command { "node", "-e", script, database.getFullPathName() };
        command.addArray (args);

        if (! node.start (command))
            return false;

        // Reading to the end of the output waits for node to finish writing, so the exit code is
        // asked for afterwards. The text also holds node's error messages, which the log line
        // below passes on.
        const auto output = node.readAllProcessOutput();
        if (node.getExitCode() != 0)
            juce::Logger::writeToLog (what + " failed: " + output);

        return node.getExitCode() == 0;
    }
} // namespace

bool addProjectMember (const juce::String& projectId, const juce::String& userId, const juce::String& role,
                       const juce::String& grantedBy)
{
    // An insert the database rejects throws, which ends node with a non-zero code and makes the
    // result false.
    const juce::String script =
        "const [dbPath, id, project, user, role, by] = process.argv.slice(1);"
        "const Database = require(process.env.SQLITE_MODULE);"
        "const db = new Database(dbPath);"
        "db.prepare('INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at) VALUES (?, ?, ?, ?, ?, ?)')"
        "  .run(id, project, user, role, by, new Date().toISOString());"
        "db.close();";

    return runOnDatabase ("addProjectMember", script, { "perm-" + juce::Uuid().toString(), projectId, userId, role, grantedBy });
}

bool setProjectMemberRole (const juce::String& projectId, const juce::String& userId, const juce::String& role)
{
    // An update that matches no row is no SQL error, so the script checks the count itself: a user
    // who is not a member changes 0 rows, exits with 1 and yields false.
    const juce::String script =
        "const [dbPath, project, user, role] = process.argv.slice(1);"
        "const Database = require(process.env.SQLITE_MODULE);"
        "const db = new Database(dbPath);"
        "const changed = db.prepare('UPDATE project_permissions SET role = ? WHERE project_id = ? AND user_id = ?').run(role, project, user).changes;"
        "db.close();"
        "process.exit(changed === 1 ? 0 : 1);";

    return runOnDatabase ("setProjectMemberRole", script, { projectId, userId, role });
}

bool addStoredAudio (const juce::String& projectId, const juce::String& audioHash, const juce::File& wavFile, int channels,
                     int sampleRate, int durationMs, const juce::String& uploadedBy)
{
    const auto folder = servicesFolder();

    if (folder == juce::File())
        return false;

    // For project p1 and hash abc the key is audio/p1/abc.wav, and the file lands under objects/
    // in the data directory. The row stores the key without that prefix.
    const auto key = "audio/" + projectId + "/" + audioHash + ".wav";
    const auto object = juce::File (folder.getChildFile ("backend.data").loadFileAsString().trim()).getChildFile ("objects/" + key);

    // The file is copied before its row is written, so a failed copy leaves no row pointing at a
    // missing object.
    if (! object.getParentDirectory().createDirectory() || ! wavFile.copyFileTo (object))
        return false;

    const juce::String script =
        "const [dbPath, project, hash, key, size, duration, rate, channels, by] = process.argv.slice(1);"
        "const Database = require(process.env.SQLITE_MODULE);"
        "const db = new Database(dbPath);"
        "db.prepare('INSERT INTO project_audio (project_id, audio_hash, object_key, original_filename, file_size, duration_ms,"
        " sample_rate, channels, uploaded_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)')"
        "  .run(project, hash, key, 'Stored.wav', Number(size), Number(duration), Number(rate), Number(channels), by, new Date().toISOString());"
        "db.close();";

    // The order follows the script's destructuring, with duration, rate and channels reversed from
    // this function's parameters. They travel as text, which the script turns back into numbers.
    return runOnDatabase ("addStoredAudio", script,
                          { projectId, audioHash, key, juce::String (wavFile.getSize()), juce::String (durationMs), juce::String (sampleRate),
                            juce::String (channels), uploadedBy });
}

} // namespace lumivard::test
