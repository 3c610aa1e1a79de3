#include "MidiExportThread.h"

#include "PlayListComponent.h"

#include "core/AtomicFile.h"

#include <cmath>

using lumivard::automation::TempoMapSnapshot;

namespace
{
constexpr int cancelTimeoutMs = 10000;
constexpr int channel = 1;
constexpr int pauseBetweenClipsMs = 50;

// The map counts 960 tempo ticks per quarter note, the file 480.
constexpr double fileTicksPerTempoTick = (double) MidiExportThread::ticksPerQuarterNote / TempoMapSnapshot::ticksPerQuarterNote;

// Beyond any arrangement; keeps whole bars an int.
constexpr double largestExportedBars = 1.0e5;
constexpr double fallbackTempo = 120.0;
constexpr double microsecondsPerMinute = 60.0e6;
constexpr int largestMicrosecondsPerQuarter = 0xffffff; // the set-tempo event's three bytes
constexpr int largestNumerator = 255;                   // the time-signature event's one byte

bool isUsableTempo (double bpm)
{
    return std::isfinite (bpm) && bpm > 0.0;
}

juce::MidiMessage tempoEventFor (double bpm)
{
    const auto micros = std::llround (microsecondsPerMinute / bpm);
    return juce::MidiMessage::tempoMetaEvent ((int) juce::jlimit ((long long) 1, (long long) largestMicrosecondsPerQuarter, micros));
}

juce::MidiMessage timeSignatureEventFor (const lumivard::automation::TimeSignature& signature)
{
    // A denominator that is no power of two is written as the next power of two up.
    return juce::MidiMessage::timeSignatureMetaEvent (juce::jlimit (1, largestNumerator, signature.numerator), signature.denominator);
}

/** The tempo in force at tick 0 as the map's timing takes it: the last event at or before 0,
    else the default; a tempo the map could not play by is left out. */
double tempoAtStart (const TempoMapSnapshot& tempoMap)
{
    auto bpm = isUsableTempo (tempoMap.defaultTempo) ? tempoMap.defaultTempo : fallbackTempo;

    for (const auto& event : tempoMap.tempoEvents)
        if (event.timeTicks <= 0 && isUsableTempo (event.bpm))
            bpm = event.bpm;

    return bpm;
}

/** The map's changes after tick 0, each at its place. A ramp is written as its starting tempo,
    which is how the map's timing takes it. */
void addTempoMapChanges (const TempoMapSnapshot& tempoMap, juce::MidiMessageSequence& track)
{
    for (const auto& event : tempoMap.tempoEvents)
    {
        const auto tick = (double) event.timeTicks * fileTicksPerTempoTick;

        if (event.timeTicks > 0 && tick <= MidiExportThread::lastFileTick && isUsableTempo (event.bpm))
            track.addEvent (tempoEventFor (event.bpm), tick);
    }

    for (const auto& event : tempoMap.timeSigEvents)
    {
        if (event.barNumber <= 0 || event.barNumber > (int) largestExportedBars)
            continue;

        const auto tick = MidiExportThread::barsToFileTicks (tempoMap, event.barNumber);

        if (tick <= MidiExportThread::lastFileTick)
            track.addEvent (timeSignatureEventFor ({ event.numerator, event.denominator }), tick);
    }
}
} // namespace

MidiExportThread::MidiExportThread (const PlayListComponent& owner, const juce::String& path)
    : MidiExportThread (owner.createArrangementSnapshot(), path, owner.createTempoMapSnapshot())
{
}

MidiExportThread::MidiExportThread (std::shared_ptr<const ArrangementSnapshot> snapshot,
                                    const juce::String& path,
                                    std::shared_ptr<const TempoMapSnapshot> tempo)
    : juce::ThreadWithProgressWindow ("Exporting MIDI...", true, true, cancelTimeoutMs, {}, nullptr),
      arrangement (std::move (snapshot)),
      tempoMap (tempo != nullptr ? std::move (tempo) : std::make_shared<const TempoMapSnapshot>()),
      outputPath (path)
{
    setStatusMessage ("Preparing MIDI export...");
}

MidiExportThread::~MidiExportThread() = default;

double MidiExportThread::barsToFileTicks (const TempoMapSnapshot& map, double bars)
{
    if (! std::isfinite (bars) || bars <= 0.0)
        return 0.0;

    // Whole bars through the map, the rest of the bar by its own length, kept unrounded so that a
    // 4/4 map gives exactly 1920 ticks per bar.
    const auto bounded = juce::jmin (bars, largestExportedBars);
    const auto whole = (int) std::floor (bounded);
    const auto start = map.barBeatTickToTicks (whole, 0, 0);
    const auto length = map.barBeatTickToTicks (whole + 1, 0, 0) - start;
    return ((double) start + (bounded - whole) * (double) length) * fileTicksPerTempoTick;
}

void MidiExportThread::convertPianoPatternToMidi (const ArrangementSnapshot::PianoClip& clip,
                                                  juce::MidiMessageSequence& sequence,
                                                  const TempoMapSnapshot& map)
{
    // Note ticks count 480 per quarter note within the clip, as the file does.
    const auto clipStart = barsToFileTicks (map, clip.startBar);

    for (const auto& note : clip.getNotes())
    {
        const auto onTick = clipStart + (double) note.startTime;
        const auto offTick = clipStart + (double) (juce::uint32) (note.startTime + note.noteLength);

        if (offTick > lastFileTick)
            continue;

        sequence.addEvent (juce::MidiMessage::noteOn (channel, note.note, (float) note.velocity / 127.0f), onTick);
        sequence.addEvent (juce::MidiMessage::noteOff (channel, note.note, (juce::uint8) 0), offTick);
    }
}

juce::MidiMessageSequence MidiExportThread::buildTrack (const std::vector<ArrangementSnapshot::PianoClip>& clips, const TempoMapSnapshot& map)
{
    juce::MidiMessageSequence track;
    track.addEvent (tempoEventFor (tempoAtStart (map)), 0.0);
    track.addEvent (timeSignatureEventFor (map.getTimeSignatureAtBar (0)), 0.0);
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Lumivard Export"), 0.0);
    track.addEvent (juce::MidiMessage::keySignatureMetaEvent (0, true), 0.0);

    // Before the notes, so that a change and a note at one tick keep that order (the sort is stable).
    addTempoMapChanges (map, track);

    for (const auto& clip : clips)
        convertPianoPatternToMidi (clip, track, map);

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
            if (! clip.getNotes().empty())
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
    const auto track = buildTrack (clips, *tempoMap);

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
