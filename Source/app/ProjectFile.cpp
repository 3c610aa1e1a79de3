#include "ProjectFile.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "model/PatternListJson.h"

juce::String ProjectFile::toText (const juce::var& document)
{
    return lumivard::json::toCompactText (document);
}

bool ProjectFile::write (const juce::File& file, const juce::var& document)
{
    // A hidden temporary name: an interrupted save must not leave a file that the load chooser lists.
    return AtomicFile::writeText (file, toText (document), "\r\n", AtomicFile::TemporaryName::hidden);
}

ProjectFile::ReadResult ProjectFile::read (const juce::File& file)
{
    ReadResult result;

    if (! file.existsAsFile())
        return result;

    const auto text = file.loadFileAsString();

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
