/*
 * Converts a comment to and from JSON. Reading limits the numbers to ranges that fit their fields,
 * and a negative track or start bar stands for "not pinned"; writing leaves such a member out, so
 * reading the result into a new comment gives -1 again.
 */
#include "PatternComment.h"

namespace
{
// Tracks beyond the playlist's few hundred cannot be real; a hostile number must not overflow.
constexpr double maxTrack = 1.0e6;
constexpr double maxStartBar = 1.0e7;

juce::String textOf (const juce::DynamicObject& object, const char* key)
{
    return object.getProperty (key).toString();
}
} // namespace

void PatternComment::fromJson (const juce::var& json)
{
    const auto* object = json.getDynamicObject();

    if (object == nullptr)
        return;

    id = textOf (*object, "id");
    projectId = textOf (*object, "projectId");
    patternName = textOf (*object, "patternName");
    userId = textOf (*object, "userId");
    username = textOf (*object, "username");
    commentText = textOf (*object, "commentText");

    if (object->hasProperty ("track"))
    {
        // Read as a double and limited before the cast, since casting a double outside the int
        // range is undefined. 5e9 becomes 1000000 and -7 becomes -1. NaN would pass through
        // jlimit, so a value that is not finite leaves the field as it was.
        const auto value = (double) object->getProperty ("track");

        if (std::isfinite (value))
            track = (int) juce::jlimit (-1.0, maxTrack, value);
    }

    if (object->hasProperty ("startBar"))
    {
        const auto value = (double) object->getProperty ("startBar");

        if (std::isfinite (value))
            startBar = (float) juce::jlimit (-1.0, maxStartBar, value);
    }

    // Both spellings of the member are accepted, "createdAt" first. With neither, the time is left
    // unchanged.
    auto time = textOf (*object, "createdAt");

    if (time.isEmpty())
        time = textOf (*object, "created_at");

    if (time.isNotEmpty())
        createdAt = juce::Time::fromISO8601 (time);
}

juce::var PatternComment::toJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", id);
    object->setProperty ("projectId", projectId);
    object->setProperty ("patternName", patternName);
    object->setProperty ("userId", userId);
    object->setProperty ("username", username);
    object->setProperty ("commentText", commentText);
    object->setProperty ("createdAt", createdAt.toISO8601 (true));

    if (track >= 0)
        object->setProperty ("track", track);

    if (startBar >= 0.0f)
        object->setProperty ("startBar", (double) startBar);

    return juce::var (object.release());
}
