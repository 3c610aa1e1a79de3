#pragma once

#include "AudioExportType.h"
#include "PlaybackTempo.h"
#include "model/ArrangementSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The audio export's worker behind a modal progress window with a Cancel button: measures the
    arrangement snapshot, renders it, normalises it and writes the file.

    It reads only the snapshot and the tempo it was given, never the live arrangement or transport. Its owner (the export
    controller) keeps it alive until onComplete, which runs on the message thread once the thread
    has ended; the owner may delete it from there.
*/
class AudioExportThread : public juce::ThreadWithProgressWindow
{
public:
    /** The tempo in BPM is the transport's, copied on the message thread when the export starts. */
    AudioExportThread (std::shared_ptr<const ArrangementSnapshot> arrangement, const juce::File& outputFile, AudioExportType type, double bpm = PlaybackTempo::defaultBpm);
    ~AudioExportThread() override;

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    /** Called on the message thread when the thread has ended (the argument: Cancel was pressed). */
    std::function<void (bool)> onComplete;

    bool hasSucceeded() const { return succeeded; }
    const juce::String& getErrorMessage() const { return errorMessage; }
    const juce::String& getResultMessage() const { return resultMessage; }
    const juce::File& getOutputFile() const { return outputFile; }

private:
    std::shared_ptr<const ArrangementSnapshot> arrangement;
    juce::File outputFile;
    AudioExportType exportType;
    const double bpm;
    bool succeeded = false;
    juce::String errorMessage, resultMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioExportThread)
};
