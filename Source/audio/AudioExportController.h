#pragma once

#include "AudioExportThread.h"
#include "AudioExportType.h"
#include "core/UserDialogs.h"
#include "model/ArrangementSnapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The workspace's export family: the save dialog with its overwrite question, the dispatch by
    extension to the MIDI or the audio export, the export thread and the file writer.

    The workspace owns one, sets its callbacks and calls showSaveFileDialog() from the "Export"
    menu. The arrangement is taken as a snapshot, and the tempo copied, on the message thread when
    an export starts, so the worker never reads the live playlist or transport. Destroying the controller stops a running export and
    waits for it. Message thread, except writeAudioFile().
*/
class AudioExportController
{
public:
    AudioExportController();
    ~AudioExportController();

    /** The arrangement to export, taken now (the playlist's clips); null while there is no playlist. */
    std::function<std::shared_ptr<const ArrangementSnapshot>()> arrangementProvider;

    /** The transport's tempo in BPM, read when an export starts; 120 when unset. */
    std::function<double()> tempoProvider;

    /** Writes the MIDI export to the file (the playlist's saveMidi). */
    std::function<void (const juce::File&)> onExportMidi;

    /** Where the completion, failure and refusal boxes go. */
    AlertSink alertSink = makeDefaultAlertSink();

    /** Asks whether to replace an existing file; answers through the callback (true: replace). The
        default shows the asynchronous "File Exists" box. */
    std::function<void (const juce::File&, std::function<void (bool)>)> askToReplace;

    /** Told when an export has ended: succeeded, cancelled, and the message shown (message thread). */
    std::function<void (bool succeeded, bool cancelled, const juce::String& message)> onExportFinished;

    /** Whether the export thread shows its progress window (tests turn it off under no display). */
    bool showProgressWindow = true;

    /** The "Export" menu's entry: opens the save dialog and exports the chosen file. */
    void showSaveFileDialog (const juce::String& filePattern, const juce::String& description);

    /** What follows the save dialog: completes a missing extension from the pattern, derives the
        file that will really be written, asks before replacing it, then exports. */
    void exportChosenFile (const juce::File& chosen, const juce::String& filePattern);

    /** Dispatches on the format ("wav", ".WAV", "mid", ...): MIDI, audio, or a refusal box. */
    void exportToFile (const juce::File& file, const juce::String& format);

    /** Starts the audio export of the current arrangement into the file. */
    void exportMidiAsAudio (const juce::File& file, AudioExportType type);

    /** The file the export writes for a chosen file and format: the type's lower-case extension
        for audio formats; the chosen file itself for MIDI and refused formats. */
    static juce::File finalFileFor (const juce::File& chosen, const juce::String& format);

    /** Writes the buffer to a temporary file beside the target in chunks, stopping when shouldStop
        says so, finalises the writer and only then replaces the target. On failure or stop the
        temporary file is removed, the target is untouched, and false is returned with the reason. */
    static bool writeAudioFile (const juce::File& file, AudioExportType type, const juce::AudioBuffer<float>& buffer, double sampleRate,
                                const std::function<bool()>& shouldStop, juce::String& error);
    static bool writeAudioFile (const juce::File& file, AudioExportType type, const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** Hands each chunk to the writer: (chunk, first sample, count); false when it failed. */
    using ChunkWriter = std::function<bool (const juce::AudioBuffer<float>&, int start, int numSamples)>;
    /** Produces the audio chunk by chunk into the writer it is given; false when it stopped. */
    using ChunkSource = std::function<bool (const ChunkWriter&)>;

    /** The same, for audio that arrives in chunks from `source` and is never whole in memory. */
    static bool writeAudioFile (const juce::File& file, AudioExportType type, int channels, double sampleRate, const ChunkSource& source,
                                const std::function<bool()>& shouldStop, juce::String& error);

    bool isExportRunning() const { return exportThread != nullptr; }

    /** Asks a running export to stop (as its Cancel button does). */
    void cancelExport();

private:
    void exportThreadFinished (bool userPressedCancel);
    void showBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);

    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<AudioExportThread> exportThread;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioExportController)
};
