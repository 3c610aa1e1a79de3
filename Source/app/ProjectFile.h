#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The project file: the project document as one line of UTF-8 JSON without a byte-order mark or
    a trailing line break, extension ".lumivard". It is always written whole to a hidden temporary
    file beside the target (".<name>.lumivard-saving-<hex>", which the load chooser does not list)
    and renamed over it, so a failed write leaves the old file as it was; the next successful save
    removes what an interrupted one left. */
struct ProjectFile
{
    static constexpr const char* extension = ".lumivard";
    static constexpr const char* wildcard = "*.lumivard";

    /** The one-line text: ", " between members, ": " after each name. */
    static juce::String toText (const juce::var& document);

    /** A member that its owner writes straight into the file, after the document's own: a large
        section, written in pieces rather than built as vars first. */
    struct WrittenSection
    {
        const char* name;
        std::function<bool (juce::OutputStream&)> writeValue; // false when the stream failed
    };

    /** Writes the document (an object), and the sections as its last members; false when the
        file could not be written. */
    static bool write (const juce::File& file, const juce::var& document, const std::vector<WrittenSection>& sections = {});

    struct ReadResult
    {
        enum class Status
        {
            ok,
            missing,    // the file does not exist
            notAnObject // unreadable, not JSON, or JSON whose top level is not an object
        };

        Status status = Status::missing;

        /** The parsed document. Its "patterns" and "automation" are read straight from the text
            (PatternListJson, AutomationLanesJson): the workspace's readers take either form. */
        juce::var document;
    };

    static ReadResult read (const juce::File& file);

    /** The file with ".lumivard" appended when it does not end with it. */
    static juce::File withExtension (const juce::File& file);
};
