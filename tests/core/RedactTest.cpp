/*
 * Runs redact over pairs of input and expected text and compares the whole result, so a test fails
 * when a secret survives and also when the text around it changes. Two of the tests walk a table,
 * one at file scope and one local to its test, and the third passes text in which nothing may be
 * masked. No state is shared besides the constant table.
 */
#include "core/Redact.h"

#include <gtest/gtest.h>

namespace
{
// Both strings are UTF-8 bytes and become a juce::String at the comparison.
struct Case
{
    const char* input;
    const char* expected;
};

// Every secret is masked in each of the forms in which frames, bodies and requests carry it.
const Case cases[] = {
    { R"({"token":"abc.def"})", R"({"token":"<redacted>"})" },
    { "{\n  \"userId\": \"u1\",\n  \"token\": \"eyJ\\\"x\"\n}", "{\n  \"userId\": \"u1\",\n  \"token\": \"<redacted>\"\n}" },
    { R"(42/ws,["subscribeProjectInvitations",{"userId":"u1","token":"t0k"}])", R"(42/ws,["subscribeProjectInvitations",{"userId":"u1","token":"<redacted>"}])" },
    { R"({"authToken":"x","password":"p w","username":"ann"})", R"({"authToken":"<redacted>","password":"<redacted>","username":"ann"})" },
    { R"({"TOKEN": 12345, "a": 1})", R"({"TOKEN": <redacted>, "a": 1})" },
    { "Content-Type: application/json\nAuthorization: Bearer abc.def", "Content-Type: application/json\nAuthorization: <redacted>" },
    { "GET /x?token=abc&page=1 HTTP/1.1", "GET /x?token=<redacted>&page=1 HTTP/1.1" },
    { R"({'password': 'secret'})", R"({'password': '<redacted>'})" },
    { R"({"tokenCount": 3, "mytoken": "kept", "token_type": "bearer"})", R"({"tokenCount": 3, "mytoken": "kept", "token_type": "bearer"})" },
    { R"(the token is fine)", R"(the token is fine)" },
    { R"({"token":"cut short)", R"({"token":"<redacted>")" },
    { "", "" },
};
} // namespace

// Keys match as a whole and in any case: "TOKEN" is masked, while "tokenCount", "mytoken" and
// "token_type" keep their values. An unquoted number is masked without gaining quotes, and a value
// cut off before its closing quote is masked to the end of the text and gets the quote added.
TEST (Redact, MasksTheSecretsOfFramesBodiesAndHeaders)
{
    for (const auto& c : cases)
        EXPECT_EQ (lumivard::redact (juce::String::fromUTF8 (c.input)), juce::String::fromUTF8 (c.expected)) << c.input;
}

TEST (Redact, KeepsTextWithoutSecretsAsItIs)
{
    // The accented letter and the escaped quotes must come back unchanged, so the mask may not
    // re-encode or unescape what it passes through.
    const auto text = juce::String::fromUTF8 (u8"{\"commentText\": \"caf\u00e9 \\\"quoted\\\"\", \"track\": 2}");
    EXPECT_EQ (lumivard::redact (text), text);
}

// Received frames and reply bodies reach the log only through this mask.
TEST (Redact, MasksTheSecretsOfNotificationAndChatFrames)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };

    // In the row with x\"y the escaped quote does not end the value. Stopping there would leave
    // the y of the secret in the log.
    const Case cases[] = {
        { R"({"userId":"u1","token":"abc.def"})", R"({"userId":"u1","token":"<redacted>"})" },
        { R"({"authToken": "x\"y", "n": 2})", R"({"authToken": "<redacted>", "n": 2})" },
        { R"({"Password":"hunter2"})", R"({"Password":"<redacted>"})" },
        { "Authorization: Bearer eyJhbGciOi.x.y\nAccept: */*", "Authorization: <redacted>\nAccept: */*" },
        { R"({"Authorization":"Bearer abc"})", R"({"Authorization":"<redacted>"})" },
        { "token=abc&x=1", "token=<redacted>&x=1" },
        { "42/ws,[\"registerUser\",{\n  \"userId\": \"u1\",\n  \"token\": \"secret\"\n}]", "42/ws,[\"registerUser\",{\n  \"userId\": \"u1\",\n  \"token\": \"<redacted>\"\n}]" },
        { R"({"tokens":"kept","n":1})", R"({"tokens":"kept","n":1})" },
        { "no secrets here", "no secrets here" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lumivard::redact (juce::String::fromUTF8 (c.input)), juce::String::fromUTF8 (c.expected)) << c.input;
}
