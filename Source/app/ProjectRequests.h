#pragma once

#include "BackgroundTasks.h"

/** The REST requests of a server project: creating it, fetching its permissions, posting activity
    entries and automatic snapshots; and the sign-out that ends a token. Every id placed in a path is
    percent-encoded; the token is never logged.

    Creation and the permissions read are built here and sent by their owner through the request
    service (their replies are read here); activity and snapshot posts and the sign-out run on the
    given background tasks with copies of what they need and only write log lines.
*/
struct ProjectRequests
{
    static constexpr int requestTimeoutMs = 10000;
    static constexpr int backgroundTimeoutMs = 5000;
    static constexpr int maxRedirects = 5;

    /** The outcome of POST "/project". */
    struct CreateResult
    {
        enum class Outcome
        {
            created,          // 201 with an id
            createdWithoutId, // 201, object without "_id" or "id"
            invalidReply,     // 201, body not a JSON object
            failed            // no connection or another status
        };

        Outcome outcome = Outcome::failed;
        juce::String id, name;
        juce::String message; // the alert text for failures
        juce::String body;
        int status = 0;
        bool mayHaveBeenCreated = false; // the request went out but its answer never came
    };

    /** POST "/project" with {"name": name, "requestId": requestId}: the server makes one project
        for any number of creations with the same request id, so a repeat after a missed answer
        makes no second one. */
    static lumivard::net::HttpRequest makeCreateRequest (const juce::String& baseUrl, const juce::String& token, const juce::String& name,
                                                         const juce::String& requestId = {});

    /** The outcome of that request from its reply and the body parsed by the bounded parser
        (a void value when the body is empty or no JSON). */
    static CreateResult readCreateReply (const lumivard::net::HttpResponse& response, const juce::var& parsedBody, const juce::String& requestedName);

    /** GET the permission list (an empty address when the id is refused). */
    static lumivard::net::HttpRequest makePermissionsRequest (const juce::String& baseUrl, const juce::String& token, const juce::String& projectId);

    /** The permission list from that reply and its body parsed by the bounded parser: the parsed
        body on status 200, a void value otherwise. */
    static juce::var readPermissions (const lumivard::net::HttpResponse& response, const juce::var& parsedBody);

    /** {"actionType", "description" (when not empty), "metadata" (when an object or array)}. */
    static juce::var makeActivityBody (const juce::String& actionType, const juce::String& description, const juce::var& metadata);

    /** An entry kept while no project is open: the body's members and "timestamp" (ms since 1970). */
    static juce::var makePendingActivity (const juce::String& actionType, const juce::String& description,
                                          const juce::var& metadata, juce::int64 timestampMs);

    /** Posts one entry on a worker; logs "Activity logged: ..." on 2xx, a failure line otherwise. */
    static void postActivity (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token,
                              const juce::String& projectId, const juce::String& actionType,
                              const juce::String& description, const juce::var& metadata);

    /** Posts the kept entries one after the other on one worker, without their timestamps. */
    static void postPendingActivities (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token,
                                       const juce::String& projectId, const juce::Array<juce::var>& entries);

    /** POST "/project/<id>/snapshot" on a worker. */
    static void postSnapshot (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token,
                              const juce::String& projectId, const juce::String& description);

    /** POST "/auth/logout" with the token on a worker, so that the server refuses it from then on. */
    static void postSignOut (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token);

    /** "<base>/project/<encoded id><suffix>", or empty when the id is refused. */
    static juce::String projectPath (const juce::String& baseUrl, const juce::String& projectId, const juce::String& suffix);
};
