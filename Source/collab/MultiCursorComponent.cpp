#include "MultiCursorComponent.h"

MultiCursorComponent::MultiCursorComponent()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    startTimer (cleanupIntervalMs);
}

MultiCursorComponent::~MultiCursorComponent()
{
    stopTimer();
}

void MultiCursorComponent::setEnabled (bool shouldBeEnabled)
{
    if (enabled == shouldBeEnabled)
        return;

    enabled = shouldBeEnabled;
    repaint();
}

void MultiCursorComponent::updateCursor (const juce::String& userId, const juce::String& username, juce::Point<float> position)
{
    const auto now = juce::Time::currentTimeMillis();

    for (auto& c : cursors)
    {
        if (c.userId == userId)
        {
            c.username = username;
            c.position = position;
            c.lastUpdate = now;
            repaint();
            return;
        }
    }

    cursors.push_back ({ userId, username, position, now });
    repaint();
}

void MultiCursorComponent::removeCursor (const juce::String& userId)
{
    cursors.erase (std::remove_if (cursors.begin(), cursors.end(), [&] (const Cursor& c) { return c.userId == userId; }), cursors.end());
    repaint();
}

void MultiCursorComponent::timerCallback()
{
    const auto now = juce::Time::currentTimeMillis();
    const auto before = cursors.size();
    cursors.erase (std::remove_if (cursors.begin(), cursors.end(), [now] (const Cursor& c) { return now - c.lastUpdate > staleAfterMs; }), cursors.end());

    if (cursors.size() != before)
        repaint();
}

void MultiCursorComponent::paint (juce::Graphics& g)
{
    if (! enabled)
        return;

    for (const auto& c : cursors)
    {
        const auto colour = juce::Colour::fromHSV ((float) (c.userId.hashCode() & 0xff) / 255.0f, 0.7f, 0.95f, 1.0f);
        juce::Path arrow;
        arrow.addTriangle (c.position, c.position.translated (0.0f, 14.0f), c.position.translated (10.0f, 10.0f));
        g.setColour (colour);
        g.fillPath (arrow);
        g.setFont (11.0f);
        g.drawText (c.username, juce::Rectangle<float> (c.position.x + 12.0f, c.position.y + 8.0f, 120.0f, 14.0f), juce::Justification::centredLeft, true);
    }
}
