#include "Json.h"

#include "JsonDocumentParser.h"

static_assert (lumivard::json::maxDepth == JsonDocumentParser::maxDepth, "both parsers refuse at the same depth");

namespace lumivard::json
{
namespace
{
    juce::Result refuse (const juce::String& sourceName)
    {
        const auto message = "JSON from " + (sourceName.isNotEmpty() ? sourceName : juce::String ("an unnamed source"))
                             + " refused: nested deeper than " + juce::String (maxDepth) + " levels";
        juce::Logger::writeToLog (message);
        return juce::Result::fail (message);
    }
} // namespace

bool isNestedWithin (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0; // the quote that opened the string being skipped, 0 outside strings

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;

                ++p; // the escaped character never closes the string
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                quote = c;
                break;

            case '[':
            case '{':
                if (++depth > limit)
                    return false;
                break;

            case ']':
            case '}':
                // A stray closer makes the text malformed; it must not buy depth for what follows.
                depth = juce::jmax (0, depth - 1);
                break;

            default:
                break;
        }
    }

    return true;
}

juce::var parse (const juce::String& text, const juce::String& sourceName)
{
    if (! isNestedWithin (text))
    {
        refuse (sourceName);
        return {};
    }

    return JsonDocumentParser::parse (text);
}

juce::Result parse (const juce::String& text, const juce::String& sourceName, juce::var& document)
{
    document = juce::var();

    if (! isNestedWithin (text))
        return refuse (sourceName);

    return juce::JSON::parse (text, document);
}
} // namespace lumivard::json
