#include "PatternCommentManager.h"

#include "app/HttpRequest.h"
#include "app/ServerConfig.h"

namespace
{
constexpr int connectionTimeoutMs = 10000;

juce::String messageOf (const juce::String& body, const juce::String& fallback)
{
    const auto reply = juce::JSON::parse (body);

    if (auto* object = reply.getDynamicObject())
    {
        if (object->hasProperty ("message"))
            return object->getProperty ("message").toString();

        if (object->hasProperty ("error"))
            return object->getProperty ("error").toString();
    }

    return fallback;
}

juce::String patternNameOf (const juce::var& comment)
{
    PatternComment parsed;
    return PatternComment::fromJson (comment, parsed) ? parsed.patternName : juce::String();
}
} // namespace

PatternCommentManager::PatternCommentManager() = default;
PatternCommentManager::~PatternCommentManager() = default;

juce::var PatternCommentManager::serializeCommentsToJson() const
{
    return juce::var (comments);
}

void PatternCommentManager::deserializeCommentsFromJson (const juce::var& json)
{
    comments.clear();

    if (const auto* array = json.getArray())
        for (const auto& element : *array)
            comments.add (element.getDynamicObject() != nullptr ? element : juce::var (new juce::DynamicObject()));
}

void PatternCommentManager::syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>&)
{
    // Comments are kept exactly as read until the comment feature, which moves them, is present.
}

juce::String PatternCommentManager::commentsPath() const
{
    const auto encodedProject = lumivard::net::encodePathSegment (getProjectId());

    if (encodedProject.isEmpty())
        return {};

    return ServerConfig::getInstance().getServerUrl() + "/project/" + encodedProject + "/pattern-comments";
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

    const auto reply = juce::JSON::parse (response.body);

    if (! reply.isArray())
        return;

    juce::Array<juce::var> loaded;

    for (const auto& item : *reply.getArray())
    {
        if (item.getDynamicObject() == nullptr)
            continue;

        // A reply names the pattern asked for; anything else would land under another pattern.
        const auto name = patternNameOf (item);

        if (name.isEmpty() || name == patternName)
            loaded.add (item);
    }

    setCommentsForPattern (patternName, loaded);
}

std::vector<PatternComment> PatternCommentManager::getCommentsForPattern (const juce::String& patternName) const
{
    std::vector<PatternComment> result;

    for (const auto& stored : comments)
    {
        PatternComment comment;

        if (PatternComment::fromJson (stored, comment) && comment.patternName == patternName)
            result.push_back (comment);
    }

    return result;
}

void PatternCommentManager::setCommentsForPattern (const juce::String& patternName, const juce::Array<juce::var>& patternComments)
{
    comments.removeIf ([&] (const juce::var& c) { return patternNameOf (c) == patternName; });

    for (const auto& comment : patternComments)
    {
        if (comment.getDynamicObject() == nullptr)
            continue;

        auto copy = comment.clone();

        if (patternNameOf (copy).isEmpty())
            copy.getDynamicObject()->setProperty ("patternName", patternName);

        comments.add (copy);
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

    comments.removeIf ([&] (const juce::var& c) { return c.getProperty ("id", {}).toString() == commentId; });
    return true;
}
