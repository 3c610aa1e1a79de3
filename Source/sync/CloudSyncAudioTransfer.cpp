// The cloud sync client's clip audio: content hashes, and the transfers through object storage.
#include "CloudSyncManager.h"

#include "SharedAudioManager.h"
#include "SyncSupport.h"
#include "TransferWorkers.h"
#include "core/AudioFileDecoder.h"
#include "core/Json.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <openssl/evp.h>

#include <cstdlib>

namespace
{
constexpr int uploadLogChars = 200;
constexpr int uploadUrlLogChars = 100;
constexpr int downloadUrlLogChars = 80;
constexpr int wavBlockSamples = 8192;
// 1 << 30 is 1073741824 bytes, or 1 GiB. The limit is given to the download request and tested
// again on the bytes received.
constexpr juce::int64 maxDownloadBytes = (juce::int64) 1 << 30;
constexpr int maxDownloadChannels = 64;
constexpr int curlPollMs = 50;
constexpr double maxSampleRate = 10000000.0;

using lumivard::json::makeObject;
using lumivard::syncsupport::isObject;
using lumivard::syncsupport::log;

// Cuts at the first question mark, so that the query of a transfer address stays out of the log; a
// text without one is only shortened to maxChars.
juce::String upToQuery (const juce::String& text, int maxChars)
{
    return text.upToFirstOccurrenceOf ("?", false, false).substring (0, maxChars);
}

/** A folder of its own for one transfer (mode 0700, made exclusively), removed with this object. */
class PrivateTransferFolder
{
public:
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the folder
    // name is read back from that string. On failure folder stays empty and isValid returns false.
    PrivateTransferFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-transfer-XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }

    ~PrivateTransferFolder()
    {
        // The destructor also runs for a folder that could not be made, and an empty File must not
        // be passed on for deletion.
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool isValid() const { return folder != juce::File(); }
    juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (PrivateTransferFolder)
};
} // namespace

// The digest has 32 bytes, and a group size of 0 writes them without spaces, so the result is 64
// lower-case hex digits, the form isValidAudioHash accepts.
juce::String CloudSyncManager::sha256Hex (const void* data, size_t size)
{
    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate (context.get(), data, size);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context.get(), digest, &length);
    return juce::String::toHexString (digest, static_cast<int> (length), 0);
}

// Writes the audio as a 16-bit WAV file in memory. An empty block means failure; audio with
// channels but no samples still gives a block with a header.
juce::MemoryBlock CloudSyncManager::encodeTransferWav (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock bytes;

    // Written as a negated range test so that a NaN sample rate, which fails every comparison, is
    // refused too.
    if (! (sampleRate > 0.0 && sampleRate <= maxSampleRate) || audio.getNumChannels() <= 0)
        return bytes;

    {
        // The inner scope matters: the writer has to be destroyed before bytes is returned,
        // because only then are the header and the block's final size complete.
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 16, {}, 0));

        // Without a writer the stream still belongs to the unique_ptr, which frees it on this
        // return.
        if (writer == nullptr)
            return {};

        stream.release(); // owned by the writer now, which completes the header when it goes

        // Goes through the audio in blocks, the last one shorter: 20000 samples are written as
        // 8192, 8192 and 3616.
        for (int start = 0; start < audio.getNumSamples(); start += wavBlockSamples)
            if (! writer->writeFromAudioSampleBuffer (audio, start, juce::jmin (wavBlockSamples, audio.getNumSamples() - start)))
                return {};
    }

    return bytes;
}

// Hashes the encoded file rather than the float samples. Buffers that round to the same 16-bit
// values at the same rate therefore share a hash, while another sample rate changes the header and
// so the hash. Audio that cannot be encoded gives an empty string.
juce::String CloudSyncManager::generateAudioHash (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto bytes = encodeTransferWav (audio, sampleRate);
    return bytes.isEmpty() ? juce::String() : sha256Hex (bytes.getData(), bytes.getSize());
}

bool CloudSyncManager::isValidAudioHash (const juce::String& hash)
{
    // The length test is needed besides containsOnly, which would also accept a shorter text.
    // Upper-case digits are refused, as sha256Hex does not write them.
    return hash.length() == 64 && hash.containsOnly ("0123456789abcdef");
}

bool CloudSyncManager::hasUploadedHash (const juce::String& project, const juce::String& hash) const
{
    std::lock_guard<std::mutex> guard (uploadedHashesMutex);
    // The record is kept per project, so audio uploaded for one project is still offered to the
    // server for another. uploadNow builds the same key when it adds an entry.
    return uploadedHashes.count ((project + ":" + hash).toStdString()) > 0;
}

// Replaces the query of each address in a text before it is logged: "a?x=1 b" becomes
// "a?<redacted> b". The character that ends the query is not skipped, so the outer loop copies it.
juce::String CloudSyncManager::redactForLog (const juce::String& text, int maxChars)
{
    juce::String result;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (c == '?')
        {
            result << "?<redacted>";

            // A query runs to the next white space or quote.
            while (! p.isEmpty() && ! juce::CharacterFunctions::isWhitespace (*p) && *p != '"' && *p != '\'' && *p != '<')
                ++p;
        }
        else
        {
            result << juce::String::charToString (c);
        }
    }

    // The limit applies to the text after redaction, and the dots come on top of it: with a limit
    // of 200 the result has up to 203 characters.
    return result.length() > maxChars ? result.substring (0, maxChars) + "..." : result;
}

bool CloudSyncManager::isAcceptableTransferUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://") || url.length() <= 8)
        return false;

    // Spaces, line breaks and other control characters are refused anywhere in the address.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;

    return true;
}

// The "@" before the file name makes curl read the body from that file, and --data-binary sends it
// unchanged. As that option would otherwise make a POST, -X PUT is needed. The --write-out text
// puts the HTTP status at the end of the output, where putWithCurl looks for it.
juce::StringArray CloudSyncManager::curlPutArguments (const juce::File& transferFile, const juce::String& uploadUrl)
{
    // The address goes after --url, so that it is never taken for an option, and only https is
    // allowed, also for redirects, so that nothing else (a local file) can be written.
    return { "--proto", "=https", "--proto-redir", "=https", "--max-time", juce::String (curlMaxTimeSeconds),
             "-X", "PUT", "-H", "Content-Type: audio/wav", "--data-binary", "@" + transferFile.getFullPathName(),
             "--silent", "--show-error", "--write-out", "%{http_code}", "--url", uploadUrl };
}

// Runs curl as a child process and blocks until it ends, the wait runs out or the workers stop.
// True means that curl exited with 0 and the server answered 200 or 201.
bool CloudSyncManager::putWithCurl (const juce::File& transferFile, const juce::String& uploadUrl)
{
    juce::StringArray command { curlProgram };
    command.addArray (curlPutArguments (transferFile, uploadUrl));

    juce::ChildProcess curl;

    if (! curl.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        log ("DEZODI UPLOAD: FAILED! Audio was NOT uploaded to Dezodi S3. statusCode=0 output=");
        return false;
    }

    // Waits in short steps so that a shut-down ends the transfer at once.
    bool finished = false;

    for (int waited = 0; waited < curlWaitMs; waited += curlPollMs)
    {
        if (curl.waitForProcessToFinish (curlPollMs))
        {
            finished = true;
            break;
        }

        // Tested after each wait of 50 ms, which bounds how long a shut-down goes unnoticed here.
        if (TransferWorkers::getInstance().isStopping())
            break;
    }

    // Reached after a timeout as well as after a shut-down. The process is killed in both cases,
    // since the caller deletes the transfer file next.
    if (! finished)
    {
        curl.kill();
        log ("DEZODI UPLOAD (curl): still running after the wait - stopped; the upload failed");
        return false;
    }

    const auto output = curl.readAllProcessOutput();
    const auto exitCode = static_cast<int> (curl.getExitCode());
    const auto trimmed = output.trimEnd();
    const auto status = trimmed.getLastCharacters (3).getIntValue();
    // Both tests are needed: without --fail, curl exits with 0 even when the server answers with
    // an error such as 403, and a broken connection shows in the exit code.
    const auto success = exitCode == 0 && (trimmed.endsWith ("200") || trimmed.endsWith ("201"));

    log ("DEZODI UPLOAD (curl): exitCode=" + juce::String (exitCode) + " httpStatus=" + juce::String (status) + " success=" + (success ? "YES" : "NO"));

    if (! success)
    {
        // curl's messages and the server's answer can repeat the upload address, so the output is
        // redacted before it is logged.
        log ("DEZODI UPLOAD (curl): Full output: " + redactForLog (output));
        log ("DEZODI UPLOAD: FAILED! Audio was NOT uploaded to Dezodi S3. statusCode=" + juce::String (status) + " output=" + redactForLog (output));
    }

    return success;
}

// Returns the hash under which the audio is available in the project, or an empty string on
// failure. Audio already recorded as uploaded returns at once; otherwise the call waits for a
// transfer of the same audio, takes a worker slot and leaves the network steps to uploadNow. It
// blocks, so it belongs on a background thread.
juce::String CloudSyncManager::uploadAudio (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& originalFilename,
                                            const juce::String& jobProjectId)
{
    // Project and user are read once and passed along, so that the whole transfer works for the
    // same project even if another one is opened meanwhile.
    const auto ids = snapshotIds();
    log ("CloudSyncManager::uploadAudio - Starting upload for: " + originalFilename + " projectId: "
         + (ids.projectId.isNotEmpty() ? ids.projectId : juce::String ("(empty)")));

    if (ids.projectId.isEmpty())
    {
        log ("CloudSyncManager::uploadAudio - FAILED: No active project");
        return {};
    }

    // An empty jobProjectId means that the caller does not tie the job to a project, and the test
    // is skipped.
    if (jobProjectId.isNotEmpty() && jobProjectId != ids.projectId)
    {
        log ("CloudSyncManager::uploadAudio - abandoned: the job belongs to another project");
        return {};
    }

    if (! (sampleRate > 0.0 && sampleRate <= maxSampleRate))
    {
        log ("CloudSyncManager::uploadAudio - FAILED: invalid sample rate");
        return {};
    }

    // Every later step works on this copy, so the caller's buffer is not touched again. The audio
    // is named by the hash of the very file that goes up, which the server checks.
    juce::AudioBuffer<float> copy (audio);
    const auto transferWav = encodeTransferWav (copy, sampleRate);

    if (transferWav.isEmpty())
    {
        log ("CloudSyncManager::uploadAudio - FAILED: the transfer file could not be written");
        return {};
    }

    const auto hash = sha256Hex (transferWav.getData(), transferWav.getSize());

    // This early test spares audio that is already up the wait and the worker slot below.
    if (hasUploadedHash (ids.projectId, hash))
        return hash;

    // One transfer per hash and project at a time; a second one waits and then finds the record.
    const auto key = ids.projectId + ":" + hash;
    {
        std::unique_lock<std::mutex> guard (inFlightMutex);

        while (inFlight.count (key) > 0)
        {
            // The wait ends after 100 ms even without a notification, so that a shut-down is
            // noticed. Returning from this loop is fine as the key has not been inserted by this
            // call.
            inFlightDone.wait_for (guard, std::chrono::milliseconds (100));

            if (TransferWorkers::getInstance().isStopping())
                return {};
        }

        inFlight.insert (key);
    }

    juce::String result;

    // Asked again because the transfer waited for may have recorded the hash. If that one failed
    // there is no record, and this call makes its own attempt.
    if (hasUploadedHash (ids.projectId, hash))
    {
        result = hash;
    }
    else
    {
        // The slot is given back at the end of this block, before the key is released. If none was
        // acquired, result stays empty and the upload counts as failed.
        TransferWorkers::Slot slot (TransferWorkers::getInstance());

        if (slot.acquired())
            result = uploadNow (copy, transferWav, hash, sampleRate, originalFilename, ids);
    }

    {
        // Each outcome of uploadNow comes back through here. A key left in the set would keep
        // later calls for the same audio waiting until shut-down.
        std::lock_guard<std::mutex> guard (inFlightMutex);
        inFlight.erase (key);
    }
    // Uploads and downloads of different audio wait on this one condition variable, so all of them
    // are woken and each looks for its own key.
    inFlightDone.notify_all();
    return result;
}

// Does the network steps in order: ask for an upload address, send the file, register it, announce
// it and record the hash. Each failure returns an empty string before the hash is recorded, so
// that a later call tries again.
juce::String CloudSyncManager::uploadNow (const juce::AudioBuffer<float>& copy, const juce::MemoryBlock& transferWav, const juce::String& hash,
                                          double sampleRate, const juce::String& originalFilename, const Ids& ids)
{
    const auto projectPath = lumivard::net::encodePathSegment (ids.projectId);

    // Without this test an empty segment would give a path that names no project.
    if (projectPath.isEmpty())
        return {};

    const auto path = "/project/" + projectPath + "/audio/upload-url";
    log ("CloudSyncManager::uploadAudio - Requesting upload URL from: " + path);
    const auto reply = rest ("POST", path,
                             lumivard::json::toText (makeObject ({ { "audioHash", hash },
                                                                   { "extension", "wav" },
                                                                   { "contentType", "audio/wav" },
                                                                   { "originalFilename", originalFilename } })),
                             ids)
                           .body;

    if (reply.isEmpty())
    {
        log ("CloudSyncManager::uploadAudio - FAILED: Empty response from server");
        return {};
    }

    log ("CloudSyncManager::uploadAudio - Got response: " + upToQuery (reply, uploadLogChars));
    const auto parsed = lumivard::json::parse (reply, "a cloud sync message");

    if (! isObject (parsed))
        return {};

    // The server already has this audio, so it is only recorded here; nothing is sent, registered
    // or announced.
    if (static_cast<bool> (parsed.getProperty ("exists", false)))
    {
        std::lock_guard<std::mutex> guard (uploadedHashesMutex);
        uploadedHashes.insert ((ids.projectId + ":" + hash).toStdString());
        return hash;
    }

    const auto uploadUrl = parsed.getProperty ("uploadUrl", {}).toString();
    const auto dezodiKey = parsed.getProperty ("dezodiKey", {}).toString();

    // Audio with channels but no samples gets this far, because its WAV header alone makes a
    // non-empty file; it is stopped here.
    if (uploadUrl.isEmpty() || copy.getNumChannels() == 0 || copy.getNumSamples() == 0)
        return {};

    if (! isAcceptableTransferUrl (uploadUrl))
    {
        log ("CloudSyncManager::uploadAudio - FAILED: the upload address is not an absolute https address");
        return {};
    }

    // The request may have taken a while, and the user may have changed projects since. The same
    // test is repeated after the transfer, before anything is registered.
    if (! isStillProject (ids.projectId))
        return {};

    // The audio joins the local store before the transfer, and nothing here takes it out again if
    // the upload fails.
    SharedAudioManager::getInstance().addAudioBuffer (originalFilename, copy, sampleRate);

    PrivateTransferFolder folder;
    const auto transferFile = folder.getChildFile ("lumivard_upload_" + hash + ".wav");

    // isValid is tested first, so that nothing is written when the private folder could not be
    // made.
    if (! folder.isValid() || ! transferFile.replaceWithData (transferWav.getData(), transferWav.getSize()))
    {
        log ("CloudSyncManager::uploadAudio - FAILED: the transfer file could not be written");
        return {};
    }

    const auto fileSize = static_cast<juce::int64> (transferWav.getSize());
    log ("DEZODI UPLOAD: Starting upload - file size: " + juce::String (fileSize) + " bytes");
    log ("DEZODI UPLOAD: Upload URL: " + upToQuery (uploadUrl, uploadUrlLogChars) + "...");

    const auto uploaded = putWithCurl (transferFile, uploadUrl);
    // Deleted now rather than with the folder, which stays until the registration and the message
    // below are done.
    transferFile.deleteFile();

    if (! uploaded)
        return {};

    log ("DEZODI UPLOAD: SUCCESS! Uploaded " + juce::String (fileSize) + " bytes");

    if (! isStillProject (ids.projectId))
        return {};

    // Computed in double because the product outgrows an int: one minute at 44100 Hz is 2646000
    // samples, times 1000 is 2646000000. The fraction is dropped, so 66150 samples at 44100 Hz
    // give 1500 ms.
    const auto durationMs = static_cast<int> (static_cast<double> (copy.getNumSamples()) * 1000.0 / sampleRate);
    const auto registration = rest ("POST", "/project/" + projectPath + "/audio/register",
                                    lumivard::json::toText (makeObject ({ { "audioHash", hash },
                                                                          { "dezodiKey", dezodiKey },
                                                                          { "extension", "wav" },
                                                                          { "originalFilename", originalFilename },
                                                                          { "fileSize", static_cast<int> (fileSize) },
                                                                          { "durationMs", durationMs },
                                                                          { "sampleRate", static_cast<int> (sampleRate) },
                                                                          { "channels", copy.getNumChannels() } })),
                                    ids);

    // A refusal has a body too; only a stored registration makes the audio available.
    if (registration.body.isEmpty() || registration.statusCode < 200 || registration.statusCode >= 300)
    {
        log ("CloudSyncManager::uploadAudio - FAILED: registration refused (status " + juce::String (registration.statusCode) + ")");
        return {};
    }

    // Sent only after the registration was accepted, so that the message does not name audio the
    // server has yet to learn of.
    sendMessage ("audioUploaded", makeObject ({ { "projectId", ids.projectId },
                                                { "userId", ids.userId },
                                                { "audioHash", hash },
                                                { "originalFilename", originalFilename },
                                                { "extension", "wav" },
                                                { "durationMs", durationMs },
                                                { "sampleRate", static_cast<int> (sampleRate) },
                                                { "channels", copy.getNumChannels() } }));
    {
        // Recorded last, because a recorded hash makes later calls skip all the steps above.
        std::lock_guard<std::mutex> guard (uploadedHashesMutex);
        uploadedHashes.insert ((ids.projectId + ":" + hash).toStdString());
    }

    log ("Cloud: Audio uploaded to Dezodi");
    return hash;
}

// Returns the audio with this hash, or null on failure; the caller owns the buffer. The local
// store is asked first, then the call waits for a running download of the same hash, and only then
// does downloadNow fetch it.
std::unique_ptr<juce::AudioBuffer<float>> CloudSyncManager::downloadAudio (const juce::String& hash, const juce::String& jobProjectId)
{
    const auto ids = snapshotIds();

    if (ids.projectId.isEmpty() || hash.isEmpty())
    {
        log ("downloadAudio: Early exit - projectId or hash empty");
        return nullptr;
    }

    if (jobProjectId.isNotEmpty() && jobProjectId != ids.projectId)
    {
        log ("downloadAudio: abandoned - the job belongs to another project");
        return nullptr;
    }

    // A hash names a file and a request path: anything but 64 hex digits is refused.
    if (! isValidAudioHash (hash))
    {
        log ("downloadAudio: Refused an invalid audio hash");
        return nullptr;
    }

    auto& cache = SharedAudioManager::getInstance();

    if (cache.hasAudioFile (hash))
    {
        log ("downloadAudio: Found in local cache: " + hash);
        return cache.loadAudioBuffer (hash);
    }

    // The word in the middle keeps this key apart from the upload key of the same hash, as both
    // kinds share one set.
    const auto key = ids.projectId + ":download:" + hash;
    {
        std::unique_lock<std::mutex> guard (inFlightMutex);

        while (inFlight.count (key) > 0)
        {
            inFlightDone.wait_for (guard, std::chrono::milliseconds (100));

            // Nothing has been inserted by this call yet, so there is no key to release.
            if (TransferWorkers::getInstance().isStopping())
                return nullptr;
        }

        inFlight.insert (key);
    }

    std::unique_ptr<juce::AudioBuffer<float>> result;

    // A download that this call waited for may have stored the audio meanwhile, so a second fetch
    // is spared.
    if (cache.hasAudioFile (hash))
    {
        result = cache.loadAudioBuffer (hash);
    }
    else
    {
        TransferWorkers::Slot slot (TransferWorkers::getInstance());

        if (slot.acquired())
            result = downloadNow (hash, ids);
    }

    {
        // Released after success and failure alike, so that a waiting call can go on and either
        // find the audio or try for itself.
        std::lock_guard<std::mutex> guard (inFlightMutex);
        inFlight.erase (key);
    }
    inFlightDone.notify_all();
    return result;
}

// Asks the backend for a download address, fetches the file, decodes it and puts the audio in the
// local store. Any failure gives null, and the store is reached only at the very end, so a failed
// download adds nothing to it.
std::unique_ptr<juce::AudioBuffer<float>> CloudSyncManager::downloadNow (const juce::String& hash, const Ids& ids)
{
    const auto projectPath = lumivard::net::encodePathSegment (ids.projectId);

    if (projectPath.isEmpty())
        return nullptr;

    // The hash goes into the path unescaped, which relies on downloadAudio having checked that it
    // is 64 hex digits.
    const auto path = "/project/" + projectPath + "/audio/" + hash + "/download-url";
    log ("downloadAudio: Requesting download URL: " + path);
    const auto reply = rest ("GET", path, {}, ids).body;

    if (reply.isEmpty())
    {
        log ("downloadAudio: httpGet returned empty response");
        return nullptr;
    }

    const auto parsed = lumivard::json::parse (reply, "a cloud sync message");

    if (! isObject (parsed))
    {
        log ("downloadAudio: Failed to parse JSON response");
        return nullptr;
    }

    const auto downloadUrl = parsed.getProperty ("downloadUrl", {}).toString();
    const auto originalFilename = parsed.getProperty ("originalFilename", {}).toString();

    if (downloadUrl.isEmpty())
    {
        log ("downloadAudio: downloadUrl is empty in response");
        return nullptr;
    }

    if (! isAcceptableTransferUrl (downloadUrl))
    {
        log ("downloadAudio: the download address is not an absolute https address");
        return nullptr;
    }

    log ("downloadAudio: Starting Dezodi download from: " + upToQuery (downloadUrl, downloadUrlLogChars));

    // Through the request service, so that closing the window calls the download off at once.
    lumivard::net::HttpRequest download;
    download.url = downloadUrl;
    download.numRedirects = maxRedirects;
    download.httpsOnly = true;
    download.binaryReply = true;
    download.replyLimitBytes = (size_t) maxDownloadBytes;
    download.replyTimeoutMs = downloadTimeoutMs;
    const auto fetched = download.perform (TransferWorkers::getInstance().getCanceller().get());

    if (! fetched.hasStream)
    {
        log ("downloadAudio: Dezodi download failed: " + lumivard::net::describeFailure (fetched));
        return nullptr;
    }

    const auto& body = fetched.bytes;
    log ("downloadAudio: Downloaded " + juce::String ((juce::int64) body.getSize()) + " bytes");

    // An empty body is no audio file, and the size is tested before anything is written to disk.
    if (body.getSize() == 0 || static_cast<juce::int64> (body.getSize()) > maxDownloadBytes)
        return nullptr;

    PrivateTransferFolder folder;
    const auto transferFile = folder.getChildFile ("lumivard_download_" + hash + ".wav");

    // The decoder reads from a file, so the bytes received are first written to a private folder.
    if (! folder.isValid() || ! transferFile.replaceWithData (body.getData(), body.getSize()))
        return nullptr;

    // The decoder checks the header's counts against the bytes received before they size a buffer.
    auto decoded = AudioFileDecoder::decode (transferFile);
    // The samples are in memory by now, so the file is not needed even when the decoder refused
    // it.
    transferFile.deleteFile();

    // The negated comparison also catches a NaN sample rate. The refusal text is logged only when
    // the decoder gave one.
    if (decoded.buffer == nullptr || decoded.buffer->getNumChannels() > maxDownloadChannels || ! (decoded.sampleRate > 0.0))
    {
        log ("downloadAudio: Failed to create audio reader" + (decoded.refusal.isNotEmpty() ? ": " + decoded.refusal : juce::String()));
        return nullptr;
    }

    auto buffer = std::move (decoded.buffer);
    const auto sampleRate = decoded.sampleRate;

    // Tested after the slow steps and before the store is changed, so that audio fetched for a
    // project that is no longer open is dropped.
    if (! isStillProject (ids.projectId))
        return nullptr;

    // Stored under the hash, not under the file name as in uploadNow; this is the key that the
    // lookups in downloadAudio use.
    SharedAudioManager::getInstance().addAudioBufferWithId (hash, originalFilename, *buffer, sampleRate);
    log ("Cloud: Audio downloaded from Dezodi - " + juce::String (buffer->getNumSamples()) + " samples");
    return buffer;
}
