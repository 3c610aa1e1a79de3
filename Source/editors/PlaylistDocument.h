#pragma once

#include <juce_core/juce_core.h>

class PlaylistPianoRollComponent;

/** The playlist document: the arrangement's clips, its loop end and the tracks' mixer settings as
    one JSON object, written from and read into an arrangement view. Message thread only.

    Its member names are also those of the clip objects that the clip edit actions carry, which
    add an index and the values before the edit. */
class PlaylistDocument
{
public:
    static inline const juce::Identifier notesKey { "notes" };
    static inline const juce::Identifier loopEndTimeKey { "loopEndTime" };
    static inline const juce::Identifier trackSettingsKey { "trackSettings" };
    static inline const juce::Identifier indexKey { "index" };
    static inline const juce::Identifier trackKey { "track" };
    static inline const juce::Identifier startBarKey { "startBar" };
    static inline const juce::Identifier lengthBarsKey { "lengthBars" };
    static inline const juce::Identifier noteNumberKey { "noteNumber" };
    static inline const juce::Identifier velocityKey { "velocity" };
    static inline const juce::Identifier patternNameKey { "patternName" };
    static inline const juce::Identifier isAudioPatternKey { "isAudioPattern" };
    static inline const juce::Identifier audioFilePathKey { "audioFilePath" };
    static inline const juce::Identifier audioLengthKey { "audioLength" };
    static inline const juce::Identifier sampleRateKey { "sampleRate" };
    static inline const juce::Identifier audioPatternDataKey { "audioPatternData" };
    static inline const juce::Identifier audioFileIdKey { "audioFileId" };
    static inline const juce::Identifier nameKey { "name" };
    static inline const juce::Identifier volumeKey { "volume" };
    static inline const juce::Identifier panKey { "pan" };
    static inline const juce::Identifier reverseDataKey { "reverseData" };
    static inline const juce::Identifier clipIdKey { "clipId" };
    static inline const juce::Identifier patternIdKey { "patternId" };

    /** The rate an audio clip takes when its document names none. */
    static constexpr double defaultSampleRate = 44100.0;

    /** The document of the view's clips, loop end and non-default track settings. */
    static juce::var write (const PlaylistPianoRollComponent& view);

    /** Replaces the view's clips, loop end and track settings; a value that is not an object
        changes nothing. allowLocalFiles: the document came from a file on this machine, so its
        audio clips may open the files they name; a document from a peer never opens a path. */
    static void read (PlaylistPianoRollComponent& view, const juce::var& document, bool allowLocalFiles);
};
