/*
 * Replaces the values that follow certain key names by a fixed mask. redact walks the text with i:
 * secretKeyAt tests whether a whole key starts there, and if a separator follows, the key is
 * copied, the value is replaced and i moves behind it. Otherwise one character is copied and the
 * search goes on at the next.
 */
#include "Redact.h"

namespace lumivard
{
namespace
{
    const char* const secretKeys[] = { "authToken", "token", "password", "Authorization" };

    bool isNameChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-';
    }

    bool isSpace (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t';
    }

    /** The length of the secret key that starts at i (without its quotes), or 0. */
    int secretKeyAt (const juce::String& text, int i)
    {
        // Only whole names count: "token" inside "mytoken" is refused here, and "tokens" by the
        // check of the following character below.
        if (i > 0 && isNameChar (text[i - 1]))
            return 0;

        for (const auto* key : secretKeys)
        {
            const int length = (int) std::strlen (key);

            if (text.substring (i, i + length).equalsIgnoreCase (key) && ! isNameChar (text[i + length]))
                return length;
        }

        return 0;
    }
} // namespace

juce::String redact (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    const int length = text.length();
    int i = 0;

    while (i < length)
    {
        const auto quoted = text[i] == '"' || text[i] == '\'';
        const int keyStart = quoted ? i + 1 : i;
        const int keyLength = secretKeyAt (text, keyStart);

        if (keyLength == 0 || (quoted && text[keyStart + keyLength] != text[i]))
        {
            result << juce::String::charToString (text[i]);
            ++i;
            continue;
        }

        int j = keyStart + keyLength + (quoted ? 1 : 0);

        while (j < length && isSpace (text[j]))
            ++j;

        // j may equal length; the string then yields its terminating zero, which is no separator.
        const auto separator = text[j];

        if (separator != ':' && separator != '=')
        {
            result << juce::String::charToString (text[i]);
            ++i;
            continue;
        }

        ++j;

        while (j < length && isSpace (text[j]))
            ++j;

        result << text.substring (i, j);

        if (text[j] == '"' || text[j] == '\'')
        {
            const auto quote = text[j];
            int k = j + 1;

            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. In a text cut short k can pass the end, hence the jmin below.
            while (k < length && text[k] != quote)
                k += text[k] == '\\' ? 2 : 1;

            result << juce::String::charToString (quote) << "<redacted>" << juce::String::charToString (quote);
            i = juce::jmin (length, k + 1);
        }
        else
        {
            // A header runs to the end of its line; a JSON value or a query parameter to its delimiter.
            const juce::String stops = separator == '=' ? ",}]&\r\n\"' \t" : ",}]\r\n";
            // In "token=abc&x=1" k stops at the "&", which gives "token=<redacted>&x=1". After a
            // colon blanks do not stop it, so "Authorization: Bearer abc" loses its scheme too.
            int k = j;

            while (k < length && ! stops.containsChar (text[k]))
                ++k;

            result << "<redacted>";
            i = k;
        }
    }

    return result;
}
} // namespace lumivard
