#include "HttpRequest.h"

namespace lumivard::net
{

void RequestCanceller::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    for (auto* stream : active)
        stream->cancel();
}

bool RequestCanceller::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

bool RequestCanceller::attach (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (cancelled)
        return false;

    active.push_back (&stream);
    return true;
}

void RequestCanceller::detach (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> guard (lock);
    active.erase (std::remove (active.begin(), active.end(), &stream), active.end());
}

HttpResponse HttpRequest::perform (RequestCanceller* canceller) const
{
    juce::URL address (url);

    if (body.isNotEmpty())
        address = address.withPOSTData (body);

    // The same set-up as juce::URL::createInputStream, with a stream that another thread can cancel.
    juce::WebInputStream stream (address, body.isNotEmpty());

    if (extraHeaders.isNotEmpty())
        stream.withExtraHeaders (extraHeaders);

    if (connectionTimeoutMs != 0)
        stream.withConnectionTimeout (connectionTimeoutMs);

    stream.withCustomRequestCommand (method);
    stream.withNumRedirectsToFollow (numRedirects);

    if (canceller != nullptr && ! canceller->attach (stream))
        return {};

    struct Detach
    {
        RequestCanceller* canceller;
        juce::WebInputStream& stream;
        ~Detach()
        {
            if (canceller != nullptr)
                canceller->detach (stream);
        }
    } detachOnExit { canceller, stream };

    HttpResponse response;
    const auto connected = stream.connect (nullptr);
    response.statusCode = stream.getStatusCode();

    if (! connected || stream.isError() || (canceller != nullptr && canceller->isCancelled()))
        return response;

    response.hasStream = true;

    if (readBody)
        response.body = stream.readEntireStreamAsString();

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
