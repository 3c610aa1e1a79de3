/*
 * Performs a blocking web request and builds the header lines and path segments that go into one.
 * Failure is reported through the response's fields: without a stream, perform() returns early
 * with hasStream false and an empty body. A reply with an error status can still carry a stream,
 * so callers need isSuccess() to tell the two apart.
 */
#include "HttpRequest.h"

namespace lumivard::net
{

HttpResponse HttpRequest::perform() const
{
    juce::URL address (url);

    if (body.isNotEmpty())
        address = address.withPOSTData (body);

    HttpResponse response;
    juce::StringPairArray responseHeaders;

    // The options hold pointers to response.statusCode and responseHeaders, so both must outlive
    // the createInputStream() call that fills them.
    const auto options = juce::URL::InputStreamOptions (body.isNotEmpty() ? juce::URL::ParameterHandling::inPostData
                                                                          : juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders (extraHeaders)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (numRedirects)
                             .withStatusCode (&response.statusCode)
                             .withResponseHeaders (&responseHeaders)
                             .withHttpRequestCmd (method);

    auto stream = address.createInputStream (options);

    if (stream == nullptr)
        return response;

    response.hasStream = true;

    if (readBody)
        response.body = stream->readEntireStreamAsString();

    return response;
}

juce::String bearerHeaders (const juce::String& token, bool withJsonBody)
{
    auto auth = "Authorization: Bearer " + token;
    return withJsonBody ? "Content-Type: application/json\n" + auth : auth;
}

juce::String encodePathSegment (const juce::String& id)
{
    static constexpr int maxIdLength = 128;

    // The limit counts characters before encoding, so the result can be longer. Callers cannot
    // tell a refused id from an empty one, as both give an empty string.
    if (id.length() > maxIdLength)
    {
        juce::Logger::writeToLog ("ERROR: Refusing an id of " + juce::String (id.length()) + " characters in a request path");
        return {};
    }

    static constexpr const char* hexDigits = "0123456789ABCDEF";
    juce::String result;
    const auto utf8 = id.toStdString();

    for (auto c : utf8)
    {
        // Unsigned, because a negative char would index outside hexDigits. For example "a/b.é"
        // becomes "a%2Fb%2E%C3%A9", the last letter being two UTF-8 bytes.
        const auto byte = static_cast<unsigned char> (c);

        if (juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (byte)) && byte < 0x80)
            result << static_cast<char> (byte);
        else if (byte == '_' || byte == '~' || byte == '-')
            result << static_cast<char> (byte);
        else
            result << '%' << hexDigits[byte >> 4] << hexDigits[byte & 0x0f];
    }

    return result;
}

} // namespace lumivard::net
