#pragma once

#include "AudioExportType.h"
#include "model/ArrangementSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The audio export's worker behind a modal progress window with a Cancel button: measures the
    arrangement snapshot, renders it, normalises it and writes the file.

    It reads only the snapshot it was given, never the live arrangement. Its owner (the export
    controller) keeps it alive until onComplete, which runs on the message thread once the thread
    has ended; the owner may delete it from there.
*/
class AudioExportThread : public juce::ThreadWithProgressWindow
{
public:
    AudioExportThread (std::shared_ptr<const ArrangementSnapshot> arrangement, const juce::File& outputFile, AudioExportType type);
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
    bool succeeded = false;
    juce::String errorMessage, resultMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioExportThread)
};
