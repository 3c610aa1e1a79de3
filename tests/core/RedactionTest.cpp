/*
 * Checks redact row by row against the full expected text, covering JSON members, query strings
 * and socket frames, along with texts that must pass through unchanged.
 */
#include "core/Redaction.h"

#include <gtest/gtest.h>

// Received frames and reply bodies reach the log only through this mask.
TEST (Redaction, MasksTheValuesOfSecretsAndKeepsEverythingElse)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };

    // A secret is found by its key, not by the word alone: "tokens" is a different key, and "a
    // token: none" is the text of a message, so both stay. In x\"y the escaped quote belongs to
    // the value, which is masked up to the real closing quote. Spaces and line breaks between key
    // and value are kept.
    const Case cases[] = {
        { R"({"userId":"u1","token":"abc.def"})", R"({"userId":"u1","token":"<redacted>"})" },
        { R"({"authToken": "x\"y", "n": 2})", R"({"authToken": "<redacted>", "n": 2})" },
        { R"({"Password":"hunter2"})", R"({"Password":"<redacted>"})" },
        { "Authorization: Bearer eyJhbGciOi.x.y\nAccept: */*", "Authorization: Bearer <redacted>\nAccept: */*" },
        { R"({"Authorization":"Bearer abc"})", R"({"Authorization":"<redacted>"})" },
        { "token=abc&x=1", "token=<redacted>&x=1" },
        { "42/ws,[\"registerUser\",{\n  \"userId\": \"u1\",\n  \"token\": \"secret\"\n}]", "42/ws,[\"registerUser\",{\n  \"userId\": \"u1\",\n  \"token\": \"<redacted>\"\n}]" },
        { R"({"tokens":"kept","message":"a token: none"})", R"({"tokens":"kept","message":"a token: none"})" },
        { "no secrets here", "no secrets here" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lumivard::redact (juce::String::fromUTF8 (c.input)), juce::String::fromUTF8 (c.expected)) << c.input;
}
