#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <set>
#include <vector>

/** The activity entries of this member's edits, posted only once the server took the edits.

    An entry is reported in the same message-thread turn as the edits it describes (before or after
    them: the pipeline logs a clip edit after sending it, a note edit before the piano roll hands the
    notes back). At the end of the turn the entries wait for every edit of that turn: they are
    posted when the server has ordered all of them, and dropped when it refused one (the edit never
    happened). Entries of a turn without edits to wait for, or on a server that acknowledges
    nothing, are posted at once. Message thread only. */
class OwnEditActivity : private juce::AsyncUpdater
{
public:
    using Post = std::function<void (const juce::String& type, const juce::String& description)>;

    explicit OwnEditActivity (Post post);
    ~OwnEditActivity() override;

    /** An edit of this member was made (sent or queued) under this id. */
    void editMade (const juce::String& editId);

    /** An activity entry; waits: true while the server acknowledges edits (else it is posted now). */
    void activity (const juce::String& type, const juce::String& description, bool waits);

    /** The server ordered an own edit. */
    void editTaken (const juce::String& editId);

    /** The server refused an own edit, or it was not kept: its entries are not posted. */
    void editNotTaken (const juce::String& editId);

    /** Another project (or none): the entries waiting belong to the one left. */
    void projectChanged();

    /** Entries waiting for edits (tests). */
    int getWaitingCount() const;

private:
    struct Entry
    {
        juce::String type, description;
    };

    struct Group
    {
        std::set<juce::String> edits;
        std::vector<Entry> entries;
    };

    void handleAsyncUpdate() override;
    void endTurn();

    Post post;
    std::set<juce::String> turnEdits;
    std::vector<Entry> turnEntries;
    std::vector<Group> groups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OwnEditActivity)
};
