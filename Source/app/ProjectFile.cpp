#include "ProjectFile.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "core/JsonTextWriter.h"
#include "model/PatternListJson.h"
#include "model/automation/AutomationLanesJson.h"

#include <algorithm>
#include <cstring>

namespace
{
/** A file's text as valid UTF-8 ending with a NUL, read once: a project's file may be hundreds of
    megabytes, so its bytes are the text whenever they can be. */
struct FileText
{
    juce::HeapBlock<char> bytes;
    juce::String converted; // the text, when the bytes were UTF-16 or not valid UTF-8
    const char* utf8 = "";
    size_t length = 0;
};

std::shared_ptr<const FileText> readText (const juce::File& file)
{
    auto text = std::make_shared<FileText>();
    juce::FileInputStream in (file);
    const auto size = in.openedOk() ? (size_t) juce::jmax ((juce::int64) 0, in.getTotalLength()) : 0;

    if (size == 0)
        return text;

    constexpr size_t piece = 1 << 30;
    text->bytes.malloc (size + 1);
    size_t got = 0;

    while (got < size)
    {
        const auto read = in.read (text->bytes + got, (int) std::min (size - got, piece));

        if (read <= 0)
            break;

        got += (size_t) read;
    }

    text->bytes[got] = 0;
    const auto* bytes = text->bytes.get();
    const auto startsWith = [&] (const char* mark, size_t markLength) { return got >= markLength && std::memcmp (bytes, mark, markLength) == 0; };

    // Byte-order marks as the framework's text reading takes them: UTF-8's is skipped, UTF-16 read.
    if (startsWith ("\xfe\xff", 2) || startsWith ("\xff\xfe", 2))
    {
        text->converted = juce::String::createStringFromData (bytes, (int) got);
        text->bytes.free();
        text->utf8 = text->converted.toRawUTF8();
        text->length = std::strlen (text->utf8);
        return text;
    }

    if (startsWith ("\xef\xbb\xbf", 3))
        bytes += 3;

    const char* end = text->bytes.get() + got;
    const auto length = (size_t) (std::find (bytes, end, 0) - bytes); // a NUL ends the text

    if (! lumivard::json::isValidUtf8 (bytes, length))
    {
        text->converted = lumivard::json::withValidUtf8 (bytes, length);
        text->bytes.free();
        text->utf8 = text->converted.toRawUTF8();
        text->length = std::strlen (text->utf8);
        return text;
    }

    text->utf8 = bytes;
    text->length = length;
    return text;
}
} // namespace

juce::String ProjectFile::toText (const juce::var& document)
{
    return lumivard::json::toCompactText (document);
}

bool ProjectFile::write (const juce::File& file, const juce::var& document, const std::vector<WrittenSection>& sections)
{
    // A hidden temporary name: an interrupted save must not leave a file that the load chooser lists.
    return AtomicFile::write (
        file, [&] (const juce::File& temporary) {
            juce::FileOutputStream out (temporary);

            if (! out.openedOk())
                return false;

            // The members one at a time (the text of toText), each handed to the file as it is made.
            JsonTextWriter text;
            auto* object = document.getDynamicObject();

            if (object == nullptr)
            {
                text.value (document, true);
            }
            else
            {
                auto first = true;
                text.raw ('{');

                const auto name = [&] (const juce::String& memberName) {
                    if (! first)
                        text.raw (", ");

                    first = false;
                    text.string (memberName);
                    text.raw (": ");
                };

                for (const auto& member : object->getProperties())
                {
                    name (member.name.toString());
                    text.value (member.value, true);

                    if (! text.writeTo (out))
                        return false;
                }

                for (const auto& section : sections)
                {
                    name (section.name);

                    if (! text.writeTo (out) || ! section.writeValue (out))
                        return false;
                }

                text.raw ('}');
            }

            if (! text.writeTo (out))
                return false;

            out.flush();
            return ! out.getStatus().failed();
        },
        AtomicFile::TemporaryName::hidden);
}

ProjectFile::ReadResult ProjectFile::read (const juce::File& file)
{
    ReadResult result;

    if (! file.existsAsFile())
        return result;

    const auto text = readText (file);

    // The pattern list and the automation lanes, most of a project's text, are read straight from
    // the text rather than through vars (the workspace takes either form). The lanes' points are
    // decoded later, lane by lane, from the text, which their section keeps.
    const std::vector<JsonDocumentParser::Section> sections {
        { "patterns", [] (JsonCursor& cursor) {
             auto position = cursor.getPosition();
             auto list = PatternListJson::readPrepared (position, cursor.getDepth());

             if (! list.isVoid())
                 cursor.moveTo (position, cursor.getDepth());

             return list;
         } },
        { "automation", [text] (JsonCursor& cursor) { return lumivard::automation::AutomationLanesJson::read (cursor, text); } },
    };

    result.document = lumivard::json::parse (text->utf8, text->length, file.getFullPathName(), sections);
    result.status = result.document.getDynamicObject() != nullptr ? ReadResult::Status::ok : ReadResult::Status::notAnObject;
    return result;
}

juce::File ProjectFile::withExtension (const juce::File& file)
{
    // Appended, not swapped in: "Song.v2" becomes "Song.v2.lumivard".
    return file.hasFileExtension (extension) ? file : file.getSiblingFile (file.getFileName() + extension);
}
