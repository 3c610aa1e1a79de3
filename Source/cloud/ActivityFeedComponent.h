#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Activity Feed" side panel: the latest entries of the open server project's activity log. */
class ActivityFeedComponent : public juce::Component,
                              private juce::ListBoxModel
{
public:
    ActivityFeedComponent();
    ~ActivityFeedComponent() override;

    // Written directly by the workspace.
    juce::String authToken, userId, projectId;

    /** Fetches the last 50 entries (blocking, up to the 10 s connection time-out). */
    void loadActivities();

    /** The label of an activity type: "Created pattern" for "pattern_created" and so on. */
    juce::String formatActionType (const juce::String& actionType) const;

    int getNumActivities() const { return rows.size(); }
    juce::String getRowText (int row) const { return rows[row]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override { return rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    juce::Label titleLabel { {}, "Activity Feed" };
    juce::ListBox list { "activities", this };
    juce::StringArray rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivityFeedComponent)
};
