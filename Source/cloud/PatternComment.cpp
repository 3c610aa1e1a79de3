#include "PatternComment.h"

namespace
{
juce::var member (const juce::var& json, const char* camel, const char* snake)
{
    if (auto* object = json.getDynamicObject())
    {
        if (object->hasProperty (camel))
            return object->getProperty (camel);

        return object->getProperty (snake);
    }

    return {};
}

juce::Time parseTime (const juce::var& value)
{
    if (value.isString())
        return juce::Time::fromISO8601 (value.toString());

    const auto millis = (double) value;
    return std::isfinite (millis) ? juce::Time ((juce::int64) millis) : juce::Time();
}
} // namespace

bool PatternComment::fromJson (const juce::var& json, PatternComment& comment)
{
    if (json.getDynamicObject() == nullptr)
        return false;

    comment.id = member (json, "id", "id").toString();
    comment.patternName = member (json, "patternName", "pattern_name").toString();
    comment.userId = member (json, "userId", "user_id").toString();
    comment.username = member (json, "username", "username").toString();
    comment.text = member (json, "text", "text").toString();
    comment.createdAt = parseTime (member (json, "createdAt", "created_at"));

    const auto trackValue = member (json, "track", "track");
    const auto barValue = (double) member (json, "startBar", "start_bar");
    comment.track = trackValue.isVoid() ? -1 : juce::jlimit (-1, 100000, (int) trackValue);
    comment.startBar = std::isfinite (barValue) && ! member (json, "startBar", "start_bar").isVoid() ? (float) barValue : -1.0f;
    return true;
}
