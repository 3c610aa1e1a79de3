#include "MidiExportThread.h"

#include "PlayListComponent.h"

#include "core/AtomicFile.h"

namespace
{
constexpr int cancelTimeoutMs = 10000;
constexpr int microsecondsPerQuarterAt120 = 500000;
constexpr int channel = 1;
constexpr int pauseBetweenClipsMs = 50;
} // namespace

MidiExportThread::MidiExportThread (const PlayListComponent& owner, const juce::String& path)
    : MidiExportThread (owner.createArrangementSnapshot(), path)
{
}

MidiExportThread::MidiExportThread (std::shared_ptr<const ArrangementSnapshot> snapshot, const juce::String& path)
    : juce::ThreadWithProgressWindow ("Exporting MIDI...", true, true, cancelTimeoutMs, {}, nullptr),
      arrangement (std::move (snapshot)),
      outputPath (path)
{
    setStatusMessage ("Preparing MIDI export...");
}

MidiExportThread::~MidiExportThread() = default;

void MidiExportThread::convertPianoPatternToMidi (const ArrangementSnapshot::PianoClip& clip, juce::MidiMessageSequence& sequence)
{
    for (const auto& note : clip.notes)
    {
        // Note ticks to seconds at 2 s per bar, then to file ticks at 960 per second (120 BPM).
        const auto onTick = ((double) note.startTime / 960.0 + 2.0 * clip.startBar) * 960.0;
        const auto offTick = ((double) (juce::uint32) (note.startTime + note.noteLength) / 960.0 + 2.0 * clip.startBar) * 960.0;
        sequence.addEvent (juce::MidiMessage::noteOn (channel, note.note, (float) note.velocity / 127.0f), onTick);
        sequence.addEvent (juce::MidiMessage::noteOff (channel, note.note, (juce::uint8) 0), offTick);
    }
}

juce::MidiMessageSequence MidiExportThread::buildTrack (const std::vector<ArrangementSnapshot::PianoClip>& clips)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarterAt120), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Lumivard Export"), 0.0);
    track.addEvent (juce::MidiMessage::keySignatureMetaEvent (0, true), 0.0);

    for (const auto& clip : clips)
        convertPianoPatternToMidi (clip, track);

    track.updateMatchedPairs();
    track.sort();

    double last = 0.0;

    for (int i = 0; i < track.getNumEvents(); ++i)
        last = juce::jmax (last, track.getEventTime (i));

    track.addEvent (juce::MidiMessage::endOfTrack(), last + ticksPerQuarterNote);
    return track;
}

bool MidiExportThread::writeMidiFile (const juce::MidiMessageSequence& track, const juce::File& file, juce::String& error)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarterNote);
    midi.addTrack (track);

    juce::String writeError;
    const auto written = AtomicFile::write (file, [&] (const juce::File& temporary) {
        juce::FileOutputStream stream (temporary, 16384);

        if (! stream.openedOk())
        {
            writeError = "Failed to create MIDI file: " + file.getFullPathName();
            return false;
        }

        if (! midi.writeTo (stream, 0))
        {
            writeError = "Failed to write MIDI data to file";
            return false;
        }

        stream.flush();

        if (stream.getStatus().failed())
        {
            writeError = "Failed to write MIDI data to file";
            return false;
        }

        return true;
    });

    // The old file is replaced only by a complete new one.
    if (! written)
    {
        error = writeError.isNotEmpty() ? writeError : "Failed to create MIDI file: " + file.getFullPathName();
        return false;
    }

    return true;
}

void MidiExportThread::run()
{
    setProgress (-1.0);
    setStatusMessage ("Collecting patterns...");

    if (threadShouldExit())
        return;

    std::vector<ArrangementSnapshot::PianoClip> clips;

    if (arrangement != nullptr)
        for (const auto& clip : arrangement->getPianoClips())
            if (! clip.notes.empty())
                clips.push_back (clip);

    if (threadShouldExit())
        return;

    setProgress (0.0);
    setStatusMessage ("Initializing MIDI file...");

    if (threadShouldExit())
        return;

    if (clips.empty())
    {
        setStatusMessage ("No piano patterns found to export");
        return;
    }

    const auto n = (int) clips.size();

    for (int i = 0; i < n; ++i)
    {
        if (threadShouldExit())
            return;

        setProgress ((double) i / n);
        setStatusMessage ("Converting piano pattern " + juce::String (i + 1) + " of " + juce::String (n) + "...");
        wait (pauseBetweenClipsMs);
    }

    if (threadShouldExit())
        return;

    setProgress (-1.0);
    setStatusMessage ("Writing MIDI file...");
    const auto track = buildTrack (clips);

    if (threadShouldExit())
        return;

    success = writeMidiFile (track, juce::File (outputPath), errorMessage);

    if (success)
        resultMessage = "MIDI file exported successfully!\n\nExported: " + juce::String (n) + " piano patterns\n\nSaved to: " + outputPath;
}

void MidiExportThread::threadComplete (bool userPressedCancel)
{
    if (! userPressedCancel && alertSink)
    {
        if (success)
            alertSink (juce::MessageBoxIconType::InfoIcon, "Export Complete", resultMessage);
        else
            alertSink (juce::MessageBoxIconType::WarningIcon, "Export Failed", "Failed to export MIDI file.\n\n" + errorMessage);
    }

    if (onFinished)
        onFinished (success && ! userPressedCancel, userPressedCancel);

    delete this;
}
