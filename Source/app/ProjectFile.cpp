#include "ProjectFile.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "model/PatternListJson.h"

juce::String ProjectFile::toText (const juce::var& document)
{
    return juce::JSON::toString (document, true, 15);
}

bool ProjectFile::write (const juce::File& file, const juce::var& document)
{
    return AtomicFile::writeText (file, toText (document));
}

ProjectFile::ReadResult ProjectFile::read (const juce::File& file)
{
    ReadResult result;

    if (! file.existsAsFile())
        return result;

    // Read in one piece (the file's size is known), then decoded as loadFileAsString decodes it.
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        bytes.reset();

    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    bytes.reset();

    // The pattern list, most of a project's text, is read straight from the text rather than
    // through vars (the workspace takes either form).
    result.document = lumivard::json::parse (text, file.getFullPathName(), "patterns",
                                             [] (const char*& position) { return PatternListJson::readPrepared (position, 1); });
    result.status = result.document.getDynamicObject() != nullptr ? ReadResult::Status::ok : ReadResult::Status::notAnObject;
    return result;
}

juce::File ProjectFile::withExtension (const juce::File& file)
{
    // Appended, not swapped in: "Song.v2" becomes "Song.v2.lumivard".
    return file.hasFileExtension (extension) ? file : file.getSiblingFile (file.getFileName() + extension);
}
