/*
 * Ties HTTP replies to the lifetime of the object that asked for them. The request service and the
 * list here share a cancel token for each request; a reply is first handled on a worker thread,
 * then posted to the message thread, where it is dropped if the owner is gone or the token is
 * cancelled. The list has no lock, so it belongs to the message thread.
 */
#include "PendingRequests.h"

#include "Json.h"
#include "RequestService.h"

namespace lumivard::net
{

PendingRequests::~PendingRequests()
{
    cancelAll();
}

void PendingRequests::send (HttpRequest request, OnReply onReply)
{
    start (std::move (request), {}, [reply = std::move (onReply)] (const HttpResponse& response, const juce::var&) {
        if (reply)
            reply (response);
    });
}

void PendingRequests::sendForJson (HttpRequest request, const juce::String& sourceName, OnJsonReply onReply)
{
    // start parses the body only when the source name is not empty, so an empty name is replaced
    // here; send passes an empty one to skip parsing.
    start (std::move (request), sourceName.isNotEmpty() ? sourceName : juce::String ("a reply"), std::move (onReply));
}

void PendingRequests::start (HttpRequest request, juce::String sourceName, OnJsonReply onReply)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto token = std::make_shared<CancelToken>();
    inFlight.push_back (token);

    // Made here, on the message thread; the worker only moves it into the posted call.
    juce::WeakReference<PendingRequests> owner (this);

    RequestService::getInstance().submit (
        std::move (request),
        [owner = std::move (owner), token, sourceName, onReply = std::move (onReply)] (HttpResponse&& response) mutable {
            juce::var json;

            if (sourceName.isNotEmpty() && response.body.isNotEmpty())
                json = json::parse (response.body, sourceName);

            juce::MessageManager::callAsync ([owner = std::move (owner), token = std::move (token), onReply = std::move (onReply),
                                              response = std::move (response), json = std::move (json)] {
                auto* self = owner.get();

                if (self == nullptr || token->cancelled.load())
                    return;

                // Done before the callback, so that isBusy no longer counts this request there;
                // self is not touched afterwards, as the callback may delete the owner.
                self->finished (token);

                if (onReply)
                    onReply (response, json);
            });
        },
        token);
}

void PendingRequests::finished (const std::shared_ptr<CancelToken>& token)
{
    inFlight.erase (std::remove (inFlight.begin(), inFlight.end(), token), inFlight.end());
}

void PendingRequests::cancelAll()
{
    if (inFlight.empty())
        return;

    // The flags are set before the wake-up, so that the woken workers find them.
    for (auto& token : inFlight)
        token->cancelled = true;

    inFlight.clear();
    RequestService::getInstance().wakeWorkers();
}

} // namespace lumivard::net
