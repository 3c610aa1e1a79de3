/*
 * Builds the HTTP requests of a server project and turns replies into results or log lines,
 * keeping no state between calls. Creation and permissions come in pairs: one function makes the
 * request, the caller sends it, and another reads the response together with its parsed body. The
 * posting functions build their request on the calling thread and launch a task that performs it;
 * the caller learns nothing of the outcome, which goes to the log. Paths with a project id all
 * come from projectPath, whose empty result means that there is nothing to send.
 */
#include "ProjectRequests.h"
#include "core/Json.h"

using lumivard::net::HttpRequest;
using lumivard::net::HttpResponse;

namespace
{
// Gives " (status 503)" for a 503 reply, and nothing when there was neither a stream nor a status,
// so a log line does not show a meaningless zero for a request that got no answer.
juce::String statusSuffix (const HttpResponse& response)
{
    return response.hasStream || response.statusCode != 0 ? " (status " + juce::String (response.statusCode) + ")" : juce::String();
}

// Shared by the activity, snapshot and sign-out posts. The body becomes text here, so the returned
// request holds no var and can be copied into a task.
HttpRequest makeActivityRequest (const juce::String& url, const juce::String& token, const juce::var& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = lumivard::json::toText (body);
    request.extraHeaders = lumivard::net::bearerHeaders (token, true);
    request.connectionTimeoutMs = ProjectRequests::backgroundTimeoutMs;
    request.numRedirects = ProjectRequests::maxRedirects;
    return request;
}
} // namespace

juce::String ProjectRequests::projectPath (const juce::String& baseUrl, const juce::String& projectId, const juce::String& suffix)
{
    const auto segment = lumivard::net::encodePathSegment (projectId);

    // Without this check an empty segment would give "/project//activity", an address that names
    // no project. Callers test the result for emptiness instead of checking the id themselves.
    if (segment.isEmpty())
        return {};

    return baseUrl + "/project/" + segment + suffix;
}

HttpRequest ProjectRequests::makeCreateRequest (const juce::String& baseUrl, const juce::String& token, const juce::String& name,
                                                const juce::String& requestId)
{
    // The raw pointer is owned only once the var below wraps it; the object is reference counted
    // and goes when that var does.
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);

    // With an empty id the body is the name alone, and the server then has nothing by which to
    // recognise a repeated creation.
    if (requestId.isNotEmpty())
        object->setProperty ("requestId", requestId);

    HttpRequest request;
    request.method = "POST";
    request.url = baseUrl + "/project";
    request.body = lumivard::json::toText (juce::var (object));
    request.extraHeaders = lumivard::net::bearerHeaders (token, true);
    request.connectionTimeoutMs = requestTimeoutMs;
    request.numRedirects = maxRedirects;
    return request;
}

ProjectRequests::CreateResult ProjectRequests::readCreateReply (const HttpResponse& response, const juce::var& parsed, const juce::String& name)
{
    CreateResult result;
    result.status = response.statusCode;
    result.body = response.body;

    // Only 201 counts as created. Any other status, 200 included, falls through to the failure
    // part below.
    if (response.hasStream && response.statusCode == 201)
    {
        if (parsed.getDynamicObject() == nullptr)
        {
            result.outcome = CreateResult::Outcome::invalidReply;
            result.message = "Invalid response from server.";
            return result;
        }

        // "_id" wins over "id". A missing member reads as a void var, whose text is empty, so the
        // emptiness tests cover both an absent and a blank value.
        result.id = parsed["_id"].toString();

        if (result.id.isEmpty())
            result.id = parsed["id"].toString();

        result.name = parsed["name"].toString();

        // A reply without a name still yields a usable one, the name that was asked for.
        if (result.name.isEmpty())
            result.name = name;

        // Kept apart from a failure because the project exists on the server by now; the name is
        // filled in but the id stays empty, so the caller cannot open it from this result.
        if (result.id.isEmpty())
        {
            result.outcome = CreateResult::Outcome::createdWithoutId;
            result.message = "Project created but failed to get project ID from server response.";
        }
        else
        {
            result.outcome = CreateResult::Outcome::created;
        }

        return result;
    }

    result.outcome = CreateResult::Outcome::failed;

    if (response.hasStream)
    {
        // The server's own words come first: a 409 with {"message": "Name taken"} shows "Name
        // taken", while a reply that is no object, or has no message, shows its raw body.
        const auto serverMessage = parsed.getDynamicObject() != nullptr ? parsed["message"].toString() : juce::String();
        result.message = serverMessage.isNotEmpty() ? serverMessage : response.body;
    }
    else
    {
        using lumivard::net::RequestFailure;
        // Only these two failures leave it open whether the server acted on the request. An answer
        // with an error status leaves the flag false.
        result.mayHaveBeenCreated = response.failure == RequestFailure::noReply || response.failure == RequestFailure::connectionLost;
        result.message = "Failed to create project: " + lumivard::net::describeFailure (response);

        if (result.mayHaveBeenCreated)
            result.message << " It may have been created all the same: trying again opens it rather than making a second one.";
    }

    // Reached by a reply with an error status and an empty body; the branch without a stream has
    // always set some text.
    if (result.message.isEmpty())
        result.message = "Failed to create project.";

    return result;
}

HttpRequest ProjectRequests::makePermissionsRequest (const juce::String& baseUrl, const juce::String& token, const juce::String& projectId)
{
    HttpRequest request;
    // The address may be empty here, and the request is returned all the same, so the caller has
    // to check it before sending.
    request.url = projectPath (baseUrl, projectId, "/permissions");
    request.extraHeaders = lumivard::net::bearerHeaders (token, false);
    request.connectionTimeoutMs = requestTimeoutMs;
    request.numRedirects = maxRedirects;
    return request;
}

juce::var ProjectRequests::readPermissions (const lumivard::net::HttpResponse& response, const juce::var& parsedBody)
{
    if (! response.hasStream || response.statusCode != 200)
        return {};

    // A 200 whose body did not parse becomes an empty list, which keeps "no permissions listed"
    // distinct from the void that means the read failed.
    return parsedBody.isVoid() ? juce::var (juce::Array<juce::var>()) : parsedBody;
}

juce::var ProjectRequests::makeActivityBody (const juce::String& actionType, const juce::String& description, const juce::var& metadata)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("actionType", actionType);

    if (description.isNotEmpty())
        object->setProperty ("description", description);

    // Text, numbers and void are dropped. An object or array is shared with the caller's var, not
    // cloned, so changing it later also changes an entry that is still being kept.
    if (metadata.getDynamicObject() != nullptr || metadata.isArray())
        object->setProperty ("metadata", metadata);

    return juce::var (object);
}

juce::var ProjectRequests::makePendingActivity (const juce::String& actionType, const juce::String& description,
                                                const juce::var& metadata, juce::int64 timestampMs)
{
    auto entry = makeActivityBody (actionType, description, metadata);
    // makeActivityBody returns an object in every case, so the pointer needs no test. The time
    // must stay 64-bit: a value such as 1,700,000,000,000 ms is far beyond the 32-bit limit of
    // 2,147,483,647.
    entry.getDynamicObject()->setProperty ("timestamp", timestampMs);
    return entry;
}

void ProjectRequests::postActivity (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token,
                                    const juce::String& projectId, const juce::String& actionType,
                                    const juce::String& description, const juce::var& metadata)
{
    const auto url = projectPath (baseUrl, projectId, "/activity");

    if (url.isEmpty())
    {
        juce::Logger::writeToLog ("Failed to log activity: " + actionType);
        return;
    }

    // The body is written here, on the calling thread: a var is not safe to share with a worker.
    const auto request = makeActivityRequest (url, token, makeActivityBody (actionType, description, metadata));

    // Everything is captured by value, since the caller's references may be gone when the worker
    // runs.
    tasks.launch ([request, actionType, description] (lumivard::net::RequestCanceller& canceller) {
        const auto response = request.perform (&canceller);

        if (response.isSuccess())
            juce::Logger::writeToLog ("Activity logged: " + actionType + " - " + description);
        else
            juce::Logger::writeToLog ("Failed to log activity: " + actionType + statusSuffix (response));
    });
}

void ProjectRequests::postPendingActivities (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token,
                                             const juce::String& projectId, const juce::Array<juce::var>& entries)
{
    // One prepared request with the two texts that its log line needs.
    struct Post
    {
        HttpRequest request;
        juce::String actionType, description;
    };

    // An empty address does not end the function here: the entries are still prepared, and the
    // task logs each as failed without sending it.
    const auto url = projectPath (baseUrl, projectId, "/activity");
    std::vector<Post> posts;

    for (const auto& entry : entries)
    {
        // An entry that is no object has no members to post and is skipped without a log line.
        if (entry.getDynamicObject() == nullptr)
            continue;

        const auto actionType = entry["actionType"].toString();
        const auto description = entry["description"].toString();
        // The body is rebuilt from three members rather than sent as kept, which is what leaves
        // the timestamp out.
        posts.push_back ({ makeActivityRequest (url, token, makeActivityBody (actionType, description, entry["metadata"])),
                           actionType,
                           description });
    }

    // A single task for the whole list keeps the order: each request ends before the next begins,
    // and one that fails does not stop those after it.
    tasks.launch ([posts = std::move (posts), valid = url.isNotEmpty()] (lumivard::net::RequestCanceller& canceller) {
        for (const auto& post : posts)
        {
            const auto response = valid ? post.request.perform (&canceller) : HttpResponse {};

            if (response.isSuccess())
                juce::Logger::writeToLog ("Synced pending activity: " + post.actionType + " - " + post.description);
            else
                juce::Logger::writeToLog ("Failed to sync pending activity: " + post.actionType + statusSuffix (response));
        }

        juce::Logger::writeToLog ("All pending activities synced");
    });
}

void ProjectRequests::postSnapshot (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token,
                                    const juce::String& projectId, const juce::String& description)
{
    const auto url = projectPath (baseUrl, projectId, "/snapshot");

    if (url.isEmpty())
    {
        juce::Logger::writeToLog ("Failed to create auto-snapshot (non-critical)");
        return;
    }

    auto* object = new juce::DynamicObject();
    // An empty description is replaced, so the member is present in every snapshot body, unlike in
    // an activity body.
    object->setProperty ("description", description.isNotEmpty() ? description : juce::String ("Auto-snapshot"));
    const auto request = makeActivityRequest (url, token, juce::var (object));

    tasks.launch ([request] (lumivard::net::RequestCanceller& canceller) {
        const auto response = request.perform (&canceller);

        if (response.isSuccess())
            juce::Logger::writeToLog ("Auto-snapshot created successfully");
        else
            juce::Logger::writeToLog ("Failed to create auto-snapshot (non-critical)" + statusSuffix (response));
    });
}

void ProjectRequests::postSignOut (BackgroundTasks& tasks, const juce::String& baseUrl, const juce::String& token)
{
    // The path holds no id, so there is no address to check. The token goes into the request
    // before the task starts, and the caller can forget its own copy as soon as this returns.
    const auto request = makeActivityRequest (baseUrl + "/auth/logout", token, juce::var (new juce::DynamicObject()));

    tasks.launch ([request] (lumivard::net::RequestCanceller& canceller) {
        const auto response = request.perform (&canceller);

        if (response.isSuccess())
            juce::Logger::writeToLog ("Signed out on the server");
        else
            juce::Logger::writeToLog ("Sign-out on the server failed" + statusSuffix (response));
    });
}
