#include "Pattern.h"

#include "AudioFileDecoder.h"
#include "JsonReader.h"
#include "PlanarAudioBase64.h"
#include "sync/SharedAudioManager.h"

namespace
{
namespace keys
{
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
} // namespace keys

constexpr juce::uint32 backgroundColour = 0xFFFAFAD2; // light goldenrod yellow
constexpr juce::uint32 textColour = 0xFF000000;

juce::uint8 midiValueFrom (const juce::var& value)
{
    return (juce::uint8) juce::jlimit (0, 127, JsonReader::toInt (value));
}

juce::uint32 tickValueFrom (const juce::var& value)
{
    return (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xFFFFFFFF, JsonReader::toInt64 (value));
}
} // namespace

Pattern::Pattern (const juce::String& newName)
{
    setName (newName);
}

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

    setName (other.patternName);
    other.setName ({});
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
    return *this;
}

Pattern::~Pattern() = default;

void Pattern::copyValuesFrom (const Pattern& other)
{
    setName (other.patternName);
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
}

void Pattern::setName (const juce::String& newName)
{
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

PRESequence Pattern::getPianoNotes() const
{
    PRESequence sequence;
    sequence.notes = notes;
    sequence.tsLow = tsLow;
    sequence.tsHight = tsHight;
    sequence.lowNote = lowNote;
    sequence.highNote = highNote;
    return sequence;
}

void Pattern::setAudioBuffer (std::unique_ptr<juce::AudioBuffer<float>> newBuffer)
{
    setAudioBuffer (std::shared_ptr<const juce::AudioBuffer<float>> (std::move (newBuffer)));
}

void Pattern::setAudioBuffer (std::shared_ptr<const juce::AudioBuffer<float>> newBuffer)
{
    audioBuffer = std::move (newBuffer);

    if (audioBuffer != nullptr && sampleRate > 0.0)
        audioLength = audioBuffer->getNumSamples() / sampleRate;
}

bool Pattern::loadAudioFile (const juce::File& file)
{
    auto decoded = AudioFileDecoder::decode (file);

    if (decoded.buffer == nullptr)
        return false;

    const auto samples = decoded.buffer->getNumSamples();
    isAudioPattern = true;
    audioFilePath = file.getFullPathName();
    sampleRate = decoded.sampleRate;
    audioLength = samples / decoded.sampleRate;
    audioBuffer = std::shared_ptr<const juce::AudioBuffer<float>> (std::move (decoded.buffer));
    setName (file.getFileNameWithoutExtension());

    audioFileId = registerAudioWithCache();
    juce::Logger::writeToLog ("Pattern::loadAudioFile - Loaded '" + patternName
                              + "' and registered with SharedAudioManager (ID: " + audioFileId + ")");
    return true;
}

juce::String Pattern::registerAudioWithCache() const
{
    auto& cache = SharedAudioManager::getInstance();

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

juce::var Pattern::toJson (bool idOnly) const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::name, patternName);
    object->setProperty (keys::tsLow, tsLow);
    object->setProperty (keys::tsHight, tsHight);
    object->setProperty (keys::lowNote, lowNote);
    object->setProperty (keys::highNote, highNote);
    object->setProperty (keys::isAudioPattern, isAudioPattern);
    object->setProperty (keys::audioFilePath, audioFilePath);
    object->setProperty (keys::audioLength, audioLength);
    object->setProperty (keys::sampleRate, sampleRate);

    if (isAudioPattern && audioBuffer != nullptr)
    {
        object->setProperty (keys::audioChannels, audioBuffer->getNumChannels());
        object->setProperty (keys::audioSamples, audioBuffer->getNumSamples());

        juce::String id;

        if (idOnly)
        {
            id = cloudAudioHash.isNotEmpty() ? cloudAudioHash : registerAudioWithCache();
        }
        else
        {
            object->setProperty (keys::audioData, PlanarAudioBase64::encode (*audioBuffer));
            id = registerAudioWithCache();
        }

        if (id.isNotEmpty())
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
        noteObject->setProperty (keys::startTime, (juce::int64) n.startTime);
        noteObject->setProperty (keys::noteLength, (juce::int64) n.noteLength);
        noteArray.add (juce::var (noteObject.release()));
    }

    object->setProperty (keys::notes, std::move (noteArray));
    return juce::var (object.release());
}

void Pattern::fromJson (const juce::var& json, bool allowLocalFileFallback)
{
    if (! JsonReader::isObject (json))
        return;

    const auto& isAudio = JsonReader::get (json, keys::isAudioPattern);

    setName (JsonReader::get (json, keys::name).toString());
    tsLow = JsonReader::toInt (JsonReader::get (json, keys::tsLow));
    tsHight = JsonReader::toInt (JsonReader::get (json, keys::tsHight));
    lowNote = JsonReader::toInt (JsonReader::get (json, keys::lowNote));
    highNote = JsonReader::toInt (JsonReader::get (json, keys::highNote));
    isAudioPattern = isAudio.isBool() && (bool) isAudio;
    audioFilePath = JsonReader::get (json, keys::audioFilePath).toString();
    audioLength = JsonReader::toDouble (JsonReader::get (json, keys::audioLength));
    sampleRate = JsonReader::toDouble (JsonReader::get (json, keys::sampleRate));

    notes.clear();

    if (const auto* array = JsonReader::get (json, keys::notes).getArray())
    {
        notes.reserve ((size_t) array->size());

        for (const auto& element : *array)
        {
            if (! JsonReader::isObject (element))
                continue;

            notes.emplace_back (JsonReader::get (element, keys::uuid).toString(),
                                midiValueFrom (JsonReader::get (element, keys::note)),
                                midiValueFrom (JsonReader::get (element, keys::velocity)),
                                tickValueFrom (JsonReader::get (element, keys::startTime)),
                                tickValueFrom (JsonReader::get (element, keys::noteLength)),
                                NoteModel::Flags());
        }
    }

    // Audio held from before does not survive reading: the pattern's audio is what the JSON names.
    audioBuffer.reset();
    audioFileId = {};

    if (! isAudioPattern)
        return;

    auto& cache = SharedAudioManager::getInstance();
    const auto fileId = JsonReader::get (json, keys::audioFileId).toString();

    if (fileId.isNotEmpty())
    {
        if (cache.hasAudioFile (fileId))
        {
            if (auto loaded = cache.loadAudioBuffer (fileId))
            {
                audioBuffer = std::shared_ptr<const juce::AudioBuffer<float>> (std::move (loaded));
                audioFileId = fileId;
                return;
            }
        }
        else
        {
            audioFileId = fileId; // pending until the audio arrives
        }
    }

    const auto& data = JsonReader::get (json, keys::audioData);

    if (data.isString() && JsonReader::has (json, keys::audioChannels) && JsonReader::has (json, keys::audioSamples))
    {
        const auto channels = JsonReader::toInt (JsonReader::get (json, keys::audioChannels));
        const auto samples = JsonReader::toInt (JsonReader::get (json, keys::audioSamples));

        if (auto decoded = PlanarAudioBase64::decode (data.toString(), channels, samples))
        {
            audioBuffer = std::shared_ptr<const juce::AudioBuffer<float>> (std::move (decoded));
            return;
        }
    }

    if (allowLocalFileFallback && audioFilePath.isNotEmpty() && juce::File::isAbsolutePath (audioFilePath))
    {
        const juce::File file (audioFilePath);

        if (AudioFileDecoder::isAcceptedAudioFile (file))
            loadAudioFile (file);
    }
}
