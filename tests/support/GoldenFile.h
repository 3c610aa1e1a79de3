#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace lumivard::test
{
/** The folder of the checked-in test data (tests/data). */
inline juce::File testDataFolder()
{
    return juce::File (LUMIVARD_TEST_DATA_DIR);
}

/** Compares text with a checked-in golden file under tests/data. With LUMIVARD_UPDATE_GOLDEN=1 in
    the environment the file is rewritten instead (review the diff before committing it). */
inline ::testing::AssertionResult matchesGoldenFile (const juce::String& text, const juce::String& relativePath)
{
    const auto file = testDataFolder().getChildFile (relativePath);

    if (juce::SystemStats::getEnvironmentVariable ("LUMIVARD_UPDATE_GOLDEN", {}) == "1")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, nullptr);
        return ::testing::AssertionSuccess();
    }

    if (! file.existsAsFile())
        return ::testing::AssertionFailure() << "missing golden file " << file.getFullPathName();

    const auto expected = file.loadFileAsString();

    if (expected == text)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "text differs from " << relativePath << "\nexpected: " << expected << "\nactual:   " << text;
}
} // namespace lumivard::test
