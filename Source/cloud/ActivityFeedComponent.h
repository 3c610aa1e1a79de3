#pragma once

#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Activity Feed" side panel: the latest entries of the open server project's activity log,
    who did what with a readable label, and the time of day. Message thread only; its request runs
    on the request service, and "Loading…" shows while an empty list waits for it. */
class ActivityFeedComponent : public juce::Component,
                              public juce::ListBoxModel,
                              public juce::Button::Listener
{
public:
    struct ActivityInfo
    {
        juce::String id, username, actionType, description;
        juce::Time timestamp;
    };

    ActivityFeedComponent();
    ~ActivityFeedComponent() override;

    /** The height in which the panel shows one row of its list under its header (see resized). */
    static constexpr int minimumHeight = 50 + 5 + 50 + 5;

    /** "Close" asks the owner to hide the panel (so that its shown flag follows); without it the panel hides itself. */
    std::function<void()> onCloseRequested;

    // Written directly by the workspace.
    juce::String authToken, userId, projectId;

    /** GET the last 50 entries; a reply that is not an array leaves the rows as they are. A load
        under way is replaced (the project may have changed); hiding the panel calls it off. */
    void loadActivities();

    /** The project was left: its entries and a load of them under way go, and nothing is listed
        until another project is set. */
    void projectLeft();

    /** True while a load runs ("Refresh" is disabled then). */
    bool isLoading() const { return requests.isBusy(); }
    bool isBusy() const { return requests.isBusy(); }
    bool isShowingLoading() const { return loadingLabel.isVisible(); }

    /** Shown instead of the entries when they could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    /** The label of an activity type: "Created pattern" for "pattern_created" and so on. */
    juce::String formatActionType (const juce::String& actionType) const;

    /** The local time of day, "HH:MM:SS". */
    juce::String formatTimestamp (const juce::Time& time) const;

    /** Puts an entry at the top, keeping the first 100. */
    void addActivity (const juce::String& username, const juce::String& actionType, const juce::String& description, juce::Time time);

    int getNumActivities() const { return activities.size(); }
    juce::ListBox& getListBox() { return list; }
    ActivityInfo getActivity (int index) const { return activities[index]; }

    /** The text after the user name in a row: the label and, with a description, ": " and it. */
    juce::String getRowText (int row) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override { return activities.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void buttonClicked (juce::Button*) override;
    void visibilityChanged() override;

    static constexpr int maxEntries = 100;

private:
    void applyReply (const lumivard::net::HttpResponse& response, const juce::var& parsed);
    void loadEnded();

    juce::ListBox list { "activities", this };
    juce::Array<ActivityInfo> activities;
    juce::TextButton refreshButton { "Refresh" };
    juce::TextButton closeButton { "Close" };
    juce::Label titleLabel { {}, "Activity Feed" };
    juce::Label loadingLabel { {}, lumivard::net::loadingText() };
    LoadFailureNote failureNote;
    lumivard::net::PendingRequests requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivityFeedComponent)
};
