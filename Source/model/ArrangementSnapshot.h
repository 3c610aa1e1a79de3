#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <unordered_map>
#include <vector>

class Pattern;

/** An immutable picture of the arrangement: where each clip sits, its notes and its decoded audio.
    Notes and audio are held by shared, immutable references: the clips of one pattern share one
    copy of its notes, taken once per snapshot, and the clips of one audio share its buffer.

    Taken on the message thread (through a Builder that the playlist fills with its clips); read by
    the playback engine when it schedules and by the audio export's worker, which therefore never
    touches the live arrangement while collaborators' edits arrive. Shared references keep every
    clip's samples alive for as long as the snapshot lives, whatever happens to the patterns.
*/
class ArrangementSnapshot
{
public:
    /** One note in note ticks (480 per quarter note) from the start of its pattern. */
    struct Note
    {
        juce::uint8 note = 0;
        juce::uint8 velocity = 0;
        juce::uint32 startTime = 0;
        juce::uint32 noteLength = 0;

        /** The note's end in note ticks, in 64 bits so that a hostile length cannot wrap. */
        juce::int64 getEnd() const { return (juce::int64) startTime + (juce::int64) noteLength; }
    };

    using Notes = std::vector<Note>;

    struct PianoClip
    {
        juce::String patternName;
        double startBar = 0.0;
        int track = 0;
        std::shared_ptr<const Notes> notes; // in the pattern's order; never empty once added

        /** The notes; an empty list while none are set. */
        const Notes& getNotes() const;

        /** Sets the notes from a list of its own. */
        void setNotes (Notes newNotes) { notes = std::make_shared<const Notes> (std::move (newNotes)); }

        /** The largest note end in note ticks. */
        juce::int64 getLastNoteEnd() const;
    };

    struct AudioClip
    {
        juce::String patternName;
        double startBar = 0.0;
        int track = 0;
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null when the pattern has no audio yet
        double sampleRate = 44100.0;                           // of the audio; 0 or less: not set
        double audioLength = 0.0;                              // seconds, as the pattern states it
    };

    /** Collects the clips on the message thread. */
    class Builder
    {
    public:
        Builder();

        /** Adds a piano clip of the pattern; ignored for a null pattern or one without notes.
            The pattern's notes are copied once per builder: its other clips share that copy, so
            the pattern must not change while the builder is filled (message thread). */
        Builder& addPianoClip (const Pattern* pattern, double startBar, int track);

        /** Adds an audio clip of the pattern; ignored unless the pattern is an audio pattern. */
        Builder& addAudioClip (const Pattern* pattern, double startBar, int track);

        Builder& addPianoClip (PianoClip clip);
        Builder& addAudioClip (AudioClip clip);

        std::shared_ptr<const ArrangementSnapshot> build();

    private:
        std::shared_ptr<ArrangementSnapshot> snapshot;
        std::unordered_map<const Pattern*, std::shared_ptr<const Notes>> notesOfPattern;
    };

    /** Piano clips in the order they were visited. */
    const std::vector<PianoClip>& getPianoClips() const { return pianoClips; }
    /** Audio clips in the order they were visited. */
    const std::vector<AudioClip>& getAudioClips() const { return audioClips; }

    bool isEmpty() const { return pianoClips.empty() && audioClips.empty(); }

private:
    std::vector<PianoClip> pianoClips;
    std::vector<AudioClip> audioClips;
};
