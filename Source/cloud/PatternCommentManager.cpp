#include "PatternCommentManager.h"

PatternCommentManager::PatternCommentManager() = default;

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
