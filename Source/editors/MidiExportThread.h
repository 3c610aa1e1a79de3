#pragma once

#include "core/UserDialogs.h"
#include "model/ArrangementSnapshot.h"
#include "model/automation/TempoMapSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PlayListComponent;

/** Writes the arrangement's piano clips as a Standard MIDI File (type 0, 480 ticks per quarter
    note, every note on channel 1) on a worker thread behind a progress window, and reports the
    outcome in a message box. The file carries the project's tempo map (its tempos and time
    signatures as meta events) and places every clip by the map's bars, so an importing program
    puts each note on the project's bar and beat and plays it at the project's tempo.

    The clips and the tempo map are taken as immutable snapshots on the message thread when the
    export is created, so the worker never reads the live arrangement or the live map. Without a
    tempo map the export uses the default one (120 BPM, 4/4). The object deletes itself when it
    has finished. */
class MidiExportThread : public juce::ThreadWithProgressWindow
{
public:
    static constexpr int ticksPerQuarterNote = 480;

    MidiExportThread (const PlayListComponent& owner, const juce::String& path);
    MidiExportThread (std::shared_ptr<const ArrangementSnapshot> arrangement,
                      const juce::String& path,
                      std::shared_ptr<const lumivard::automation::TempoMapSnapshot> tempoMap = nullptr);
    ~MidiExportThread() override;

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    /** The farthest file tick an event is written at: the largest MIDI variable-length number.
        Events a hostile tempo map would push beyond it are left out. */
    static constexpr double lastFileTick = 0x0fffffff;

    /** Where a place on the arrangement in bars lies in the file, in file ticks (not rounded). */
    static double barsToFileTicks (const lumivard::automation::TempoMapSnapshot& tempoMap, double bars);

    /** Adds one clip's notes to the track's events (nothing for a clip without notes). */
    static void convertPianoPatternToMidi (const ArrangementSnapshot::PianoClip& clip,
                                           juce::MidiMessageSequence& sequence,
                                           const lumivard::automation::TempoMapSnapshot& tempoMap = {});

    /** The whole track: the tempo, time-signature, text and key-signature meta events at tick 0,
        the map's later tempo and time-signature changes, the clips' notes and the end of track. */
    static juce::MidiMessageSequence buildTrack (const std::vector<ArrangementSnapshot::PianoClip>& clips,
                                                 const lumivard::automation::TempoMapSnapshot& tempoMap = {});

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
    std::shared_ptr<const lumivard::automation::TempoMapSnapshot> tempoMap;
    juce::String outputPath;
    bool success = false;
    juce::String errorMessage;
    juce::String resultMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiExportThread)
};
