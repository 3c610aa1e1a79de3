/*
 * Runs an audio export on a background thread behind a progress window. run measures the snapshot,
 * refuses an empty or overlong one, and then joins the renderer to writeAudioFile, which calls
 * back for the windows it writes. The outcome is left in succeeded, resultMessage and
 * errorMessage, and threadComplete then tells the owner through onComplete. A cancel is noticed
 * through threadShouldExit, which the renderer and the writer are both given to ask.
 */
#include "AudioExportThread.h"

#include "AudioExportController.h"
#include "AudioExportRenderer.h"

namespace
{
// Used both for the window's cancel button and for the wait in the destructor.
constexpr int cancellingTimeoutMs = 10000;
// The success message spells out the channel count and the sample rate as text, so a change here
// has to be made there too.
constexpr int exportChannels = 2;
} // namespace

// The tempo is bounded once here, so that the measured length and the render use the same value.
AudioExportThread::AudioExportThread (std::shared_ptr<const ArrangementSnapshot> snapshot, const juce::File& file, AudioExportType type, double tempo)
    : juce::ThreadWithProgressWindow ("Exporting Audio...", true, true, cancellingTimeoutMs),
      arrangement (std::move (snapshot)),
      outputFile (file),
      exportType (type),
      bpm (PlaybackTempo::bounded (tempo))
{
    setStatusMessage ("Preparing audio export...");
}

AudioExportThread::~AudioExportThread()
{
    // run uses the members of this object, so the thread has to end before they are destroyed.
    stopThread (cancellingTimeoutMs);
}

void AudioExportThread::run()
{
    try
    {
        // A value outside 0 to 1 makes the progress bar show activity without an amount.
        setProgress (-1.0);
        setStatusMessage ("Collecting patterns...");

        // Leaving on a cancel sets no error message, so it is not reported as a failure.
        if (threadShouldExit())
            return;

        if (arrangement == nullptr)
        {
            errorMessage = "Playlist component not available";
            return;
        }

        const auto seconds = AudioExportRenderer::measureLengthSeconds (*arrangement, bpm);
        const auto count = AudioExportRenderer::countClips (*arrangement);

        if (count == 0)
        {
            errorMessage = "No patterns found to export";
            return;
        }

        // Counted in 64 bits, and refused above six hours, so that malformed bars cannot overflow
        // the buffer size or ask for more memory than any machine has.
        if (! std::isfinite (seconds) || seconds > AudioExportRenderer::maximumSeconds)
        {
            // An infinite or NaN length cannot be given in hours and is described in words.
            errorMessage = "The arrangement is " + (std::isfinite (seconds) ? juce::String (seconds / 3600.0, 1) + " hours long" : juce::String ("of unbounded length"))
                           + "; audio exports are limited to 6 hours.";
            return;
        }

        const auto bars = seconds / PlaybackTempo::secondsPerBar (bpm);
        // At the limit of six hours this is 21600 × 44100 = 952560000 samples, which still fits in
        // an int.
        const auto numSamples = (juce::int64) (AudioExportRenderer::exportSampleRate * seconds);
        juce::Logger::writeToLog ("DEBUG: Found " + juce::String (count) + " patterns, using playlist timeline duration: " + juce::String (bars) + " bars");
        juce::Logger::writeToLog ("DEBUG: Audio export duration - Tempo: " + juce::String (bpm) + " BPM, Bars: " + juce::String (bars) + ", Seconds: " + juce::String (seconds)
                                  + ", Samples: " + juce::String (numSamples));

        setProgress (0.1);
        setStatusMessage ("Rendering audio...");

        if (threadShouldExit())
            return;

        AudioExportRenderer renderer;
        renderer.bpm = bpm;
        // Also asked on the renderer's helper threads, so it must do no more than read the exit
        // flag.
        renderer.shouldStop = [this] { return threadShouldExit(); };
        renderer.onProgress = [this] (double value, const juce::String& status) {
            setProgress (value);
            setStatusMessage (status);
        };

        juce::String writeError;

        // Rendered once, window by window, and written window by window: the mix is never whole
        // in memory, however long the song or late its last clip.
        const auto render = [&] (const AudioExportController::ChunkWriter& write) {
            // Passes windows on to the file writer. The offset is 0 because the samples of a
            // window start at the front of its buffer, and a false from write ends the render.
            const auto rendered = renderer.renderInWindows (*arrangement, AudioExportRenderer::exportSampleRate, exportChannels, numSamples,
                                                            [&write] (const juce::AudioBuffer<float>& window, int n) { return write (window, 0, n); });

            // A render that failed on its own (its temporary file) says why, not "stopped".
            if (! rendered && renderer.getError().isNotEmpty() && writeError.isEmpty())
                writeError = renderer.getError();

            return rendered;
        };

        // The render lambda runs inside this call, so writeError may be filled by the writer or by
        // the renderer.
        if (AudioExportController::writeAudioFile (
                outputFile, exportType, exportChannels, AudioExportRenderer::exportSampleRate, render,
                [this] { return threadShouldExit(); }, writeError))
        {
            succeeded = true;
            resultMessage = "Audio file exported successfully!\n\nExported: " + juce::String (count) + " patterns\nDuration: " + juce::String (seconds, 2)
                            + " seconds\nSample Rate: 44100 Hz\nChannels: 2\n\nSaved to: " + outputFile.getFullPathName();
        }
        else if (! threadShouldExit())
        {
            errorMessage = "Failed to write audio file" + (writeError.isNotEmpty() ? ": " + writeError : juce::String());
        }
    }
    catch (const std::exception& e)
    {
        // Building the success message can itself throw after succeeded was set, so the flag is
        // taken back.
        succeeded = false;
        errorMessage = "Export failed: " + juce::String (e.what());
    }
}

void AudioExportThread::threadComplete (bool userPressedCancel)
{
    if (onComplete)
        onComplete (userPressedCancel); // may delete this object: nothing follows
}
