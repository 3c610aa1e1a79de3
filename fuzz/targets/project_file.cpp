// The project file reader: the bounded entry and its fast reader, checked against JUCE's parser
// wherever both must agree.
#include "FuzzTarget.h"
#include "core/Json.h"
#include "core/JsonDocumentParser.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = lumivard::fuzz::fileText (data, size);
    juce::var document;
    const auto result = lumivard::json::parse (text, "fuzz input", document);

    juce::var fast;

    if (JsonDocumentParser::tryParse (text, fast) == JsonDocumentParser::Outcome::parsed && ! text.contains ("\\u"))
    {
        // Without \u escapes (surrogates are read differently on purpose) both parsers agree.
        juce::var reference;
        lumivard::fuzz::require (juce::JSON::parse (text, reference).wasOk(), "the fast reader took text JUCE refuses");
        lumivard::fuzz::require (juce::JSON::toString (fast, true) == juce::JSON::toString (reference, true), "the fast reader differs from JUCE");
    }

    // What the app writes back reads again.
    if (result.wasOk() && document.getDynamicObject() != nullptr)
    {
        const auto again = lumivard::json::parse (juce::JSON::toString (document, true), "fuzz rewrite");
        lumivard::fuzz::require (again.getDynamicObject() != nullptr, "a written document does not read back");
    }

    return 0;
}
