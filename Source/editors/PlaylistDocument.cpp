#include "PlaylistDocument.h"

#include "PlaylistNoteComponent.h"
#include "PlaylistPianoRollComponent.h"
#include "core/AudioFileDecoder.h"
#include "core/JsonReader.h"
#include "model/AudioClipCache.h"
#include "model/ClipBars.h"
#include "model/ProjectBounds.h"

#include <map>
#include <set>

namespace
{
bool isContentHash (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

constexpr int maxTrackNumberDigits = 9; // fits an int
constexpr int maxLoggedKeyLength = 40;

bool isTrackNumber (const juce::String& key)
{
    return key.isNotEmpty() && key.length() <= maxTrackNumberDigits && key.containsOnly ("0123456789");
}
} // namespace

juce::var PlaylistDocument::write (const PlaylistPianoRollComponent& view)
{
    juce::Array<juce::var> notes;
    auto patternNamed = view.makeCachedPatternFinder();

    for (auto* clip : view.grid.clips)
    {
        if (clip == nullptr)
            continue;

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty (clipIdKey, clip->clipId);
        object->setProperty (trackKey, clip->track);
        object->setProperty (startBarKey, (double) clip->startBar);
        object->setProperty (lengthBarsKey, (double) clip->lengthBars);
        object->setProperty (noteNumberKey, clip->noteNumber);
        object->setProperty (velocityKey, clip->velocity);
        object->setProperty (patternNameKey, clip->patternName);

        if (const auto* pattern = clip->isAudioClip() ? nullptr : patternNamed (clip->patternName))
            object->setProperty (patternIdKey, pattern->patternId);

        if (clip->isAudioClip())
        {
            const auto& audio = *clip->audioPattern;
            object->setProperty (isAudioPatternKey, true);
            object->setProperty (audioFilePathKey, audio.audioFilePath);
            object->setProperty (audioLengthKey, audio.audioLength);
            object->setProperty (sampleRateKey, audio.sampleRate);

            auto data = std::make_unique<juce::DynamicObject>();
            data->setProperty (nameKey, audio.getName());
            data->setProperty (isAudioPatternKey, true);
            data->setProperty (audioFilePathKey, audio.audioFilePath);
            data->setProperty (audioLengthKey, audio.audioLength);
            data->setProperty (sampleRateKey, audio.sampleRate);

            // The hash under which collaborators fetch the audio from object storage (an added
            // member: older readers ignore it).
            if (audio.cloudAudioHash.isNotEmpty())
                data->setProperty (audioFileIdKey, audio.cloudAudioHash);

            object->setProperty (audioPatternDataKey, juce::var (data.release()));
        }
        else
        {
            object->setProperty (isAudioPatternKey, false);
        }

        notes.add (juce::var (object.release()));
    }

    auto settings = std::make_unique<juce::DynamicObject>();

    for (int i = 0; i < view.trackList.numTracks; ++i)
    {
        const auto volume = view.trackList.getTrackVolume (i);
        const auto pan = view.trackList.getTrackPan (i);

        if (volume != 1.0f || pan != 0.0f)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty (volumeKey, (double) volume);
            entry->setProperty (panKey, (double) pan);
            settings->setProperty (juce::String (i), juce::var (entry.release()));
        }
    }

    auto document = std::make_unique<juce::DynamicObject>();
    document->setProperty (notesKey, notes);
    document->setProperty (loopEndTimeKey, view.grid.loopEndTime);
    document->setProperty (trackSettingsKey, juce::var (settings.release()));
    return juce::var (document.release());
}

void PlaylistDocument::read (PlaylistPianoRollComponent& view, const juce::var& json, bool allowLocalFiles)
{
    if (! JsonReader::isObject (json))
        return;

    view.clearAllPlaylistNotes();

    const auto& notesValue = JsonReader::get (json, notesKey);
    std::set<juce::String> commentsLoaded;
    std::set<juce::String> clipIds;
    auto patternNamed = view.makeCachedPatternFinder();

    // Each file named by the document is decoded once: its other clips share what the first
    // decode made (a file that could not be decoded is not tried again either).
    std::map<juce::String, std::shared_ptr<const Pattern>> decodedFiles;

    if (const auto* notes = notesValue.getArray())
    {
        for (const auto& element : *notes)
        {
            if (! JsonReader::isObject (element))
                continue;

            // Numbers from files and peers: non-finite values read as 0, bars are clamped in double
            // before they become floats, a length of 0 or less takes the least clip length, and the
            // track must be one of the playlist's.
            const auto track = juce::jlimit (0, PlaylistPianoRollComponent::numTracksTotal - 1, JsonReader::toInt (JsonReader::get (element, trackKey)));
            const auto startBar = ClipBars::start (JsonReader::toDouble (JsonReader::get (element, startBarKey)));
            const auto lengthBars = ClipBars::length (JsonReader::toDouble (JsonReader::get (element, lengthBarsKey)));
            const auto noteNumber = JsonReader::toInt (JsonReader::get (element, noteNumberKey));
            const auto velocity = JsonReader::toInt (JsonReader::get (element, velocityKey));
            // Read by the rule the patterns' own names are read by, so that the clip still names its pattern.
            const auto patternName = ProjectBounds::usableName (JsonReader::get (element, patternNameKey).toString());
            const auto isAudio = (bool) JsonReader::get (element, isAudioPatternKey);

            auto* clip = view.grid.createClip (true);
            clip->setValues (track, startBar, lengthBars, noteNumber, velocity, patternName);

            // A clip without an id, or with one another clip of the document took, gets its own.
            if (const auto id = ObjectId::read (JsonReader::get (element, clipIdKey)); id.isNotEmpty() && clipIds.insert (id).second)
                clip->clipId = id;

            // One backend look-up per distinct pattern name, not one per clip.
            if (view.commentManager != nullptr && patternName.isNotEmpty() && commentsLoaded.insert (patternName).second)
                clip->setPatternName (patternName);
            else
                clip->updateCommentAvatars();

            if (isAudio)
            {
                const auto& data = JsonReader::get (element, audioPatternDataKey);

                if (JsonReader::isObject (data))
                {
                    auto pattern = makeSharedPattern ("New Pattern");
                    pattern->setName (patternName);
                    pattern->isAudioPattern = true;
                    pattern->audioFilePath = JsonReader::get (data, audioFilePathKey).toString();
                    pattern->audioLength = juce::jmax (0.0, JsonReader::toDouble (JsonReader::get (data, audioLengthKey)));
                    const auto rate = JsonReader::toDouble (JsonReader::get (data, sampleRateKey));
                    pattern->sampleRate = rate > 0.0 ? rate : defaultSampleRate;

                    // Only a document read from this machine's own file may open a path, and only
                    // a regular audio file: a peer's path, a FIFO or a device is never opened.
                    if (allowLocalFiles && pattern->audioFilePath.isNotEmpty() && juce::File::isAbsolutePath (pattern->audioFilePath))
                    {
                        if (const auto decoded = decodedFiles.find (pattern->audioFilePath); decoded != decodedFiles.end())
                        {
                            if (decoded->second != nullptr)
                                pattern->shareAudioOf (*decoded->second);
                        }
                        else
                        {
                            const juce::File file (pattern->audioFilePath);
                            const auto path = pattern->audioFilePath;
                            const auto loaded = AudioFileDecoder::isAcceptedAudioFile (file) && pattern->loadAudioFile (file);
                            decodedFiles[path] = loaded ? pattern : nullptr;
                        }
                    }

                    // A content hash only names audio: it is looked up in the cache, never opened
                    // as a path; without the audio the clip waits for it under that hash.
                    if (const auto hash = JsonReader::get (data, audioFileIdKey).toString(); pattern->getAudioBuffer() == nullptr && isContentHash (hash))
                    {
                        auto& cache = AudioClipCache::get();

                        if (cache.hasAudioFile (hash))
                            if (auto loaded = cache.loadSharedAudioBuffer (hash))
                                pattern->setAudioBuffer (std::move (loaded));

                        pattern->audioFileId = hash;
                        pattern->cloudAudioHash = hash;
                    }

                    clip->setAudioPattern (pattern);
                }
            }
            else if (auto* piano = patternNamed (patternName); piano != nullptr && ! piano->isAudioPattern)
            {
                clip->setPianoPattern (piano);
                clip->previewPixelsPerBar = (float) view.grid.pixelsPerBar;
            }

            view.grid.addClip (clip);
        }
    }

    view.trackList.repaint();

    const auto loopEnd = JsonReader::toDouble (JsonReader::get (json, loopEndTimeKey));

    if (loopEnd > 0.0)
    {
        view.grid.loopEndTime = juce::jmin (loopEnd, (double) PlaylistNoteComponent::maxBars);
        view.grid.repaint();
    }

    if (auto* settings = JsonReader::get (json, trackSettingsKey).getDynamicObject())
    {
        for (const auto& member : settings->getProperties())
        {
            // Keys are track numbers as written ("0", "12"); any other key would read as track 0
            // and overwrite its settings.
            const auto key = member.name.toString();

            if (! isTrackNumber (key))
            {
                juce::Logger::writeToLog ("PLAYLIST: Skipped track settings under a key that is not a track number: \"" + key.substring (0, maxLoggedKeyLength) + "\"");
                continue;
            }

            const auto index = key.getIntValue();

            if (! JsonReader::isObject (member.value))
                continue;

            view.trackList.setTrackVolume (index, JsonReader::toFloat (JsonReader::get (member.value, volumeKey)));
            view.trackList.setTrackPan (index, JsonReader::toFloat (JsonReader::get (member.value, panKey)));
        }
    }

    view.grid.repaint();
}
