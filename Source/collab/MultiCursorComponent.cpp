/*
 * Draws collaborators' cursors as fading dots and forgets those that get no more updates. Updates
 * land in the cursors map, keyed by user id and stamped by clock; paint works out the opacity from
 * that stamp, so no fade state is stored. A timer drops entries older than staleAfterMs and
 * repaints once a second, which moves the fade on while no updates arrive. Because paint hides by
 * age on its own, an expired cursor may stay in the map, undrawn, until the next tick.
 */
#include "MultiCursorComponent.h"

namespace
{
constexpr double fullyVisibleSeconds = 3.5;
constexpr double fadeSeconds = 1.5;
constexpr double hiddenAfterSeconds = 5.0;
constexpr float dotDiameter = 20.0f;
constexpr float outlineThickness = 2.0f;

const juce::uint32 palette[] = { 0xFF4ECDC4, 0xFF45B7D1, 0xFFF7B731, 0xFFEB3B5A, 0xFFA55EEA, 0xFF26DE81, 0xFFFD79A8, 0xFFFECA57 };
} // namespace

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

// Turning the overlay off keeps the map: the timer goes on removing old entries, and cursors still
// fresh when it is turned on again reappear.
void MultiCursorComponent::setEnabled (bool shouldBeEnabled)
{
    if (cursorsEnabled == shouldBeEnabled)
        return;

    cursorsEnabled = shouldBeEnabled;
    repaint();
}

juce::Colour MultiCursorComponent::generateColorForUserId (const juce::String& userId)
{
    juce::uint32 h = 0; // wraps as the signed hash of the wire would

    for (auto p = userId.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 31u + (juce::uint32) *p;

    const auto signedHash = (juce::int32) h;
    // The smallest int32 has no positive counterpart for std::abs, so it takes index 0. Otherwise
    // the low three bits pick one of the eight colours: "ab" gives 97 * 31 + 98 = 3105, and 3105 &
    // 7 is 1.
    const auto index = signedHash == std::numeric_limits<juce::int32>::min() ? 0 : (std::abs (signedHash) & 7);
    return juce::Colour (palette[index]);
}

juce::Colour MultiCursorComponent::getColorForUser (const juce::String& userId) const
{
    const auto found = cursors.find (userId);
    return found != cursors.end() ? found->second.colour : generateColorForUserId (userId);
}

const MultiCursorComponent::RemoteCursor* MultiCursorComponent::getCursor (const juce::String& userId) const
{
    const auto found = cursors.find (userId);
    return found != cursors.end() ? &found->second : nullptr;
}

float MultiCursorComponent::alphaForAge (double age)
{
    if (age <= fullyVisibleSeconds)
        return 1.0f;

    // At 4.25 s this is 1 - 0.75 / 1.5 = 0.5; beyond 5 s the difference is negative and jmax holds
    // it at 0.
    return (float) juce::jmax (0.0, 1.0 - (age - fullyVisibleSeconds) / fadeSeconds);
}

// Requests no repaint itself; an unknown user id is ignored rather than added.
void MultiCursorComponent::moveCursor (const juce::String& userId, juce::Point<float> position)
{
    if (auto found = cursors.find (userId); found != cursors.end())
        found->second.position = position;
}

void MultiCursorComponent::updateCursorPosition (const juce::String& userId, const juce::String& username, juce::Point<float> position)
{
    if (! cursorsEnabled)
        return;

    const auto now = clock();
    auto found = cursors.find (userId);

    if (found != cursors.end())
    {
        auto& remote = found->second;
        remote.position = position;
        remote.lastUpdate = now;
        remote.active = true;

        if (username.isNotEmpty())
            remote.username = username;
    }
    else
    {
        cursors[userId] = { userId, username, generateColorForUserId (userId), position, now, true };
    }

    // The repaint runs later from the message queue, when the component may already be gone; the
    // SafePointer is null then.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MultiCursorComponent> (this)] {
        if (safeThis != nullptr)
            safeThis->repaint();
    });
}

void MultiCursorComponent::removeCursor (const juce::String& userId)
{
    cursors.erase (userId);
    repaint();
}

void MultiCursorComponent::clearAllCursors()
{
    cursors.clear();
    repaint();
}

void MultiCursorComponent::cleanupInactiveCursors()
{
    const auto now = clock();
    const auto before = cursors.size();

    for (auto it = cursors.begin(); it != cursors.end();)
        it = now - it->second.lastUpdate > staleAfterMs ? cursors.erase (it) : std::next (it);

    if (cursors.size() != before)
        repaint();
}

void MultiCursorComponent::timerCallback()
{
    cleanupInactiveCursors();
    repaint();
}

void MultiCursorComponent::paint (juce::Graphics& g)
{
    if (! cursorsEnabled)
        return;

    const auto now = clock();

    for (const auto& [id, remote] : cursors)
    {
        const auto age = (double) (now - remote.lastUpdate) / 1000.0;

        if (! remote.active || age > hiddenAfterSeconds)
            continue;

        const auto alpha = alphaForAge (age);
        const juce::Rectangle<float> dot (remote.position.x - dotDiameter / 2, remote.position.y - dotDiameter / 2, dotDiameter, dotDiameter);
        g.setColour (remote.colour.withAlpha (alpha));
        g.fillEllipse (dot);
        g.setColour (remote.colour.withAlpha (alpha).brighter (0.3f).withAlpha (alpha));
        g.drawEllipse (dot, outlineThickness);

        // The name goes before the dot: alpha is down to 0.5 at 4.25 s.
        if (alpha > 0.5f && remote.username.isNotEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.setFont (juce::Font (10.0f, juce::Font::plain));
            g.drawText (remote.username, juce::Rectangle<float> (remote.position.x - 50.0f, remote.position.y + 12.0f, 100.0f, 15.0f), juce::Justification::centred, true);
        }
    }
}
