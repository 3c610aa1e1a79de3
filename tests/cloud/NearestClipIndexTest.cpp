/*
 * Holds NearestClipIndex to the result of a plain scan over all clips. pinTo asks the index the
 * way the tests need it, with the pattern's first clip as fallback, and scanAllClips is the slow
 * reference. A table of named cases checks both, then random arrangements compare them with each
 * other, including which of several equally near clips wins.
 */
#include "cloud/NearestClipIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Clips = std::vector<std::tuple<juce::String, int, float>>;
using Place = NearestClipIndex::Place;

/** The place a comment took before the index: every clip of its pattern measured in list order,
    the first strictly nearer one kept, the pattern's first clip when none is nearer than the
    largest float. */
std::optional<Place> scanAllClips (const Clips& clips, const juce::String& pattern, int track, float bar)
{
    std::vector<Place> ofPattern;

    for (const auto& [name, clipTrack, clipBar] : clips)
        if (name == pattern)
            ofPattern.emplace_back (clipTrack, clipBar);

    if (ofPattern.empty())
        return std::nullopt;

    auto target = ofPattern.front();
    // An infinite or NaN distance is not less than this value, so such a clip leaves the target at
    // the pattern's first one.
    auto best = std::numeric_limits<float>::max();

    for (const auto& clip : ofPattern)
    {
        const auto barDifference = clip.second - bar;
        const auto trackDifference = clip.first - track;
        // Computed in double but compared as float, so distances that round to the same float
        // count as equal. From track 4, bar 4.0 the clip (5, 4.5) is about 1.12 away and (0, 4.0)
        // is 4 away.
        const auto distance = (float) std::sqrt ((double) barDifference * barDifference + (double) trackDifference * trackDifference);

        // Strictly less, so the earlier clip in the list wins a tie.
        if (distance < best)
        {
            best = distance;
            target = clip;
        }
    }

    return target;
}

std::optional<Place> pinTo (const NearestClipIndex& index, const juce::String& pattern, int track, float bar)
{
    const auto first = index.first (pattern);

    if (! first)
        return std::nullopt;

    // An unknown pattern has already returned nothing; here the pattern has clips, and its first
    // one stands in when nearest gives none.
    return index.nearest (pattern, track, bar).value_or (*first);
}
} // namespace

TEST (NearestClipIndex, PinsToTheSameClipAsAScanOfEveryClip)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        Clips clips;
        int track;
        float bar;
        // Empty when the pattern has no clip to pin to.
        std::optional<Place> expected;
    };

    const std::vector<Case> cases = {
        { "the nearest on the same track", { { "A", 3, 1.0f }, { "A", 3, 8.0f }, { "A", 3, 5.0f } }, 3, 6.0f, Place { 3, 5.0f } },
        { "a nearer track beats a nearer bar", { { "A", 0, 4.0f }, { "A", 5, 4.5f } }, 4, 4.0f, Place { 5, 4.5f } },
        { "equally near: the first in the list", { { "A", 5, 4.0f }, { "A", 3, 4.0f } }, 4, 4.0f, Place { 5, 4.0f } },
        { "equally near on one track: the first", { { "A", 2, 6.0f }, { "A", 2, 2.0f } }, 2, 4.0f, Place { 2, 6.0f } },
        { "two clips at one place: the first", { { "A", 1, 2.0f }, { "B", 1, 2.0f }, { "A", 1, 2.0f } }, 1, 2.0f, Place { 1, 2.0f } },
        { "only its own pattern", { { "B", 1, 1.0f }, { "A", 9, 90.0f } }, 1, 1.0f, Place { 9, 90.0f } },
        { "a far track still counts", { { "A", 499, 0.0f } }, 0, 0.0f, Place { 499, 0.0f } },
        { "no clip of the pattern", { { "B", 1, 1.0f } }, 1, 1.0f, std::nullopt },
        { "a place without a finite bar takes the first clip", { { "A", 2, 2.0f }, { "A", 1, 1.0f } }, 1, nan, Place { 2, 2.0f } },
        { "an infinite bar takes the first clip", { { "A", 2, 2.0f }, { "A", 1, 1.0f } }, 1, inf, Place { 2, 2.0f } },
        { "a clip without a finite bar is never the nearest", { { "A", 1, nan }, { "A", 7, 7.0f } }, 1, 1.0f, Place { 7, 7.0f } },
        { "only clips without a finite bar: the first", { { "A", 1, inf }, { "A", 2, nan } }, 1, 1.0f, Place { 1, inf } },
        { "a negative track as listed", { { "A", -1, 1.0f }, { "A", 4, 1.0f } }, 0, 1.0f, Place { -1, 1.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const NearestClipIndex index (c.clips);
        const auto pinned = pinTo (index, "A", c.track, c.bar);
        ASSERT_EQ (pinned.has_value(), c.expected.has_value());

        if (! c.expected)
            continue;

        EXPECT_EQ (pinned->first, c.expected->first);

        // NaN does not equal itself, so a plain comparison would fail even on the right bar.
        if (std::isnan (c.expected->second))
        {
            EXPECT_TRUE (std::isnan (pinned->second));
        }
        else
        {
            EXPECT_EQ (pinned->second, c.expected->second);
        }

        // Holds the reference scan to the same table, as the random rounds below trust its
        // answers.
        const auto scanned = scanAllClips (c.clips, "A", c.track, c.bar);
        EXPECT_EQ (scanned->first, pinned->first);
    }

    // Many arrangements of crowded, repeated and far-apart places against the scan of every clip.
    juce::Random random (20261217);

    for (int round = 0; round < 200; ++round)
    {
        Clips clips;
        // Even rounds crowd the clips onto 1 to 8 tracks, odd rounds spread them over up to 500.
        const auto numTracks = 1 + random.nextInt (round % 2 == 0 ? 8 : 500);

        // Makes 0 to 59 clips, so empty lists occur too. Bars are multiples of 0.25 up to 7.75 or
        // of 1.5 up to 46.5, which floats hold exactly; equal places and exact ties are therefore
        // common.
        for (int i = random.nextInt (60); --i >= 0;)
            clips.emplace_back (random.nextBool() ? "A" : "B", random.nextInt (numTracks), (float) random.nextInt (32) * (random.nextBool() ? 0.25f : 1.5f));

        const NearestClipIndex index (clips);

        for (int query = 0; query < 20; ++query)
        {
            // Runs from -1 to numTracks, one track beyond the possible clips on either side.
            const auto track = random.nextInt (numTracks + 2) - 1;
            // Runs from -2.0 to 17.5 in half bars, so some queries lie before the first bar and
            // some between clips.
            const auto bar = (float) random.nextInt (40) * 0.5f - 2.0f;
            const auto expected = scanAllClips (clips, "A", track, bar);
            const auto pinned = pinTo (index, "A", track, bar);
            ASSERT_EQ (pinned.has_value(), expected.has_value());

            if (expected)
            {
                // Compares track and bar together, so a tie broken the other way fails. All bars
                // here are finite, which makes plain equality enough.
                ASSERT_EQ (*pinned, *expected) << "round " << round << ", track " << track << ", bar " << bar;
            }
        }
    }
}
