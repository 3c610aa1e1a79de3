#pragma once

#include "core/UserDialogs.h"
#include "model/ArrangementSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PlayListComponent;

/** Writes the arrangement's piano clips as a Standard MIDI File (type 0, 480 ticks per quarter
    note, 120 BPM, 4/4, every note on channel 1) on a worker thread behind a progress window, and
    reports the outcome in a message box. The clips are taken as a snapshot on the message thread
    when the export is created, so the worker never reads the live arrangement. The object deletes
    itself when it has finished. */
class MidiExportThread : public juce::ThreadWithProgressWindow
{
public:
    static constexpr int ticksPerQuarterNote = 480;

    MidiExportThread (const PlayListComponent& owner, const juce::String& path);
    MidiExportThread (std::shared_ptr<const ArrangementSnapshot> arrangement, const juce::String& path);
    ~MidiExportThread() override;

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    /** Adds one clip's notes to the track's events (nothing for a clip without notes). */
    static void convertPianoPatternToMidi (const ArrangementSnapshot::PianoClip& clip, juce::MidiMessageSequence& sequence);

    /** The whole track: the four meta events at tick 0, the clips' notes and the end of track. */
    static juce::MidiMessageSequence buildTrack (const std::vector<ArrangementSnapshot::PianoClip>& clips);

    /** Writes the file whole beside the target, then replaces the target; false with the reason. */
    static bool writeMidiFile (const juce::MidiMessageSequence& track, const juce::File& file, juce::String& error);

    /** Where the outcome is shown. */
    AlertSink alertSink = makeDefaultAlertSink();

    /** Told on the message thread when the export has ended (succeeded, cancelled). */
    std::function<void (bool succeeded, bool cancelled)> onFinished;

    bool wasSuccessful() const { return success; }
    juce::String getErrorMessage() const { return errorMessage; }
    juce::String getResultMessage() const { return resultMessage; }

private:
    std::shared_ptr<const ArrangementSnapshot> arrangement;
    juce::String outputPath;
    bool success = false;
    juce::String errorMessage;
    juce::String resultMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiExportThread)
};
