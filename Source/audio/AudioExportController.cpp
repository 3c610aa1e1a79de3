/*
 * Takes an export from the save dialog to a finished file. The chosen name is completed and
 * checked for an existing file, then the format leads to the MIDI callback, an audio export or a
 * refusal box. An audio export runs on one worker thread at a time, and its end comes back through
 * exportThreadFinished(), which reports the result and frees the slot. The static writeAudioFile()
 * overloads do the actual writing, all through the chunked one, and use no controller state.
 * Callbacks that may arrive late hold a weak reference to a token that dies with the controller.
 */
#include "AudioExportController.h"

#include "core/AtomicFile.h"
#include "core/DialogFocus.h"

namespace
{
// Also how often a whole-buffer write can be stopped, since the stop check runs once per chunk: at
// 48000 Hz about every 1.4 seconds of audio.
constexpr int writeChunkSamples = 65536;
constexpr int cancellingTimeoutMs = 10000;

/** Forwards to a file stream that the caller keeps, so that the writer's final flush and close
    can still be checked after the writer (which owns this wrapper) is gone. */
class CheckedOutputStream : public juce::OutputStream
{
public:
    // Keeps only a reference, so the stream must be declared before the writer and destroyed after
    // it.
    explicit CheckedOutputStream (juce::FileOutputStream& stream) : target (stream) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 newPosition) override { return target.setPosition (newPosition); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::FileOutputStream& target;
};

std::unique_ptr<juce::AudioFormat> formatFor (AudioExportType type)
{
    switch (type)
    {
        case AudioExportType::Aiff: return std::make_unique<juce::AiffAudioFormat>();
        case AudioExportType::Flac: return std::make_unique<juce::FlacAudioFormat>();
        case AudioExportType::Ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
        case AudioExportType::Wav:
        default: return std::make_unique<juce::WavAudioFormat>();
    }
}

// Expects a format that normalisedFormat() has already cleaned. The type is set only when the
// result is true, so callers must not read it after false.
bool audioTypeFor (const juce::String& format, AudioExportType& type)
{
    if (format == "wav")
        type = AudioExportType::Wav;
    else if (format == "aiff")
        type = AudioExportType::Aiff;
    else if (format == "flac")
        type = AudioExportType::Flac;
    else if (format == "ogg")
        type = AudioExportType::Ogg;
    else
        return false;

    return true;
}

// Makes extensions and plain names comparable: ".WAV" and "wav" both give "wav". Only one leading
// dot is removed.
juce::String normalisedFormat (const juce::String& format)
{
    auto result = format.toLowerCase();
    return result.startsWithChar ('.') ? result.substring (1) : result;
}
} // namespace

AudioExportController::AudioExportController()
{
    askToReplace = [] (const juce::File& file, std::function<void (bool)> answer) {
        UserDialogs::current().askOkCancel (juce::MessageBoxIconType::QuestionIcon, "File Exists",
                                            "The file \"" + file.getFileName() + "\" already exists.\n\nDo you want to replace it?",
                                            "Replace", "Cancel", [answer] (int result) {
                                                juce::Logger::writeToLog ("DEBUG: Alert dialog result: " + juce::String (result));
                                                // Only result 1 means replace; closing the box in
                                                // another way leaves the existing file alone.
                                                answer (result == 1);
                                            });
    };
}

AudioExportController::~AudioExportController()
{
    *alive = false;

    if (exportThread != nullptr)
    {
        // The worker reads only its snapshot, but it must not outlive the workspace that started it.
        exportThread->signalThreadShouldExit();
        // Waits without a time limit: a timeout would make JUCE kill the thread in the middle of
        // its work. How long this takes depends on how soon the worker notices the exit signal.
        exportThread->waitForThreadToExit (-1);
        exportThread.reset();
    }
}

void AudioExportController::showBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    if (alertSink)
        alertSink (icon, title, text);
}

void AudioExportController::showSaveFileDialog (const juce::String& filePattern, const juce::String& description)
{
    // Kept as a member because the dialog is asynchronous: the chooser has to live on after this
    // method returns, until the user has answered.
    fileChooser = std::make_unique<juce::FileChooser> ("Export as " + description,
                                                       juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                                       filePattern,
                                                       true);

    std::weak_ptr<bool> weakAlive = alive;
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, weakAlive, filePattern] (const juce::FileChooser& chooser) {
                                  // The answer can come after the controller is gone, so the token
                                  // is tested before anything is reached through this.
                                  if (weakAlive.expired())
                                      return;

                                  exportChosenFile (chooser.getResult(), filePattern);
                              });

    DialogFocus::giveToOpenedFileChooser();
}

// Gives audio files the extension of their type: "Song.WAV" with ".WAV" becomes "Song.wav".
// Applying it twice changes nothing more, so exportToFile() can call it again on a file that
// exportChosenFile() has already passed through it.
juce::File AudioExportController::finalFileFor (const juce::File& chosen, const juce::String& format)
{
    AudioExportType type;

    if (audioTypeFor (normalisedFormat (format), type))
        return chosen.withFileExtension (extensionFor (type));

    return chosen;
}

void AudioExportController::exportChosenFile (const juce::File& chosenFile, const juce::String& filePattern)
{
    // An empty File is what the chooser returns when the user cancels.
    if (chosenFile == juce::File())
    {
        juce::Logger::writeToLog ("DEBUG: MIDI export cancelled by user");
        return;
    }

    auto chosen = chosenFile;
    auto format = chosen.getFileExtension().toLowerCase();

    if (chosen.getFileExtension().isEmpty())
    {
        // Takes everything after the first star, so the pattern must name a single extension:
        // "Song" with "*.wav" becomes "Song.wav" and the format "wav". Without a star the format
        // stays empty and ends in the unknown-format box.
        const auto star = filePattern.indexOfChar ('*');
        const auto extension = star >= 0 ? filePattern.substring (star + 1) : juce::String();
        chosen = chosen.withFileExtension (extension);
        format = extension.removeCharacters (".");
    }

    // The file that will really be written is the one the question and every message name.
    const auto target = finalFileFor (chosen, format);
    const auto normalised = normalisedFormat (format);
    AudioExportType type;
    // Refused formats such as mp3 write nothing, so the user is not asked to replace a file that
    // would then be left as it is.
    const auto writesFile = normalised == "mid" || audioTypeFor (normalised, type);

    juce::Logger::writeToLog ("DEBUG: Checking if file exists: " + target.getFullPathName());
    juce::Logger::writeToLog ("DEBUG: File exists: " + juce::String (target.exists() ? "YES" : "NO"));
    juce::Logger::writeToLog ("DEBUG: Export format: " + format);

    if (writesFile && target.exists() && askToReplace)
    {
        juce::Logger::writeToLog ("DEBUG: File exists, showing overwrite dialog");
        std::weak_ptr<bool> weakAlive = alive;
        // The answer may come long after this method has returned, so the target and format are
        // captured by value.
        askToReplace (target, [this, weakAlive, target, format] (bool replace) {
            if (weakAlive.expired())
                return;

            if (replace)
            {
                juce::Logger::writeToLog ("DEBUG: User chose to replace file");
                exportToFile (target, format);
            }
            else
            {
                juce::Logger::writeToLog ("DEBUG: User cancelled overwrite");
            }
        });
        // From here the export goes on only through the answer above. When askToReplace is unset
        // this branch is skipped and the existing file is replaced without a question.
        return;
    }

    juce::Logger::writeToLog ("DEBUG: File doesn't exist, proceeding with export");
    exportToFile (target, format);
}

void AudioExportController::exportToFile (const juce::File& file, const juce::String& format)
{
    const auto normalised = normalisedFormat (format);
    juce::Logger::writeToLog ("DEBUG: Processing export format: '" + format + "' -> '" + normalised + "'");
    AudioExportType type;

    if (normalised == "mid")
    {
        juce::Logger::writeToLog ("DEBUG: Exporting as MIDI format");

        if (onExportMidi)
            onExportMidi (file);
    }
    else if (audioTypeFor (normalised, type))
    {
        juce::Logger::writeToLog ("DEBUG: Audio export for format: " + normalised);
        // Callers may come here directly with a name whose extension does not fit the format, so
        // the final name is derived again.
        exportMidiAsAudio (finalFileFor (file, normalised), type);
    }
    else if (normalised == "mp3")
    {
        juce::Logger::writeToLog ("DEBUG: MP3 export not supported - JUCE doesn't include MP3 encoder");
        showBox (juce::MessageBoxIconType::InfoIcon, "Export Feature",
                 "MP3 export is not supported.\n\nJUCE doesn't include an MP3 encoder out of the box.\n\nSupported audio formats: WAV, AIFF, FLAC, OGG");
    }
    else
    {
        juce::Logger::writeToLog ("DEBUG: Unknown export format: " + normalised);
        showBox (juce::MessageBoxIconType::WarningIcon, "Export Error",
                 "Unknown export format: " + normalised + "\n\nSupported formats: MIDI (.mid), WAV, AIFF, FLAC, OGG");
    }
}

void AudioExportController::exportMidiAsAudio (const juce::File& file, AudioExportType type)
{
    // The pointer stays set from the start until exportThreadFinished() takes it, so it marks a
    // running export even when the worker has stopped but its end is not yet handled.
    if (exportThread != nullptr)
    {
        showBox (juce::MessageBoxIconType::WarningIcon, "Export Failed", "Failed to export audio file.\n\nAnother export is still running.");
        return;
    }

    juce::Logger::writeToLog ("DEBUG: Starting audio export for type: " + juce::String ((int) type));

    // The snapshot and the tempo are taken here, on the message thread; the worker reads nothing else.
    auto snapshot = arrangementProvider ? arrangementProvider() : nullptr;
    const auto bpm = tempoProvider ? tempoProvider() : PlaybackTempo::defaultBpm;
    exportThread = std::make_unique<AudioExportThread> (std::move (snapshot), file, type, bpm);
    // Set before the thread starts, so an export cannot end without its handler in place.
    exportThread->onComplete = [this] (bool userPressedCancel) { exportThreadFinished (userPressedCancel); };

    if (showProgressWindow)
    {
        exportThread->launchThread (juce::Thread::Priority::normal);
    }
    else
    {
        // Without the window nothing polls the thread: a short timer of the controller's own does.
        exportThread->startThread (juce::Thread::Priority::normal);
        std::weak_ptr<bool> weakAlive = alive;
        auto* thread = exportThread.get();
        auto pollHolder = std::make_shared<std::function<void()>>();
        *pollHolder = [this, weakAlive, thread, pollHolder] {
            // Stops polling once the controller is gone or this export has already been taken
            // over, as the raw pointer may then no longer be valid. The token must be tested
            // first, because exportThread is itself a member.
            if (weakAlive.expired() || exportThread.get() != thread)
                return;

            if (thread->isThreadRunning())
            {
                juce::Timer::callAfterDelay (20, *pollHolder);
                return;
            }

            // There is no Cancel button without the window; a stop through cancelExport() is
            // recognised from the thread's exit flag instead.
            exportThreadFinished (false);
        };
        juce::Timer::callAfterDelay (20, *pollHolder);
    }

    juce::Logger::writeToLog ("DEBUG: Started audio export thread for file: " + file.getFullPathName());
}

void AudioExportController::cancelExport()
{
    // Only asks. The thread object stays and isExportRunning() remains true until the end has been
    // handled.
    if (exportThread != nullptr)
        exportThread->signalThreadShouldExit();
}

void AudioExportController::exportThreadFinished (bool userPressedCancel)
{
    // Must be called with a thread present, once per export. Taking it out of the member first
    // frees the slot, so a handler called below can already start the next export.
    auto finished = std::move (exportThread);
    // A stop request alone is not a cancel: if cancelExport() comes after the worker has
    // succeeded, the file is there and success is reported. A press on the window's Cancel button
    // counts as cancelled in either case.
    const auto cancelled = userPressedCancel || (! finished->hasSucceeded() && finished->threadShouldExit());
    juce::String message;

    if (cancelled)
    {
        juce::Logger::writeToLog ("DEBUG: Audio export cancelled by user");
    }
    else if (finished->hasSucceeded())
    {
        juce::Logger::writeToLog ("DEBUG: Successfully exported audio to " + finished->getOutputFile().getFullPathName());
        message = finished->getResultMessage();
        showBox (juce::MessageBoxIconType::InfoIcon, "Export Complete", message);
    }
    else
    {
        juce::Logger::writeToLog ("ERROR: " + finished->getErrorMessage());
        message = "Failed to export audio file.\n\n" + finished->getErrorMessage();
        showBox (juce::MessageBoxIconType::WarningIcon, "Export Failed", message);
    }

    // Success and cancel are never both true; both false means a failure. The message stays empty
    // for a cancel, as no box was shown.
    const auto succeeded = finished->hasSucceeded() && ! cancelled;

    // The thread object is being completed from inside its own callback: it is deleted once that
    // callback has returned.
    juce::MessageManager::callAsync ([doomed = std::shared_ptr<AudioExportThread> (std::move (finished))] {});

    if (onExportFinished)
        onExportFinished (succeeded, cancelled, message);
}

bool AudioExportController::writeAudioFile (const juce::File& file, AudioExportType type, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::String error;
    // No stop check is passed, and the reason for a failure is dropped; callers who need it use
    // the longer overload.
    return writeAudioFile (file, type, buffer, sampleRate, {}, error);
}

bool AudioExportController::writeAudioFile (const juce::File& file, AudioExportType type, const juce::AudioBuffer<float>& buffer, double sampleRate,
                                            const std::function<bool()>& shouldStop, juce::String& error)
{
    return writeAudioFile (
        file, type, buffer.getNumChannels(), sampleRate, [&buffer] (const ChunkWriter& write) {
            // 150000 samples go out as 65536, 65536 and 18928. An empty buffer skips the loop and
            // still counts as produced, so a file without samples is not an error.
            for (int start = 0; start < buffer.getNumSamples(); start += writeChunkSamples)
                if (! write (buffer, start, juce::jmin (writeChunkSamples, buffer.getNumSamples() - start)))
                    return false;

            return true;
        },
        shouldStop, error);
}

// Does the work for the other overloads. The source calls back into the writer with each chunk and
// must return false as soon as that call does. The error should come in empty, since it is never
// cleared here and an old text would hide the "stopped" reason.
bool AudioExportController::writeAudioFile (const juce::File& file, AudioExportType type, int channels, double sampleRate, const ChunkSource& source,
                                            const std::function<bool()>& shouldStop, juce::String& error)
{
    juce::Logger::writeToLog ("DEBUG: Writing audio file: " + file.getFullPathName());

    // The temporary file goes into the same folder, so a missing one is reported by name before
    // anything is opened.
    if (! file.getParentDirectory().isDirectory())
    {
        error = "the folder " + file.getParentDirectory().getFullPathName() + " does not exist";
        juce::Logger::writeToLog ("ERROR: Failed to create audio format writer");
        juce::Logger::writeToLog ("ERROR: Output file: " + file.getFullPathName());
        juce::Logger::writeToLog ("ERROR: Parent directory exists: NO");
        return false;
    }

    // The writer fills a temporary file beside the target; only a complete file replaces it.
    auto finished = false;
    const auto replaced = AtomicFile::write (file, [&] (const juce::File& temporary) {
        // Declared ahead of the writer so that it outlives it and can still be asked for its
        // status once the writer is gone.
        juce::FileOutputStream stream (temporary, 16384);

        if (! stream.openedOk())
        {
            error = "cannot write to " + file.getParentDirectory().getFullPathName();
            return false;
        }

        auto format = formatFor (type);
        // Ogg is requested with 16 bits, the others with 24. The quality is an index into the
        // format's own list of options and matters only for the two compressing formats.
        const auto bits = type == AudioExportType::Ogg ? 16 : 24;
        const auto quality = (type == AudioExportType::Flac || type == AudioExportType::Ogg) ? 5 : 0;
        auto wrapper = std::make_unique<CheckedOutputStream> (stream);
        // The writer takes over the stream only when it is created. The wrapper is therefore lent
        // with get() and released after the null check; on failure the unique_ptr still deletes
        // it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (wrapper.get(), sampleRate, (unsigned int) channels, bits, {}, quality));

        if (writer == nullptr)
        {
            error = "no " + format->getFormatName() + " writer for " + juce::String (channels) + " channels at " + juce::String (sampleRate) + " Hz";
            juce::Logger::writeToLog ("ERROR: Failed to create audio format writer");
            juce::Logger::writeToLog ("ERROR: Output file: " + file.getFullPathName());
            juce::Logger::writeToLog ("ERROR: Parent directory exists: YES");
            return false;
        }

        wrapper.release(); // the writer owns it from here

        juce::Logger::writeToLog ("DEBUG: Audio format writer created successfully");
        juce::Logger::writeToLog ("DEBUG: Sample rate: " + juce::String (sampleRate) + ", Channels: " + juce::String (channels)
                                  + ", Bits per sample: " + juce::String (writer->getBitsPerSample()));

        const auto produced = source ([&] (const juce::AudioBuffer<float>& chunk, int start, int n) {
            // Asked before each chunk is written, so a stop takes effect at the next chunk and not
            // in the middle of one.
            if (shouldStop && shouldStop())
            {
                error = "stopped";
                return false; // the temporary file is removed; the target is untouched
            }

            // The stream buffers its output, so a disk error may show in its status although the
            // writer accepted the samples. Its message is preferred, being the more exact one.
            if (! writer->writeFromAudioSampleBuffer (chunk, start, n) || stream.getStatus().failed())
            {
                error = stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : juce::String ("the writer refused the samples");
                juce::Logger::writeToLog ("ERROR: Failed to write audio data");
                return false;
            }

            return true;
        });

        if (! produced)
        {
            // A source can also end on its own without any failed write; the error is then still
            // empty and gets a reason here.
            if (error.isEmpty())
                error = "stopped";

            return false;
        }

        // The order matters: deleting the writer sends its last bytes, the flush moves them out of
        // the buffer, and only then does the status cover the whole file. A disk that fills up at
        // this point would otherwise go unnoticed.
        writer.reset(); // finalises the file (headers, the encoders' last pages)
        stream.flush();
        const auto status = stream.getStatus();

        if (status.failed())
        {
            error = status.getErrorMessage();
            juce::Logger::writeToLog ("ERROR: Failed to write audio data");
            return false;
        }

        finished = true;
        return true; // the stream closes here, before the temporary file replaces the target
    });

    if (! replaced)
    {
        // Only here is the error still unset, because the callback itself succeeded.
        if (finished)
            error = "cannot replace " + file.getFullPathName();

        return false;
    }

    juce::Logger::writeToLog ("DEBUG: Successfully wrote audio file");
    juce::Logger::writeToLog ("DEBUG: File size: " + juce::String (file.getSize()) + " bytes");
    return true;
}
