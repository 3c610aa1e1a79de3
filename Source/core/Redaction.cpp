/*
 * Replaces the values of secret keys, and what follows the word "bearer", by a mask. At i, redact
 * reads a quoted name or a bare word; when the name is a secret and a separator follows, it copies
 * the text up to the value and writes the mask in the value's place. The key and its separator
 * thus stay readable in the log. i then moves behind the value, which is not scanned again.
 */
#include "Redaction.h"

namespace lumivard
{
namespace
{
    // Kept in lower case, because isSecretKey compares them with the lowered key.
    constexpr const char* secretKeys[] = { "authtoken", "token", "password", "authorization" };
    constexpr const char* mask = "<redacted>";

    bool isSecretKey (const juce::String& key)
    {
        const auto lower = key.toLowerCase();

        for (auto* secret : secretKeys)
            if (lower == secret)
                return true;

        return false;
    }

    bool isKeyChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-';
    }
} // namespace

juce::String redact (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    // UTF-32 has one element for each code point, so the indices below count characters.
    const auto chars = text.toUTF32();
    const int n = (int) chars.length();
    int i = 0;

    while (i < n)
    {
        // A key: a quoted name or a bare word, followed by ':' or '=' and a value.
        int keyStart = i, keyEnd = i, after = i;
        const bool quoted = chars[i] == '"';

        if (quoted)
        {
            keyEnd = i + 1;

            while (keyEnd < n && chars[keyEnd] != '"' && chars[keyEnd] != '\\')
                ++keyEnd;

            keyStart = i + 1;
            after = keyEnd < n && chars[keyEnd] == '"' ? keyEnd + 1 : -1;
        }
        else if (isKeyChar (chars[i]) && (i == 0 || ! isKeyChar (chars[i - 1])))
        {
            // The whole word is taken, so "mytoken" is compared as such and does not match
            // "token".
            keyEnd = i;

            while (keyEnd < n && isKeyChar (chars[keyEnd]))
                ++keyEnd;

            after = keyEnd;
        }
        else
        {
            out << juce::String::charToString (chars[i]);
            ++i;
            continue;
        }

        juce::String key;

        for (int k = keyStart; k < keyEnd; ++k)
            key << juce::String::charToString (chars[k]);

        if (after < 0 || (! isSecretKey (key) && key.compareIgnoreCase ("bearer") != 0))
        {
            const int end = after < 0 ? n : after;

            for (int k = i; k < end; ++k)
                out << juce::String::charToString (chars[k]);

            i = end;
            continue;
        }

        int v = after;

        while (v < n && (chars[v] == ' ' || chars[v] == '\t'))
            ++v;

        // "bearer" needs no separator, only blanks before the credentials: "Bearer xyz" becomes
        // "Bearer <redacted>".
        const bool bearer = key.compareIgnoreCase ("bearer") == 0;

        if (! bearer)
        {
            // A secret name without a separator is ordinary text, as in "token expired": the name
            // is copied and scanning resumes behind it.
            if (v >= n || (chars[v] != ':' && chars[v] != '='))
            {
                for (int k = i; k < after; ++k)
                    out << juce::String::charToString (chars[k]);

                i = after;
                continue;
            }

            ++v;

            // Line breaks are skipped as well, since JSON may put the value on the line after the
            // colon.
            while (v < n && (chars[v] == ' ' || chars[v] == '\t' || chars[v] == '\n' || chars[v] == '\r'))
                ++v;
        }

        for (int k = i; k < v; ++k)
            out << juce::String::charToString (chars[k]);

        // The value: a quoted string (escapes skipped) or everything up to a delimiter.
        int end = v;

        if (end < n && chars[end] == '"')
        {
            ++end;

            // An escape counts as two characters, so an escaped quote does not end the value. In a
            // text cut short end can pass n, which the jmin corrects.
            while (end < n && chars[end] != '"')
                end += chars[end] == '\\' ? 2 : 1;

            end = juce::jmin (end + 1, n);
            out << "\"" << mask << "\"";
        }
        else
        {
            // "Authorization: Bearer xyz": the scheme stays, the credentials go.
            if (! bearer && key.compareIgnoreCase ("authorization") == 0)
            {
                juce::String scheme;
                // A separate index, so that end still points at the value's start if the word
                // turns out to be neither scheme.
                int s = end;

                while (s < n && isKeyChar (chars[s]))
                    scheme << juce::String::charToString (chars[s++]);

                if (scheme.compareIgnoreCase ("bearer") == 0 || scheme.compareIgnoreCase ("basic") == 0)
                {
                    out << scheme << " ";
                    end = s;

                    while (end < n && chars[end] == ' ')
                        ++end;
                }
            }

            while (end < n && chars[end] != ',' && chars[end] != '}' && chars[end] != ']' && chars[end] != '&'
                   && chars[end] != '\n' && chars[end] != '\r' && chars[end] != ' ' && chars[end] != '"')
                ++end;

            // An empty value gets no mask: in "token=&x=1" end is still at v, on the "&".
            if (end > v)
                out << mask;
        }

        i = end;
    }

    return out;
}
} // namespace lumivard
