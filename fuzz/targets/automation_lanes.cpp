// The automation section of a project file, read straight from the text (AutomationLanesJson),
// checked against the same section parsed into vars: both give the same lanes and leave out the
// same lanes for the same reasons; what the lanes write reads back as itself.
#include "FuzzTarget.h"
#include "model/automation/AutomationLanesJson.h"
#include "model/automation/AutomationNetworkSync.h"

namespace
{
struct Lanes
{
    Lanes() { sync.setAutomationManager (&manager); }

    juce::String text() const { return lumivard::json::toCompactText (sync.getLanesSection()); }

    /** The lanes in order, each without its id: a lane that names none gets a fresh one. */
    juce::String textWithoutIds() const
    {
        juce::String result;

        for (const auto& id : manager.getAllLaneIds())
        {
            auto lane = manager.getLane (id)->toJson();
            lane.getDynamicObject()->removeProperty ("id");
            result << lumivard::json::toCompactText (lane) << "\n";
        }

        return result;
    }

    lumivard::automation::AutomationManager manager;
    lumivard::automation::AutomationNetworkSync sync;
};

/** The section read as a project file reads its "automation" member, with at most that many
    points decoded as it is read. */
juce::var readDirectly (const juce::String& section, size_t decodedAtOnce, bool& parsed)
{
    using lumivard::automation::AutomationLanesJson;
    const auto document = std::make_shared<const juce::String> ("{\"automation\": " + section + "\n}");
    const auto* utf8 = document->toRawUTF8();
    const std::vector<JsonDocumentParser::Section> sections { { "automation", [document, decodedAtOnce] (JsonCursor& cursor) { return AutomationLanesJson::read (cursor, document, decodedAtOnce); } } };
    juce::var result;
    parsed = JsonDocumentParser::tryParse (utf8, std::strlen (utf8), result, sections) == JsonDocumentParser::Outcome::parsed;
    return result["automation"];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto section = lumivard::json::withValidUtf8 (lumivard::fuzz::fileText (data, size));
    bool parsed = false;

    // Points decoded as the section is read, or (past a few) left in the text until a lane is taken.
    const auto direct = readDirectly (section, size % 2 == 0 ? lumivard::automation::AutomationLanesJson::pointsDecodedAtOnce : 3, parsed);

    juce::var viaVars;
    const auto parsedViaVars = lumivard::json::parse ("{\"automation\": " + section + "\n}", "fuzz input", viaVars).wasOk();
    lumivard::fuzz::require (parsed == parsedViaVars, "the section reader and the parser disagree on whether the text is JSON");

    if (! parsed)
        return 0;

    Lanes fromText, fromVars;
    const auto leftOut = fromText.sync.replaceLanes (direct);
    const auto leftOutViaVars = fromVars.sync.replaceLanes (viaVars["automation"]);
    lumivard::fuzz::require (fromText.textWithoutIds() == fromVars.textWithoutIds(), "the lanes read from the text differ from those read from vars");
    lumivard::fuzz::require (leftOut == leftOutViaVars, "the lanes left out differ");

    juce::MemoryOutputStream written;
    lumivard::fuzz::require (lumivard::automation::AutomationLanesJson::write (fromText.manager, written), "the lanes were not written");
    lumivard::fuzz::require (written.toString() == fromText.text(), "the lanes' text differs from their vars'");
    return 0;
}
