/*
 * Formats chat timestamps, and sizes and draws one message bubble. The constructor lays the
 * message out once to fix the bubble's height, and paint lays it out again to draw it, so the
 * pixel constants in calculateOptimalHeight and paint depend on each other and must change
 * together. Both passes use needsCharacterWrap and makeText, which choose between breaking lines
 * at spaces and breaking them between characters.
 */
#include "ChatPanel.h"

#include "core/Palette.h"

namespace
{
constexpr const char* monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
constexpr int timeLineHeight = 18;

juce::String formatClock (int month, int day, int hour, int minute)
{
    // Hours 0 and 12 both leave remainder 0 and show as 12: 0:07 gives 12:07 AM, 12:07 gives 12:07
    // PM and 14:07 gives 2:07 PM.
    const auto hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return juce::String (monthNames[month - 1]) + " " + juce::String (day) + ", " + juce::String (hour12) + ":"
           + juce::String (minute).paddedLeft ('0', 2) + (hour < 12 ? " AM" : " PM");
}

// The integer value of the leading digits of a slice; 0 without digits.
int sliceValue (const juce::String& text, int start, int end)
{
    int value = 0;

    for (int i = start; i < end; ++i)
    {
        const auto c = text[i];

        if (c < '0' || c > '9')
            break;

        value = value * 10 + (int) (c - '0');
    }

    return value;
}

// The framework's layout only breaks lines at spaces, so a character wrap breaks the lines here.
juce::String breakByCharacter (const juce::String& text, const juce::Font& font, float width)
{
    juce::String result, line;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '\n')
        {
            result << line << "\n";
            line.clear();
            continue;
        }

        const auto candidate = line + juce::String::charToString (c);

        // A line keeps at least one character even when that character alone is too wide; without
        // the isNotEmpty test such a text would begin with an empty line. With room for three
        // characters, "abcdef" becomes "abc" and "def".
        if (line.isNotEmpty() && font.getStringWidthFloat (candidate) > width)
        {
            result << line << "\n";
            line = juce::String::charToString (c);
        }
        else
        {
            line = candidate;
        }
    }

    return result + line;
}

juce::AttributedString makeText (const juce::String& text, const juce::Font& font, juce::Colour colour, bool byCharacter, float width)
{
    juce::AttributedString attributed;
    attributed.append (byCharacter ? breakByCharacter (text, font, width) : text, font, colour);
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    return attributed;
}
} // namespace

juce::String formatTimestamp (const juce::String& isoTime)
{
    // The last index read below is 18, so 19 characters keep sliceValue inside the string.
    // "2024-03-05T14:07:09" becomes "Mar 5, 2:07 PM".
    if (isoTime.length() >= 19)
    {
        const auto year = sliceValue (isoTime, 0, 4), month = sliceValue (isoTime, 5, 7), day = sliceValue (isoTime, 8, 10);
        const auto hour = sliceValue (isoTime, 11, 13), minute = sliceValue (isoTime, 14, 16), second = sliceValue (isoTime, 17, 19);

        // The month range also protects the monthNames lookup, which formatClock does without a
        // check. A text that fails here falls through to the current time.
        if (year >= 1970 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23
            && minute >= 0 && minute <= 59 && second >= 0 && second <= 59)
            return formatClock (month, day, hour, minute);
    }

    const auto now = juce::Time::getCurrentTime();
    // juce::Time counts months from 0, while formatClock expects 1 to 12.
    return formatClock (now.getMonth() + 1, now.getDayOfMonth(), now.getHours(), now.getMinutes());
}

// A single overlong word switches the whole text to character wrap, so shorter words around it may
// be split too.
bool needsCharacterWrap (const juce::String& text, const juce::Font& font, int width)
{
    if (width <= 0 || text.isEmpty())
        return false;

    juce::StringArray tokens;
    tokens.addTokens (text, " \t\r\n", "");

    // The 4 pixels are a margin: at width 268 a word of 264 pixels already counts as too long.
    // Empty tokens come from neighbouring separators.
    for (const auto& token : tokens)
        if (token.isNotEmpty() && font.getStringWidthFloat (token) >= (float) (width - 4))
            return true;

    return false;
}

ChatPanel::MessageBubble::MessageBubble (const ChatMessage& m, int maxWidthToUse)
    : id (m.id), senderId (m.senderId), senderName (m.senderName), message (m.message), createdAt (m.createdAt),
      isOwn (m.isOwn), isRead (m.isRead), maxWidth (maxWidthToUse)
{
    showTimestamp = true;
    // The height depends on message, isOwn and maxWidth, which the initialiser list has set by
    // now.
    setBounds (10, 0, maxWidth, calculateOptimalHeight());
    setComponentEffect (&shadow);
}

ChatPanel::MessageBubble::~MessageBubble()
{
    // The component keeps only a pointer to the effect, so it is detached before the shadow member
    // is destroyed.
    setComponentEffect (nullptr);
}

int ChatPanel::MessageBubble::calculateOptimalHeight() const
{
    const juce::Font font (14.0f);
    const auto lineHeight = (int) font.getHeight();
    // At maxWidth 400 this measures for 300 - 32 = 268 pixels, a little narrower than the 312 - 28
    // = 284 that paint draws into. Small widths clamp to 0.
    const auto textWidth = juce::jmax (0, juce::jmin (maxWidth, (int) (maxWidth * 0.75)) - 32);
    auto content = lineHeight;

    if (message.isNotEmpty())
    {
        juce::TextLayout layout;
        layout.createLayout (makeText (message, font, juce::Colours::black, needsCharacterWrap (message, font, textWidth), (float) textWidth), (float) textWidth);
        content = lineHeight + (int) layout.getHeight();
    }

    // Makes room for the sender's name, which paint draws only on received messages and which
    // pushes their text down.
    if (! isOwn)
        content += 24;

    // paint takes 46 pixels off an own bubble's height for the text area. With a line height of 14
    // and a text height T, the bubble is T + 48 high and T + 2 remains for the text; 60 is the
    // floor for short or empty messages.
    return juce::jmax (content + 34, 60);
}

void ChatPanel::MessageBubble::drawWrappedText (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour) const
{
    if (text.isEmpty())
        return;

    const juce::Font font (14.0f);
    g.setFont (font);
    g.setColour (colour);
    juce::TextLayout layout;
    layout.createLayout (makeText (text, font, colour, needsCharacterWrap (text, font, area.getWidth()), (float) area.getWidth()), (float) area.getWidth());
    layout.draw (g, area.toFloat());
}

void ChatPanel::MessageBubble::paint (juce::Graphics& g)
{
    const auto w = maxWidth;
    const auto h = getHeight();
    const auto bw = juce::jmin (w, (int) (w * 0.78));
    // The strip below the body is kept for the time, even when showTimestamp is off.
    const auto bodyHeight = juce::jmax (0, h - timeLineHeight);
    const juce::Rectangle<int> timeLine (0, h - timeLineHeight, w, timeLineHeight);

    if (isOwn)
    {
        const juce::Rectangle<float> body ((float) (w - bw), 0.0f, (float) bw, (float) bodyHeight);
        g.setGradientFill (juce::ColourGradient (Palette::chatAccent, 0.0f, 0.0f, Palette::chatAccentDark, (float) bw, 0.0f, false));
        g.fillRoundedRectangle (body, 14.0f);
        drawWrappedText (g, { w - bw + 14, 14, juce::jmax (0, bw - 28), juce::jmax (0, h - 46) }, message, juce::Colours::white);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) bw, (float) bodyHeight, 14.0f);
        const auto nameHeight = juce::jmin (bodyHeight, 18);
        g.setColour (Palette::chatSender);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (senderName, 14, 2, juce::jmax (0, bw - 28), juce::jmax (0, nameHeight - 4), juce::Justification::centredLeft, true);
        // The text starts below the name strip, at 32 when the strip has its full 18 pixels, and
        // ends 32 above the bottom, as in an own bubble.
        drawWrappedText (g, { 14, nameHeight + 14, juce::jmax (0, bw - 28), juce::jmax (0, h - nameHeight - 46) }, message, juce::Colours::black);
    }

    if (showTimestamp)
    {
        g.setColour (Palette::chatTime);
        g.setFont (juce::Font (10.0f));
        g.drawText (createdAt, timeLine, isOwn ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
    }
}
