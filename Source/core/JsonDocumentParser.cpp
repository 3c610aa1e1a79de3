/*
 * Parses a whole text with one JsonCursor, lets section readers take the top-level members they
 * name, and turns the cursor's final state into an outcome.
 */
#include "JsonDocumentParser.h"

#include "Json.h"

#include <cstring>

JsonDocumentParser::Outcome JsonDocumentParser::tryParse (const char* utf8, size_t length, juce::var& result, const std::vector<Section>& sections,
                                                          juce::String* error)
{
    JsonCursor cursor (utf8, length);

    const JsonCursor::MemberTaker takeSection = [&] (const std::string& name, juce::var& value) {
        for (const auto& section : sections)
        {
            if (name != section.name)
                continue;

            // Noted before the reader runs, since it may leave the cursor anywhere. The first
            // section with this name decides; later ones are not asked.
            const auto* position = cursor.getPosition();
            const auto depth = cursor.getDepth();
            value = section.read (cursor);

            // A void value without a failure means that the reader declined: the cursor goes back
            // and the member is read in the ordinary way.
            if (! value.isVoid() || cursor.hasFailed())
                return true;

            cursor.moveTo (position, depth);
            return false;
        }

        return false;
    };

    auto parsed = cursor.readDocument (sections.empty() ? JsonCursor::MemberTaker() : takeSection);

    if (cursor.hasFailed())
    {
        if (error != nullptr)
            *error = cursor.getErrorMessage();

        return cursor.wasTooDeep() ? Outcome::tooDeep : Outcome::malformed;
    }

    // The caller's result is touched only on success.
    result = std::move (parsed);
    return Outcome::parsed;
}

JsonDocumentParser::Outcome JsonDocumentParser::tryParse (const juce::String& text, juce::var& result)
{
    const auto* utf8 = text.toRawUTF8();
    return tryParse (utf8, std::strlen (utf8), result);
}

juce::var JsonDocumentParser::parse (const juce::String& text)
{
    return lumivard::json::parse (text, "a JSON document");
}
