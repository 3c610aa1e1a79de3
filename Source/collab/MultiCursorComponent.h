#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/** The overlay over the playlist on which collaborators' cursors are drawn: a coloured dot with
    the name, fading out between 3.5 s and 5 s after its last update. It lets every click through.
    Message thread only. */
class MultiCursorComponent : public juce::Component,
                             private juce::Timer
{
public:
    struct RemoteCursor
    {
        juce::String userId, username;
        juce::Colour colour;
        juce::Point<float> position;
        juce::int64 lastUpdate = 0; // ms since 1970
        bool active = false;
    };

    MultiCursorComponent();
    ~MultiCursorComponent() override;

    void paint (juce::Graphics&) override;

    void setEnabled (bool shouldBeEnabled);
    bool isOverlayEnabled() const { return cursorsEnabled; }

    /** Shows or moves one collaborator's cursor, in this component's coordinates. */
    void updateCursorPosition (const juce::String& userId, const juce::String& username, juce::Point<float> position);
    void updateCursor (const juce::String& userId, const juce::String& username, juce::Point<float> position) { updateCursorPosition (userId, username, position); }
    void removeCursor (const juce::String& userId);
    /** Moves a shown cursor (this member's view under it moved) without making it newer. */
    void moveCursor (const juce::String& userId, juce::Point<float> position);
    void clearAllCursors();
    void cleanupInactiveCursors();
    int getNumCursors() const { return (int) cursors.size(); }
    const RemoteCursor* getCursor (const juce::String& userId) const;

    juce::Colour getColorForUser (const juce::String& userId) const;
    static juce::Colour generateColorForUserId (const juce::String& userId);

    /** The dot's opacity at an age in seconds: 1 up to 3.5 s, then down to 0 at 5 s. */
    static float alphaForAge (double ageSeconds);

    /** The clock, ms since 1970 (tests replace it). */
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

    static constexpr int cleanupIntervalMs = 1000;
    static constexpr juce::int64 staleAfterMs = 5000;

private:
    void timerCallback() override;

    bool cursorsEnabled = true;
    std::map<juce::String, RemoteCursor> cursors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiCursorComponent)
};
