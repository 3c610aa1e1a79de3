#include "ProjectFile.h"

#include "core/JsonDocumentParser.h"

juce::String ProjectFile::toText (const juce::var& document)
{
    return juce::JSON::toString (document, true, 15);
}

bool ProjectFile::write (const juce::File& file, const juce::var& document)
{
    const auto text = toText (document);
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        if (! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

ProjectFile::ReadResult ProjectFile::read (const juce::File& file)
{
    ReadResult result;

    if (! file.existsAsFile())
        return result;

    result.document = JsonDocumentParser::parse (file.loadFileAsString());
    result.status = result.document.getDynamicObject() != nullptr ? ReadResult::Status::ok : ReadResult::Status::notAnObject;
    return result;
}

juce::File ProjectFile::withExtension (const juce::File& file)
{
    // Appended, not swapped in: "Song.v2" becomes "Song.v2.lumivard".
    return file.hasFileExtension (extension) ? file : file.getSiblingFile (file.getFileName() + extension);
}
