/*
 * Judges or repairs names and bar positions against the limits in the header. nameProblem and
 * isPlace only report, while usableName, place and region return a value within bounds. Both name
 * functions share isRefusedCharacter, so a repaired name holds no character that nameProblem
 * refuses.
 */
#include "ProjectBounds.h"

#include <cmath>

namespace ProjectBounds
{
namespace
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    // Tab and line breaks are refused too; the space (0x20) and 0xa0 pass.
    bool isRefusedCharacter (juce::juce_wchar c) noexcept
    {
        return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == replacementCharacter;
    }
} // namespace

juce::String nameProblem (const juce::var& name)
{
    if (! name.isString())
        return "not a text";

    const auto text = name.toString();

    if (text.trim().isEmpty())
        return "empty";

    if (text.length() > maxNameLength)
        return "longer than " + juce::String (maxNameLength) + " characters";

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (isRefusedCharacter (p.getAndAdvance()))
            return "holds a control character or text that is not valid";

    return {};
}

juce::String usableName (const juce::String& name)
{
    auto result = name;
    auto p = name.getCharPointer();

    // Looks for the first refused character, so that a name without one is not rebuilt.
    while (! p.isEmpty() && ! isRefusedCharacter (*p))
        ++p;

    if (! p.isEmpty())
    {
        juce::String repaired;
        repaired.preallocateBytes (name.getNumBytesAsUTF8());

        for (auto q = name.getCharPointer(); ! q.isEmpty();)
        {
            const auto c = q.getAndAdvance();
            repaired += isRefusedCharacter (c) ? (juce::juce_wchar) ' ' : c;
        }

        result = repaired;
    }

    return result.length() > maxNameLength ? result.substring (0, maxNameLength) : result;
}

bool isPlace (double bars) noexcept
{
    return std::isfinite (bars) && bars >= 0.0 && bars <= maxBars;
}

double place (double bars) noexcept
{
    // Infinity becomes 0 here, not maxBars.
    if (! std::isfinite (bars) || bars <= 0.0)
        return 0.0;

    return bars < maxBars ? bars : maxBars;
}

std::pair<double, double> region (double start, double end) noexcept
{
    // Clamping first keeps NaN out of the comparison; a start of 8 and end of 4 give 4 to 8.
    const auto a = place (start), b = place (end);
    return a <= b ? std::pair { a, b } : std::pair { b, a };
}
} // namespace ProjectBounds
