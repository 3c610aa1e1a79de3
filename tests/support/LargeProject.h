#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::test
{
/** The size of a generated project. Clip i sits on track i % tracks at bar 4 × (i / tracks), four
    bars long, and plays pattern i % patterns; pattern notes start every 240 ticks. */
struct LargeProjectShape
{
    int tracks = 500;
    int clips = 2000;
    int patterns = 200;
    int notesPerPattern = 100;
};

/** The big song the editors, the undo history and the audio export must stay usable with: 500
    tracks of 40 clips each (20 000 clips) and 200 patterns of 500 notes. */
inline LargeProjectShape bigSong()
{
    return { 500, 20000, 200, 500 };
}

/** A project document of that shape, every track with its settings; by default the largest
    project the client is built for (500 tracks, 2000 clips, 200 patterns of 100 notes). The same
    every time, but for the notes' uuids. */
inline juce::var makeLargeProject (LargeProjectShape shape = {})
{
    const auto numTracks = shape.tracks;
    const auto numClips = shape.clips;
    const auto numPatterns = shape.patterns;
    const auto notesPerPattern = shape.notesPerPattern;

    juce::Random random (42);
    juce::Array<juce::var> patterns;

    for (int p = 0; p < numPatterns; ++p)
    {
        auto* pattern = new juce::DynamicObject();
        pattern->setProperty ("name", "Pattern" + juce::String (p + 1));
        pattern->setProperty ("tsLow", 4);
        pattern->setProperty ("tsHight", 4);
        pattern->setProperty ("lowNote", 36);
        pattern->setProperty ("highNote", 96);
        pattern->setProperty ("isAudioPattern", false);
        pattern->setProperty ("audioFilePath", "");
        pattern->setProperty ("audioLength", 0.0);
        pattern->setProperty ("sampleRate", 44100.0);

        juce::Array<juce::var> notes;

        for (int n = 0; n < notesPerPattern; ++n)
        {
            auto* note = new juce::DynamicObject();
            note->setProperty ("uuid", juce::Uuid().toString());
            note->setProperty ("note", 36 + random.nextInt (60));
            note->setProperty ("velocity", 40 + random.nextInt (87));
            note->setProperty ("startTime", n * 240);
            note->setProperty ("noteLength", 120 + random.nextInt (360));
            notes.add (juce::var (note));
        }

        pattern->setProperty ("notes", notes);
        patterns.add (juce::var (pattern));
    }

    auto* patternSection = new juce::DynamicObject();
    patternSection->setProperty ("patterns", patterns);
    patternSection->setProperty ("projectName", "Large");

    juce::Array<juce::var> clips;

    for (int i = 0; i < numClips; ++i)
    {
        auto* clip = new juce::DynamicObject();
        clip->setProperty ("track", i % numTracks);
        clip->setProperty ("startBar", (double) (i / numTracks) * 4.0);
        clip->setProperty ("lengthBars", 4.0);
        clip->setProperty ("noteNumber", 60);
        clip->setProperty ("velocity", 100);
        clip->setProperty ("patternName", "Pattern" + juce::String (i % numPatterns + 1));
        clip->setProperty ("isAudioPattern", false);
        clips.add (juce::var (clip));
    }

    auto* settings = new juce::DynamicObject();

    for (int t = 0; t < numTracks; ++t)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("volume", 0.5 + 0.001 * t);
        entry->setProperty ("pan", -0.5 + 0.002 * t);
        settings->setProperty (juce::String (t), juce::var (entry));
    }

    auto* playlist = new juce::DynamicObject();
    playlist->setProperty ("notes", clips);
    playlist->setProperty ("loopEndTime", 20.0);
    playlist->setProperty ("trackSettings", juce::var (settings));

    auto* document = new juce::DynamicObject();
    document->setProperty ("version", "1.0");
    document->setProperty ("name", "Large");
    document->setProperty ("patterns", juce::var (patternSection));
    document->setProperty ("playlist", juce::var (playlist));
    document->setProperty ("comments", juce::Array<juce::var>());
    document->setProperty ("pluginChains", juce::var (new juce::DynamicObject()));
    return juce::var (document);
}
} // namespace lumivard::test
