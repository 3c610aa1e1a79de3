#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The overlay over the playlist on which collaborators' cursors are drawn. It lets every click
    through; cursors that were not updated for a while fade out on a once-a-second clean-up. */
class MultiCursorComponent : public juce::Component,
                             private juce::Timer
{
public:
    MultiCursorComponent();
    ~MultiCursorComponent() override;

    void paint (juce::Graphics&) override;

    void setEnabled (bool shouldBeEnabled);
    bool isOverlayEnabled() const { return enabled; }

    /** Shows or moves one collaborator's cursor, in this component's coordinates. */
    void updateCursor (const juce::String& userId, const juce::String& username, juce::Point<float> position);
    void removeCursor (const juce::String& userId);
    int getNumCursors() const { return (int) cursors.size(); }

    static constexpr int cleanupIntervalMs = 1000;
    static constexpr juce::int64 staleAfterMs = 5000;

private:
    struct Cursor
    {
        juce::String userId, username;
        juce::Point<float> position;
        juce::int64 lastUpdate = 0;
    };

    void timerCallback() override;

    bool enabled = true;
    std::vector<Cursor> cursors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiCursorComponent)
};
