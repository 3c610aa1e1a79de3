#include "PatternCommentManager.h"
#include "core/Json.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"

namespace
{
constexpr int connectionTimeoutMs = 10000;

juce::String messageOf (const juce::String& body, const juce::String& fallback)
{
    const auto reply = lumivard::json::parse (body, "a comment reply");

    if (auto* object = reply.getDynamicObject())
    {
        if (object->hasProperty ("message"))
            return object->getProperty ("message").toString();

        if (object->hasProperty ("error"))
            return object->getProperty ("error").toString();
    }

    return fallback;
}
} // namespace

PatternCommentManager::PatternCommentManager() = default;
PatternCommentManager::~PatternCommentManager() = default;

juce::String PatternCommentManager::commentsPath() const
{
    const auto encodedProject = lumivard::net::encodePathSegment (getProjectId());

    if (encodedProject.isEmpty())
        return {};

    return BackendAddress::get() + "/project/" + encodedProject + "/pattern-comments";
}

void PatternCommentManager::loadComments (const juce::String& patternName)
{
    if (authToken.isEmpty() || getProjectId().isEmpty() || patternName.isEmpty())
        return;

    const auto base = commentsPath();

    if (base.isEmpty())
        return;

    lumivard::net::HttpRequest request;
    request.url = base + "/" + juce::URL::addEscapeChars (patternName, false);
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    request.connectionTimeoutMs = connectionTimeoutMs;
    const auto response = request.perform();

    if (response.statusCode != 200)
    {
        juce::Logger::writeToLog ("COMMENTS: Loading comments of '" + patternName + "' failed (status " + juce::String (response.statusCode) + ")");
        return;
    }

    const auto reply = lumivard::json::parse (response.body, "a comment reply");

    if (! reply.isArray())
        return;

    std::vector<PatternComment> loaded;

    for (const auto& item : *reply.getArray())
    {
        PatternComment comment;

        if (PatternComment::fromJson (item, comment))
        {
            if (comment.patternName.isEmpty())
                comment.patternName = patternName;

            // A reply names the pattern asked for; anything else would land under another pattern.
            if (comment.patternName == patternName)
                loaded.push_back (comment);
        }
    }

    setCommentsForPattern (patternName, loaded);
}

std::vector<PatternComment> PatternCommentManager::getCommentsForPattern (const juce::String& patternName) const
{
    std::vector<PatternComment> result;

    for (const auto& comment : comments)
        if (comment.patternName == patternName)
            result.push_back (comment);

    return result;
}

void PatternCommentManager::setCommentsForPattern (const juce::String& patternName, const std::vector<PatternComment>& newComments)
{
    comments.erase (std::remove_if (comments.begin(), comments.end(), [&] (const PatternComment& c) { return c.patternName == patternName; }),
                    comments.end());

    for (auto comment : newComments)
    {
        comment.patternName = patternName;
        comments.push_back (comment);
    }
}

void PatternCommentManager::addComment (const juce::String& patternName, const juce::String& text, int track, float startBar)
{
    const auto base = commentsPath();

    if (authToken.isEmpty() || base.isEmpty())
    {
        if (alertSink)
            alertSink (juce::MessageBoxIconType::WarningIcon, "Error", "Open a cloud project to add comments.");

        return;
    }

    auto body = std::make_unique<juce::DynamicObject>();
    body->setProperty ("patternName", patternName);
    body->setProperty ("text", text);
    body->setProperty ("track", track);
    body->setProperty ("startBar", startBar);

    lumivard::net::HttpRequest request;
    request.method = "POST";
    request.url = base;
    request.body = juce::JSON::toString (juce::var (body.release()));
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, true);
    request.connectionTimeoutMs = connectionTimeoutMs;
    const auto response = request.perform();

    if (! response.isSuccess())
    {
        if (alertSink)
            alertSink (juce::MessageBoxIconType::WarningIcon, "Error", messageOf (response.body, "Failed to add the comment."));

        return;
    }

    loadComments (patternName);
}

bool PatternCommentManager::deleteComment (const juce::String& commentId)
{
    const auto base = commentsPath();
    const auto encodedId = lumivard::net::encodePathSegment (commentId);

    if (authToken.isEmpty() || base.isEmpty() || encodedId.isEmpty())
        return false;

    lumivard::net::HttpRequest request;
    request.method = "DELETE";
    request.url = base + "/" + encodedId;
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    request.connectionTimeoutMs = connectionTimeoutMs;
    const auto response = request.perform();

    if (! response.isSuccess())
    {
        if (alertSink)
            alertSink (juce::MessageBoxIconType::WarningIcon, "Error", messageOf (response.body, "Failed to delete the comment."));

        return false;
    }

    comments.erase (std::remove_if (comments.begin(), comments.end(), [&] (const PatternComment& c) { return c.id == commentId; }),
                    comments.end());
    return true;
}

juce::var PatternCommentManager::serializeCommentsToJson() const
{
    juce::Array<juce::var> result;

    for (const auto& c : comments)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", c.id);
        object->setProperty ("patternName", c.patternName);
        object->setProperty ("userId", c.userId);
        object->setProperty ("username", c.username);
        object->setProperty ("text", c.text);
        object->setProperty ("createdAt", c.createdAt.toISO8601 (true));
        object->setProperty ("track", c.track);
        object->setProperty ("startBar", (double) c.startBar);
        result.add (juce::var (object));
    }

    return result;
}

void PatternCommentManager::deserializeCommentsFromJson (const juce::var& json)
{
    comments.clear();

    if (const auto* array = json.getArray())
    {
        for (const auto& element : *array)
        {
            PatternComment comment;
            PatternComment::fromJson (element, comment); // an element that is no object gives a default comment
            comments.push_back (comment);
        }
    }
}

void PatternCommentManager::syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>&)
{
    // Comments keep the placement they were written on until the comment feature moves them.
}
