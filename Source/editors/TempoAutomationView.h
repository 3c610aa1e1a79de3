#pragma once

#include "model/automation/TempoMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace lumivard::automation
{
/** The tempo lane above the playlist's tracks: the tempo map's events between 30 and 300 BPM;
    a click adds an event (on a quarter note), a drag moves it, a double-click deletes it (never
    the last one). Time in tempo ticks (3840 per 4/4 bar). Message thread only. */
class TempoAutomationView : public juce::Component
{
public:
    static constexpr double minBpm = 30.0;
    static constexpr double maxBpm = 300.0;
    static constexpr juce::int64 ticksPerQuarter = 960;
    static constexpr juce::int64 ticksPerBar = 3840;

    TempoAutomationView();
    ~TempoAutomationView() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void setTempoMap (TempoMap* map);
    void setPlaybackPosition (juce::int64 ticks);
    void setPixelsPerTick (double ppt);
    void setVisibleTimeRange (juce::int64 start, juce::int64 end);

    float ticksToX (juce::int64 ticks) const;
    juce::int64 xToTicks (float x) const;
    float bpmToY (double bpm) const;
    double yToBpm (float y) const;
    juce::int64 snapTimeToGrid (juce::int64 ticks) const;
    int findEventAtPosition (juce::Point<float> position) const;
    const TempoEvent* getTempoEventAt (juce::int64 ticks) const;

    juce::int64 getPlaybackPosition() const { return playbackPosition; }
    juce::int64 getVisibleStart() const { return visibleStart; }
    juce::int64 getVisibleEnd() const { return visibleEnd; }
    double getPixelsPerTick() const { return pixelsPerTick; }
    int getSelectedEventIndex() const { return selectedEventIndex; }

    std::function<void()> onTempoChanged;

private:
    void notifyTempoChanged (const juce::String& stage);

    TempoMap* tempoMap = nullptr;
    double pixelsPerTick = 1.0;
    juce::int64 visibleStart = 0;
    juce::int64 visibleEnd = 0;
    juce::int64 playbackPosition = 0;
    bool dragging = false;
    int selectedEventIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoAutomationView)
};
} // namespace lumivard::automation
