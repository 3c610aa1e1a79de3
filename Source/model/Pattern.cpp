/*
 * Keeps a pattern's notes and audio, and converts them to and from JSON. Writing goes either
 * through toJson, as a tree, or through copyForWriting and the static writeJson, as text; both
 * take the audio id from audioIdForJson, which may register the samples with the shared cache.
 * Reading gathers raw values in JsonFields, and fromJsonFields then bounds and applies them and
 * looks for the audio. Assigning or reading a pattern drops the cached preview summary, while
 * edits made directly to the public notes are found by fingerprint.
 */
#include "Pattern.h"

#include "AudioClipCache.h"
#include "ProjectBounds.h"
#include "core/AudioFileDecoder.h"
#include "core/JsonReader.h"
#include "core/JsonTextWriter.h"
#include "core/ObjectId.h"
#include "core/PlanarAudioBase64.h"

#include <cmath>
#include <cstring>

namespace
{
namespace keys
{
    // The text writer and JsonFields hold the same spellings as string literals, so a key has to
    // be changed in all of these places or documents no longer read back.
    const juce::Identifier name ("name");
    const juce::Identifier tsLow ("tsLow");
    const juce::Identifier tsHight ("tsHight");
    const juce::Identifier lowNote ("lowNote");
    const juce::Identifier highNote ("highNote");
    const juce::Identifier isAudioPattern ("isAudioPattern");
    const juce::Identifier audioFilePath ("audioFilePath");
    const juce::Identifier audioLength ("audioLength");
    const juce::Identifier sampleRate ("sampleRate");
    const juce::Identifier audioChannels ("audioChannels");
    const juce::Identifier audioSamples ("audioSamples");
    const juce::Identifier audioData ("audioData");
    const juce::Identifier audioFileId ("audioFileId");
    const juce::Identifier notes ("notes");
    const juce::Identifier uuid ("uuid");
    const juce::Identifier note ("note");
    const juce::Identifier velocity ("velocity");
    const juce::Identifier startTime ("startTime");
    const juce::Identifier noteLength ("noteLength");
    const juce::Identifier id ("id");
} // namespace keys

constexpr juce::uint32 backgroundColour = 0xFFFAFAD2; // light goldenrod yellow
constexpr juce::uint32 textColour = 0xFF000000;

juce::uint8 midiValueFrom (const juce::var& value)
{
    // Clamped before the cast, which would otherwise wrap: 300 becomes 127 here, not 44.
    return (juce::uint8) juce::jlimit (0, 127, JsonReader::toInt (value));
}

juce::uint32 tickValueFrom (const juce::var& value)
{
    // Read in 64 bits so that the whole unsigned 32-bit range survives; -1 becomes 0 instead of
    // wrapping to 4294967295.
    return (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xFFFFFFFF, JsonReader::toInt64 (value));
}
} // namespace

Pattern::Pattern (const juce::String& newName)
    : patternId (ObjectId::make())
{
    setName (newName);
}

// The Component base is built fresh because JUCE components cannot be copied. The copy has the
// same patternId, so an id alone does not tell the two apart.
Pattern::Pattern (const Pattern& other)
    : juce::Component()
{
    copyValuesFrom (other);
}

Pattern& Pattern::operator= (const Pattern& other)
{
    if (this != &other)
        copyValuesFrom (other);

    return *this;
}

Pattern& Pattern::operator= (Pattern&& other)
{
    if (this == &other)
        return *this;

    // The names go through setName on both sides so that each component's own name follows; the
    // source ends up with an empty name.
    setName (other.patternName);
    other.setName ({});
    patternId = std::move (other.patternId);
    notes = std::move (other.notes);
    tsLow = other.tsLow;
    tsHight = other.tsHight;
    lowNote = other.lowNote;
    highNote = other.highNote;
    isAudioPattern = other.isAudioPattern;
    audioFilePath = std::move (other.audioFilePath);
    audioLength = other.audioLength;
    sampleRate = other.sampleRate;
    audioBuffer = std::move (other.audioBuffer);
    audioFileId = std::move (other.audioFileId);
    cloudAudioHash = std::move (other.cloudAudioHash);
    registeredBuffer = std::move (other.registeredBuffer);
    registeredId = std::move (other.registeredId);
    // The summary described the notes that were just replaced.
    previewSummary.reset();
    return *this;
}

Pattern::~Pattern() = default;

void Pattern::copyValuesFrom (const Pattern& other)
{
    setName (other.patternName);
    patternId = other.patternId;
    notes = other.notes;
    tsLow = other.tsLow;
    tsHight = other.tsHight;
    lowNote = other.lowNote;
    highNote = other.highNote;
    isAudioPattern = other.isAudioPattern;
    audioFilePath = other.audioFilePath;
    audioLength = other.audioLength;
    sampleRate = other.sampleRate;
    audioBuffer = other.audioBuffer; // immutable, so sharing is as good as a copy of the samples
    audioFileId = other.audioFileId;
    cloudAudioHash = other.cloudAudioHash;
    registeredBuffer = other.registeredBuffer;
    registeredId = other.registeredId;
    // Copying into a vector may reuse its storage. With an equal note count, the address and size
    // test in getPreviewSummary would then see no change within a frame, so the summary has to be
    // dropped here.
    previewSummary.reset();
}

void Pattern::setName (const juce::String& newName)
{
    // Set before the base class call, which notifies component listeners, so that a listener
    // reading `name` already sees the new text.
    patternName = newName;
    juce::Component::setName (newName);
}

void Pattern::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colour (textColour));
    g.drawRect (getLocalBounds(), 1);
    g.drawText (patternName, getLocalBounds(), juce::Justification::centred, true);
}

// Works in two stages: a cheap test of frame, address and size, then a fingerprint over all notes.
// A new summary is a new object, so a caller still holding the earlier one can go on reading it.
std::shared_ptr<const NotePreviewSummary> Pattern::getPreviewSummary (juce::uint64 frame) const
{
    const auto sameBuffer = previewNotesData == notes.data() && previewNotesSize == notes.size();

    // An in-place edit that keeps the address and size is not seen until the frame number changes;
    // frame 0 skips this shortcut.
    if (previewSummary != nullptr && frame != 0 && frame == previewCheckedAt && sameBuffer)
        return previewSummary;

    // The existing object is kept when the fingerprint matches, for example after an edit that
    // changed only velocities, which the preview does not show.
    if (previewSummary == nullptr || NotePreviewSummary::fingerprintOf (notes) != previewSummary->fingerprint)
        previewSummary = std::make_shared<const NotePreviewSummary> (notes);

    // Recorded even when the summary was kept, so that later calls in the same frame skip the
    // fingerprint.
    previewCheckedAt = frame;
    previewNotesData = notes.data();
    previewNotesSize = notes.size();
    return previewSummary;
}

PRESequence Pattern::getPianoNotes() const
{
    PRESequence sequence;
    // Copied notes carry no trigger callback, so edits to the sequence do not call back into this
    // pattern's listeners.
    sequence.notes = notes;
    sequence.tsLow = tsLow;
    sequence.tsHight = tsHight;
    sequence.lowNote = lowNote;
    sequence.highNote = highNote;
    return sequence;
}

void Pattern::setAudioBuffer (std::unique_ptr<juce::AudioBuffer<float>> newBuffer)
{
    // The explicit shared_ptr type selects the other overload; passing the unique_ptr on would
    // call this one again without end.
    setAudioBuffer (std::shared_ptr<const juce::AudioBuffer<float>> (std::move (newBuffer)));
}

void Pattern::setAudioBuffer (std::shared_ptr<const juce::AudioBuffer<float>> newBuffer)
{
    audioBuffer = std::move (newBuffer);

    // 88200 samples at 44100 Hz give 2 seconds. Set sampleRate before calling, as a later change
    // of rate does not update the length. A null buffer leaves the old length in place.
    if (audioBuffer != nullptr && sampleRate > 0.0)
        audioLength = audioBuffer->getNumSamples() / sampleRate;
}

bool Pattern::loadAudioFile (const juce::File& file)
{
    auto decoded = AudioFileDecoder::decode (file);

    // A rate of 0 would make the clip's length infinite.
    if (decoded.buffer == nullptr || ! std::isfinite (decoded.sampleRate) || decoded.sampleRate <= 0.0)
        return false;

    // Members are written only from here on, after every check that can reject the file, so a
    // failed load leaves the pattern as it was.
    const auto samples = decoded.buffer->getNumSamples();
    isAudioPattern = true;
    audioFilePath = file.getFullPathName();
    sampleRate = decoded.sampleRate;
    audioLength = samples / decoded.sampleRate;
    setName (file.getFileNameWithoutExtension());

    // Audio that the cache already hands out (the same file dropped twice, a clip of it still on
    // the playlist) comes back as that buffer, and the one just decoded is let go.
    std::shared_ptr<const juce::AudioBuffer<float>> shared (std::move (decoded.buffer));
    // The name has to be set by now, since it is passed as the original file name. The call may
    // also swap `shared` for another buffer, which is why audioBuffer is taken from it only
    // afterwards.
    audioFileId = AudioClipCache::get().addSharedAudioBuffer (patternName, shared, sampleRate);
    audioBuffer = std::move (shared);

    if (AudioClipCache::get().hasAudioFile (audioFileId))
    {
        // Held weakly, so remembering the registration does not keep the samples in memory. It
        // lets registerAudioWithCache return the id without adding the audio again.
        registeredBuffer = audioBuffer;
        registeredId = audioFileId;
    }

    juce::Logger::writeToLog ("Pattern::loadAudioFile - Loaded '" + patternName
                              + "' and registered with SharedAudioManager (ID: " + audioFileId + ")");
    return true;
}

// Copies the registration too, so writing this pattern later need not add the audio to the cache
// again. The notes and patternId stay this pattern's own.
void Pattern::shareAudioOf (const Pattern& decoded)
{
    isAudioPattern = decoded.isAudioPattern;
    audioFilePath = decoded.audioFilePath;
    sampleRate = decoded.sampleRate;
    audioLength = decoded.audioLength;
    audioBuffer = decoded.audioBuffer;
    audioFileId = decoded.audioFileId;
    registeredBuffer = decoded.registeredBuffer;
    registeredId = decoded.registeredId;
    setName (decoded.patternName);
}

// Needs a non-null audioBuffer, since it is dereferenced below; toJson and copyForWriting check
// this before they ask for an id.
juce::String Pattern::registerAudioWithCache() const
{
    auto& cache = AudioClipCache::get();

    // Locking the weak pointer shows that the remembered buffer is still alive, so a new buffer
    // placed at a freed one's address is not mistaken for it. The cache is asked as well, in case
    // it no longer has the audio.
    const auto registered = registeredBuffer.lock();

    if (registered != nullptr && registered == audioBuffer && registeredId.isNotEmpty() && cache.hasAudioFile (registeredId))
        return registeredId;

    const auto id = cache.addAudioBuffer (patternName, *audioBuffer, sampleRate);

    // Only remembered once the cache holds the audio, so a failed write is tried again next time.
    if (cache.hasAudioFile (id))
    {
        registeredBuffer = audioBuffer;
        registeredId = id;
    }

    return id;
}

juce::String Pattern::audioIdForJson (bool idOnly) const
{
    // With idOnly, a set cloudAudioHash is written as the id and the cache is not touched;
    // otherwise the audio is registered and the cache's id is used.
    if (idOnly && cloudAudioHash.isNotEmpty())
        return cloudAudioHash;

    return registerAudioWithCache();
}

// The members are added in the order in which the static writeJson writes them, and DynamicObject
// keeps that order. A new member therefore has to go into both, at the same place, and into
// Written and copyForWriting.
juce::var Pattern::toJson (bool idOnly) const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::name, patternName);
    object->setProperty (keys::id, patternId);
    object->setProperty (keys::tsLow, tsLow);
    object->setProperty (keys::tsHight, tsHight);
    object->setProperty (keys::lowNote, lowNote);
    object->setProperty (keys::highNote, highNote);
    object->setProperty (keys::isAudioPattern, isAudioPattern);
    object->setProperty (keys::audioFilePath, audioFilePath);
    object->setProperty (keys::audioLength, audioLength);
    object->setProperty (keys::sampleRate, sampleRate);

    // Both counts are written along with the samples, because fromJsonFields decodes "audioData"
    // only when the two are present.
    if (isAudioPattern && audioBuffer != nullptr)
    {
        object->setProperty (keys::audioChannels, audioBuffer->getNumChannels());
        object->setProperty (keys::audioSamples, audioBuffer->getNumSamples());

        if (! idOnly)
            object->setProperty (keys::audioData, PlanarAudioBase64::encode (*audioBuffer));

        if (const auto id = audioIdForJson (idOnly); id.isNotEmpty())
            object->setProperty (keys::audioFileId, id);
    }

    juce::Array<juce::var> noteArray;
    noteArray.ensureStorageAllocated ((int) notes.size());

    for (const auto& n : notes)
    {
        auto noteObject = std::make_unique<juce::DynamicObject>();
        noteObject->setProperty (keys::uuid, n.uuid);
        noteObject->setProperty (keys::note, (int) n.note);
        noteObject->setProperty (keys::velocity, (int) n.velocity);
        // Widened to 64 bits because a tick value such as 3000000000 does not fit a signed int.
        noteObject->setProperty (keys::startTime, (juce::int64) n.startTime);
        noteObject->setProperty (keys::noteLength, (juce::int64) n.noteLength);
        noteArray.add (juce::var (noteObject.release()));
    }

    object->setProperty (keys::notes, std::move (noteArray));
    return juce::var (object.release());
}

// Does the work that touches the pattern and the cache, and leaves the Base64 encoding to the
// static writeJson. Values.notes stays empty here: the notes are passed to that writer as a
// separate argument.
Pattern::Written Pattern::copyForWriting (bool idOnly) const
{
    Written values;
    values.name = patternName;
    values.id = patternId;
    values.tsLow = tsLow;
    values.tsHight = tsHight;
    values.lowNote = lowNote;
    values.highNote = highNote;
    values.isAudioPattern = isAudioPattern;
    values.audioFilePath = audioFilePath;
    values.audioLength = audioLength;
    values.sampleRate = sampleRate;

    if (isAudioPattern && audioBuffer != nullptr)
    {
        values.audio = audioBuffer;
        values.embedAudio = ! idOnly;
        values.audioId = audioIdForJson (idOnly);
    }

    return values;
}

void Pattern::writeJson (JsonTextWriter& out, bool idOnly) const
{
    // Writes at once on the calling thread, so the live notes are passed by reference and need no
    // copy.
    writeJson (out, copyForWriting (idOnly), notes);
}

// Reads nothing but its arguments, which is what lets it run on another thread; the caller must
// keep values and notes unchanged until it returns.
void Pattern::writeJson (JsonTextWriter& out, const Written& values, const std::vector<NoteModel>& notes)
{
    out.raw ('{');
    out.key ("name");
    out.string (values.name);
    out.raw (", ");
    out.key ("id");
    out.string (values.id);
    out.raw (", ");
    out.key ("tsLow");
    out.number (values.tsLow);
    out.raw (", ");
    out.key ("tsHight");
    out.number (values.tsHight);
    out.raw (", ");
    out.key ("lowNote");
    out.number (values.lowNote);
    out.raw (", ");
    out.key ("highNote");
    out.number (values.highNote);
    out.raw (", ");
    out.key ("isAudioPattern");
    out.boolean (values.isAudioPattern);
    out.raw (", ");
    out.key ("audioFilePath");
    out.string (values.audioFilePath);
    out.raw (", ");
    out.key ("audioLength");
    out.number (values.audioLength);
    out.raw (", ");
    out.key ("sampleRate");
    out.number (values.sampleRate);

    if (values.isAudioPattern && values.audio != nullptr)
    {
        out.raw (", ");
        out.key ("audioChannels");
        out.number (values.audio->getNumChannels());
        out.raw (", ");
        out.key ("audioSamples");
        out.number (values.audio->getNumSamples());

        // Encoded only now, from the shared buffer, so the text exists just while it is being
        // written.
        if (values.embedAudio)
        {
            out.raw (", ");
            out.key ("audioData");
            out.string (PlanarAudioBase64::encode (*values.audio));
        }

        // An empty id leaves the key out altogether, as toJson does.
        if (values.audioId.isNotEmpty())
        {
            out.raw (", ");
            out.key ("audioFileId");
            out.string (values.audioId);
        }
    }

    out.raw (", ");
    out.key ("notes");
    out.raw ('[');

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];

        // The separator goes before every note but the first, so an empty list is written as []
        // and no comma trails.
        if (i > 0)
            out.raw (", ");

        out.raw ('{');
        out.key ("uuid");
        out.string (n.uuid);
        out.raw (", ");
        out.key ("note");
        out.number ((int) n.note);
        out.raw (", ");
        out.key ("velocity");
        out.number ((int) n.velocity);
        out.raw (", ");
        out.key ("startTime");
        out.number ((juce::int64) n.startTime);
        out.raw (", ");
        out.key ("noteLength");
        out.number ((juce::int64) n.noteLength);
        out.raw ('}');
    }

    out.raw ("]}");
}

int Pattern::JsonFields::keyIndex (const char* keyName, size_t length) noexcept
{
    // Must follow the order of the Key enum, because the position found is used as the enum value:
    // "tsHight" is at 2, as is K::tsHight. With a string too few, the last entry would be null and
    // strlen would read through it.
    static constexpr const char* names[numKeys] = { "name", "tsLow", "tsHight", "lowNote", "highNote", "isAudioPattern", "audioFilePath", "audioLength", "sampleRate", "audioChannels", "audioSamples", "audioData", "audioFileId", "id" };

    for (int i = 0; i < numKeys; ++i)
        if (std::strlen (names[i]) == length && std::memcmp (names[i], keyName, length) == 0)
            return i;

    return -1;
}

// The pointer leads into n itself and is valid only while that note stays where it is; adding to
// the vector that holds it may move it.
juce::var* Pattern::JsonFields::noteField (Note& n, const char* keyName, size_t length) noexcept
{
    const auto is = [&] (const char* candidate) { return std::strlen (candidate) == length && std::memcmp (candidate, keyName, length) == 0; };

    if (is ("uuid"))
        return &n.uuid;
    if (is ("note"))
        return &n.note;
    if (is ("velocity"))
        return &n.velocity;
    if (is ("startTime"))
        return &n.startTime;
    if (is ("noteLength"))
        return &n.noteLength;

    return nullptr;
}

void Pattern::fromJson (const juce::var& json, bool allowLocalFileFallback)
{
    auto* object = json.getDynamicObject();

    if (object == nullptr)
        return;

    JsonFields fields;

    for (const auto& property : object->getProperties())
    {
        const auto keyText = property.name.toString();
        // Points into keyText, which therefore has to stay alive as long as raw is used.
        const auto* raw = keyText.toRawUTF8();
        const auto length = std::strlen (raw);

        if (const auto index = JsonFields::keyIndex (raw, length); index >= 0)
        {
            fields.values[index] = property.value;
            fields.present[index] = true;
        }
        else if (property.name == keys::notes)
        {
            // A "notes" value that is not an array leaves the list empty, and elements that are
            // not objects are skipped below, so the pattern can end up with fewer notes than the
            // array has elements.
            fields.notes.clear();

            if (const auto* array = property.value.getArray())
            {
                fields.notes.reserve ((size_t) array->size());

                for (const auto& element : *array)
                {
                    if (! JsonReader::isObject (element))
                        continue;

                    fields.notes.push_back ({ JsonReader::get (element, keys::uuid),
                                              JsonReader::get (element, keys::note),
                                              JsonReader::get (element, keys::velocity),
                                              JsonReader::get (element, keys::startTime),
                                              JsonReader::get (element, keys::noteLength) });
                }
            }
        }
    }

    fromJsonFields (std::move (fields), allowLocalFileFallback);
}

// Applies the name, id, numbers and notes first, then tries the audio sources in turn: the cache
// by id, the embedded samples, and the local file if allowed. The first that delivers a buffer
// ends the search. A pattern for which none does stays an audio pattern with a null buffer.
void Pattern::fromJsonFields (JsonFields&& fields, bool allowLocalFileFallback)
{
    using K = JsonFields;
    const auto& v = fields.values;
    const auto& isAudio = v[K::isAudioPattern];

    // Clips name their pattern by name, and read it by the same rule.
    setName (ProjectBounds::usableName (v[K::name].toString()));
    previewSummary.reset(); // the notes are read anew below

    // A document written before patterns had ids keeps the id this pattern was made with.
    if (const auto given = ObjectId::read (v[K::id]); given.isNotEmpty())
        patternId = given;

    tsLow = JsonReader::toInt (v[K::tsLow]);
    tsHight = JsonReader::toInt (v[K::tsHight]);
    lowNote = JsonReader::toInt (v[K::lowNote]);
    highNote = JsonReader::toInt (v[K::highNote]);
    // Only a real JSON boolean counts; the number 1 or the text "true" gives a piano pattern.
    isAudioPattern = isAudio.isBool() && (bool) isAudio;
    audioFilePath = v[K::audioFilePath].toString();
    audioLength = JsonReader::toDouble (v[K::audioLength]);
    sampleRate = JsonReader::toDouble (v[K::sampleRate]);

    notes.clear();
    notes.reserve (fields.notes.size());

    for (const auto& n : fields.notes)
        notes.emplace_back (n.uuid.toString(), midiValueFrom (n.note), midiValueFrom (n.velocity), tickValueFrom (n.startTime), tickValueFrom (n.noteLength), NoteModel::Flags());

    // Audio held from before does not survive reading: the pattern's audio is what the JSON names.
    audioBuffer.reset();
    audioFileId = {};

    if (! isAudioPattern)
        return;

    auto& cache = AudioClipCache::get();
    const auto fileId = v[K::audioFileId].toString();

    if (fileId.isNotEmpty())
    {
        if (cache.hasAudioFile (fileId))
        {
            // If the cache lists the id but cannot load it, audioFileId stays empty and the search
            // goes on with the embedded samples.
            if (auto loaded = cache.loadSharedAudioBuffer (fileId))
            {
                // The buffer is assigned directly and not through setAudioBuffer, so audioLength
                // and sampleRate stay as the JSON gave them.
                audioBuffer = std::move (loaded);
                audioFileId = fileId;
                return;
            }
        }
        else
        {
            audioFileId = fileId; // pending until the audio arrives
        }
    }

    const auto& data = v[K::audioData];

    if (data.isString() && fields.present[K::audioChannels] && fields.present[K::audioSamples])
    {
        // The text is decoded using the two counts; a null result falls through to the local file.
        if (auto decoded = PlanarAudioBase64::decode (data.toString(), JsonReader::toInt (v[K::audioChannels]), JsonReader::toInt (v[K::audioSamples])))
        {
            audioBuffer = std::shared_ptr<const juce::AudioBuffer<float>> (std::move (decoded));
            return;
        }
    }

    // The absolute path test comes first because juce::File expects a full path and asserts on a
    // relative one.
    if (allowLocalFileFallback && audioFilePath.isNotEmpty() && juce::File::isAbsolutePath (audioFilePath))
    {
        const juce::File file (audioFilePath);

        if (AudioFileDecoder::isAcceptedAudioFile (file))
            loadAudioFile (file);
    }
}
