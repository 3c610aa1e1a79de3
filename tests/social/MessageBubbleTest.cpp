/*
 * Checks how chat messages are shown: the text of their timestamps, the height and wrapping of
 * bubbles, and the colours and side they are painted on. Bubbles are built directly from made-up
 * messages, with no chat panel or server. The paint test draws them into images, samples a few
 * pixels and saves the results as PNG files in the artefacts folder.
 */
#include "social/ChatPanel.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Empty text doesn't parse as a timestamp, so formatTimestamp falls back to the current time in
// its usual format.
juce::String nowText()
{
    return formatTimestamp ({});
}

ChatPanel::ChatMessage messageOf (const juce::String& text, bool own)
{
    ChatPanel::ChatMessage m;
    m.id = "m1";
    m.senderId = own ? "me" : "you";
    m.senderName = own ? "me" : "Bob";
    m.message = text;
    m.createdAt = "Mar 5, 2:07 PM";
    m.isOwn = own;
    return m;
}

void save (const juce::Image& image, const juce::String& name)
{
    auto file = lumivard::test::artefactsFolder().getChildFile (name);
    // A JUCE FileOutputStream appends to an existing file, so an image left by an earlier run has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (FormatTimestamp, ShowsTheClockTimeAsWritten)
{
    // Hour 0 becomes 12 AM and hour 12 stays 12 PM. The +02:00 offset is ignored, and February 30
    // passes because the day isn't checked against the month.
    const std::pair<const char*, const char*> cases[] = {
        { "2024-03-05T14:07:09.000Z", "Mar 5, 2:07 PM" },
        { "2024-12-31T00:05:00Z", "Dec 31, 12:05 AM" },
        { "2024-07-04T12:00:00Z", "Jul 4, 12:00 PM" },
        { "2024-02-30T23:59:59+02:00", "Feb 30, 11:59 PM" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (formatTimestamp (input), expected) << input;
}

TEST (FormatTimestamp, TextsThatDoNotFitGiveTheCurrentTime)
{
    for (auto* input : { "", "2024-03-05", "1969-03-05T14:07:09Z", "2024-13-05T14:07:09Z", "2024-03-05T24:00:00Z", "garbage garbage garbage" })
    {
        // The minute can turn during the call, so the time is taken on both sides and either one
        // is accepted.
        const auto before = nowText();
        const auto result = formatTimestamp (input);
        const auto after = nowText();
        EXPECT_TRUE (result == before || result == after) << input << " -> " << result;
    }
}

TEST (MessageBubble, HeightsFollowTheTextAndTheSenderLine)
{
    const auto lineHeight = (int) juce::Font (14.0f).getHeight();
    // Empty text still takes one line. Another user's bubble adds 24 pixels for the sender line,
    // and 60 is the minimum: with a line height of 14, an own bubble's 48 is raised to 60, while
    // the other's is 72.
    EXPECT_EQ (ChatPanel::MessageBubble (messageOf ({}, true), 300).calculateOptimalHeight(), juce::jmax (lineHeight + 34, 60));
    EXPECT_EQ (ChatPanel::MessageBubble (messageOf ({}, false), 300).calculateOptimalHeight(), juce::jmax (lineHeight + 58, 60));

    const ChatPanel::MessageBubble shortOne (messageOf ("hi", false), 300);
    const ChatPanel::MessageBubble longOne (messageOf (juce::String::repeatedString ("many words here ", 30), false), 300);
    EXPECT_GT (longOne.calculateOptimalHeight(), shortOne.calculateOptimalHeight());
}

TEST (MessageBubble, ALongWordWrapsByCharacterAndWordsByWord)
{
    const juce::Font font (14.0f);
    EXPECT_TRUE (needsCharacterWrap (juce::String::repeatedString ("x", 200), font, 200));
    EXPECT_FALSE (needsCharacterWrap ("normal words that wrap", font, 200));
    // A width of zero and an empty text must both give false, whatever the font.
    EXPECT_FALSE (needsCharacterWrap ("anything", font, 0));
    EXPECT_FALSE (needsCharacterWrap ({}, font, 200));

    // Regression: the framework's layout breaks only at spaces, so a long word stayed on one
    // clipped line and its bubble kept the height of one line.
    const ChatPanel::MessageBubble oneLine (messageOf ("x", true), 300);
    const ChatPanel::MessageBubble longWord (messageOf (juce::String::repeatedString ("x", 200), true), 300);
    // The margin of two font heights means that one extra line isn't enough to pass.
    EXPECT_GT (longWord.calculateOptimalHeight(), oneLine.calculateOptimalHeight() + 2 * (int) font.getHeight());
}

TEST (MessageBubble, OwnBubblesArePinkOnTheRightOthersWhiteOnTheLeft)
{
    constexpr int width = 320;
    ChatPanel::MessageBubble own (messageOf (juce::String::fromUTF8 ("Grüße \"quoted\" — ok"), true), width);
    ChatPanel::MessageBubble other (messageOf (juce::String::repeatedString ("verylongwordwithoutspaces", 6), false), width);

    for (auto* bubble : { &own, &other })
    {
        // The height is read straight after construction, so the constructor must already have
        // sized the bubble to its text.
        juce::Image image (juce::Image::ARGB, width, bubble->getHeight(), true);
        {
            // The inner scope ends the Graphics object before any pixel is read, so all drawing
            // has reached the image.
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xffedf2f7));
            bubble->paint (g);
        }

        // 320 * 0.78 is cut to 249, so the own bubble starts at x = 71: x = 5 is background and x
        // = 91 is inside the body. The other bubble, on the left, ends well before x = 315.
        const auto bw = (int) (width * 0.78);
        const auto y = 8;

        if (bubble == &own)
        {
            EXPECT_EQ (image.getPixelAt (5, y), juce::Colour (0xffedf2f7));  // left is empty
            EXPECT_GT (image.getPixelAt (width - bw + 20, y).getRed(), 150); // pink body
            EXPECT_LT (image.getPixelAt (width - bw + 20, y).getGreen(), 120);
            save (image, "social-bubble-own.png");
        }
        else
        {
            EXPECT_EQ (image.getPixelAt (20, bubble->getHeight() - 25), juce::Colours::white); // white body
            EXPECT_EQ (image.getPixelAt (width - 5, y), juce::Colour (0xffedf2f7));            // right is empty
            save (image, "social-bubble-other.png");
        }
    }
}
