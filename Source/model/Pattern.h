#pragma once

#include "NoteModel.h"
#include "NotePreviewSummary.h"
#include "PRESequence.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** A named pattern: a piano pattern (notes in note ticks, 480 per quarter note) or an audio
    pattern (one decoded clip). It is a small component that paints its name.

    The name lives in one place, the component's name: `setName` is the one setter, and `name` is a
    read-only view of the same text, so `getName()` and `name` always agree.

    Decoded audio is immutable and shared: a buffer replaced or a pattern deleted on the message
    thread never frees samples that the audio thread or an export still holds. Copies of a pattern
    share its buffer. The playback engine takes its own reference with `getAudioBuffer()` (and its
    own copy of the notes) when it schedules a clip, on the message thread; the audio thread never
    reads a Pattern itself.

    Everything here runs on the message thread.
*/
class Pattern : public juce::Component
{
public:
    explicit Pattern (const juce::String& name);
    Pattern (const Pattern& other);
    Pattern& operator= (const Pattern& other);
    Pattern& operator= (Pattern&& other);
    ~Pattern() override;

    /** Renames the pattern; `name` and `getName()` follow. */
    void setName (const juce::String& newName) override;

    void paint (juce::Graphics&) override;

    /** A copy of the notes and the four integers. */
    PRESequence getPianoNotes() const;

    /** Takes the buffer; a non-null one sets `audioLength` from the current `sampleRate`. */
    void setAudioBuffer (std::unique_ptr<juce::AudioBuffer<float>> newBuffer);
    void setAudioBuffer (std::shared_ptr<const juce::AudioBuffer<float>> newBuffer);

    /** The decoded clip (null when none); hold on to it for as long as the samples are read. */
    std::shared_ptr<const juce::AudioBuffer<float>> getAudioBuffer() const { return audioBuffer; }

    /** Decodes a whole audio file into this pattern, renames it after the file and registers the
        audio with the shared audio cache; false (nothing changed) when the file is not a regular
        file or cannot be decoded. */
    bool loadAudioFile (const juce::File& file);

    /** Becomes what loadAudioFile made of `decoded` from the same file, without decoding it
        again: the same name, path, rate, length and cache id, and the same shared buffer. */
    void shareAudioOf (const Pattern& decoded);

    /** The pattern JSON object. With idOnly the audio travels as its shared-audio id
        ("audioFileId") only; otherwise also as Base64 "audioData". */
    juce::var toJson (bool idOnly) const;

    /** Overwrites the pattern from a pattern JSON object (a non-object changes nothing). The audio
        comes from the shared audio cache by "audioFileId", else from "audioData", else, only when
        allowLocalFileFallback is true, from the file named by "audioFilePath" when that is a regular
        file with an accepted audio extension. JSON that came from the network passes false. */
    void fromJson (const juce::var& json, bool allowLocalFileFallback = false);

    /** The values of one pattern JSON object by key. Both readers fill it (`fromJson` from a parsed
        object, the pattern library's text reader straight from the text) and `fromJsonFields`
        applies it, so the two read alike. */
    struct JsonFields
    {
        enum Key
        {
            name,
            tsLow,
            tsHight,
            lowNote,
            highNote,
            isAudioPattern,
            audioFilePath,
            audioLength,
            sampleRate,
            audioChannels,
            audioSamples,
            audioData,
            audioFileId,
            id,
            numKeys
        };

        struct Note
        {
            juce::var uuid, note, velocity, startTime, noteLength;
        };

        juce::var values[numKeys];
        bool present[numKeys] = {};
        std::vector<Note> notes; // the object elements of "notes"

        /** The key with that name, or -1 (also for "notes"). */
        static int keyIndex (const char* name, size_t length) noexcept;

        /** The note field with that name, or null. */
        static juce::var* noteField (Note& note, const char* name, size_t length) noexcept;
    };

    void fromJsonFields (JsonFields&& fields, bool allowLocalFileFallback);

    /** Writes the pattern JSON object as text, exactly as `lumivard::json::toCompactText (toJson (idOnly))`. */
    void writeJson (class JsonTextWriter& writer, bool idOnly) const;

    /** The values the pattern's JSON text is written from, copied so that another thread may
        write them while the pattern changes: the audio is shared (it is immutable), the notes
        are copied. */
    struct Written
    {
        juce::String name, id;
        int tsLow = 0, tsHight = 0, lowNote = 0, highNote = 0;
        bool isAudioPattern = false;
        juce::String audioFilePath;
        double audioLength = 0.0, sampleRate = 44100.0;
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // an audio pattern's samples, when it has them
        bool embedAudio = false;                               // written as "audioData"
        juce::String audioId;                                  // "audioFileId", when not empty
        std::vector<NoteModel> notes;
    };

    /** Message thread: what writeJson (writer, idOnly) writes, as values. */
    Written copyForWriting (bool idOnly) const;

    /** Any thread: the text writeJson writes, from the values (and these notes in place of theirs). */
    static void writeJson (JsonTextWriter& writer, const Written& values, const std::vector<NoteModel>& notes);

    /** What the clips' previews draw of the notes, taken again only when the notes changed. The
        notes are public and may change in place, so they are looked at again, but at most once
        per value of `frame` that the caller gives (a number it changes for each frame it paints;
        0 looks every time). */
    std::shared_ptr<const NotePreviewSummary> getPreviewSummary (juce::uint64 frame) const;

private:
    juce::String patternName;

public:
    const juce::String& name { patternName };

    /** The pattern's stable id ("id" in its JSON): made with the pattern, kept by copies, taken
        from a JSON object that names a valid one. */
    juce::String patternId;

    std::vector<NoteModel> notes;
    int tsLow = 0;
    int tsHight = 0;
    int lowNote = 0;
    int highNote = 0;
    bool isAudioPattern = false;
    juce::String audioFilePath;
    double audioLength = 0.0; // seconds
    double sampleRate = 44100.0;
    std::shared_ptr<const juce::AudioBuffer<float>> audioBuffer;
    juce::String audioFileId;
    juce::String cloudAudioHash;

private:
    void copyValuesFrom (const Pattern& other);
    juce::String audioIdForJson (bool idOnly) const;
    juce::String registerAudioWithCache() const;

    // The cache id of the buffer last registered, so that writing the same audio again does not
    // hash and compare the whole clip again while the cache still holds it.
    mutable std::weak_ptr<const juce::AudioBuffer<float>> registeredBuffer;
    mutable juce::String registeredId;

    // The previews' summary of the notes, the frame it was last found current in, and where the
    // notes were then (a new buffer or size is a change whatever the frame).
    mutable std::shared_ptr<const NotePreviewSummary> previewSummary;
    mutable juce::uint64 previewCheckedAt = 0;
    mutable const NoteModel* previewNotesData = nullptr;
    mutable size_t previewNotesSize = 0;

    JUCE_LEAK_DETECTOR (Pattern)
};
