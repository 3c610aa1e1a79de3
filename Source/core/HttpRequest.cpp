/*
 * Hands requests to the shared RequestService, lets another thread call them off, and turns their
 * outcomes into text for the user. A RequestCanceller holds the tokens of the requests attached to
 * it; cancel() marks them and then wakes the workers. The free functions at the end build headers
 * and path segments.
 */
#include "HttpRequest.h"

#include "BackendAddress.h"
#include "Json.h"
#include "NetworkWait.h"
#include "RequestService.h"

namespace lumivard::net
{
namespace
{
    constexpr int maxServerMessageChars = 300;
}

void RequestCanceller::cancel()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Stays set for good: a canceller cannot be used again after cancel().
        cancelled = true;

        for (auto& token : active)
            token->cancelled = true;
    }

    // Outside the lock, so that a woken worker can call isCancelled() or detach() without waiting
    // for this thread.
    RequestService::getInstance().wakeWorkers();
}

bool RequestCanceller::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

bool RequestCanceller::attach (const std::shared_ptr<CancelToken>& token)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Checked under the same lock as the push: a racing cancel() either finds the token in the
    // list or is seen here, so no request slips through.
    if (cancelled)
        return false;

    active.push_back (token);
    return true;
}

void RequestCanceller::detach (const std::shared_ptr<CancelToken>& token)
{
    const std::lock_guard<std::mutex> guard (lock);
    // A token that is not in the list is no error; nothing is removed.
    active.erase (std::remove (active.begin(), active.end(), token), active.end());
}

HttpResponse HttpRequest::perform (RequestCanceller* canceller) const
{
    noteNetworkWait (method + " " + describe());
    return RequestService::getInstance().perform (*this, canceller);
}

juce::String describeFailure (const HttpResponse& response)
{
    // The kind of failure comes before the status. A response nobody filled in reads as
    // noConnection, its default.
    switch (response.failure)
    {
        case RequestFailure::noConnection:
            return "Could not connect to the server.";
        case RequestFailure::noReply:
            return "The server did not answer in time.";
        case RequestFailure::connectionLost:
            return "The connection to the server was lost before its answer arrived.";
        case RequestFailure::replyTooLarge:
            return "The server's answer was too large.";
        case RequestFailure::cancelled:
            return "The request was called off.";
        case RequestFailure::none:
            break;
    }

    if (response.isSuccess())
        return {};

    // The server's own words, when it gave some.
    if (response.body.isNotEmpty())
    {
        const auto reply = json::parse (response.body, "an error reply");

        // "message" wins over "error". A member that is blank or an object is passed over, and
        // with neither usable the status is named instead.
        if (reply.getDynamicObject() != nullptr)
            for (const auto* member : { "message", "error" })
                if (const auto text = reply.getProperty (member, {}).toString().trim(); text.isNotEmpty() && ! reply.getProperty (member, {}).isObject())
                    return text.substring (0, maxServerMessageChars);
    }

    return "The server answered with status " + juce::String (response.statusCode) + ".";
}

juce::String HttpRequest::describe() const
{
    return BackendAddress::withoutCredentials (url.upToFirstOccurrenceOf ("?", false, false));
}

juce::String bearerHeaders (const juce::String& token, bool withJsonBody)
{
    auto auth = "Authorization: Bearer " + token;
    return withJsonBody ? "Content-Type: application/json\n" + auth : auth;
}

juce::String encodePathSegment (const juce::String& id)
{
    // Counted in characters before escaping; one character can become up to twelve, four UTF-8
    // bytes of three each.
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
