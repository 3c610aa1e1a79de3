#include "HttpRequest.h"

#include "BackendAddress.h"
#include "NetworkWait.h"
#include "RequestService.h"

namespace lumivard::net
{

void RequestCanceller::cancel()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        cancelled = true;

        for (auto& token : active)
            token->cancelled = true;
    }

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

    if (cancelled)
        return false;

    active.push_back (token);
    return true;
}

void RequestCanceller::detach (const std::shared_ptr<CancelToken>& token)
{
    const std::lock_guard<std::mutex> guard (lock);
    active.erase (std::remove (active.begin(), active.end(), token), active.end());
}

HttpResponse HttpRequest::perform (RequestCanceller* canceller) const
{
    noteNetworkWait (method + " " + describe());
    return RequestService::getInstance().perform (*this, canceller);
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
