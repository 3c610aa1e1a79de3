/*
 * Fetches a project's activity log and draws it as a list with a header. loadActivities sends the
 * request, and its reply passes through loadEnded, which restores the button and hides the loading
 * text, and then applyReply, which replaces the rows or shows the failure note. addActivity puts
 * single entries on top without a request. Paths that cancel a load for good call loadEnded
 * themselves, because it otherwise runs from the reply. The rows live in one array that painting
 * and row texts read by index, so a change to it is followed by updateContent and repaint.
 */
#include "ActivityFeedComponent.h"

#include "CloudRequest.h"
#include "core/ButtonText.h"
#include "core/Palette.h"

namespace
{
// The header band behind the title and the buttons.
const juce::Colour headerBand { 0xff2d3748 };
constexpr int headerHeight = 50;
constexpr juce::int64 earliestPlausibleMs = 86400000; // a day after 1970: anything before is no real time
constexpr juce::int64 allowedFutureMs = 60000;
constexpr juce::int64 oldestShownMs = 31536000000; // 365 days
} // namespace

ActivityFeedComponent::ActivityFeedComponent()
{
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, Palette::text);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    list.setRowHeight (50);
    list.setMultipleSelectionEnabled (false);
    refreshButton.addListener (this);
    closeButton.addListener (this);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (list);
    loadingLabel.setColour (juce::Label::textColourId, Palette::readableOn (list.findColour (juce::ListBox::backgroundColourId), Palette::neutralGrey));
    loadingLabel.setJustificationType (juce::Justification::centredTop);
    // Added after the list so that both lie in front of it; addChildComponent does not make them
    // visible.
    addChildComponent (loadingLabel);
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { loadActivities(); };
}

ActivityFeedComponent::~ActivityFeedComponent()
{
    refreshButton.removeListener (this);
    closeButton.removeListener (this);
    // The list is a member and outlives this destructor body, so it must stop pointing to this
    // object as its model first.
    list.setModel (nullptr);
}

juce::String ActivityFeedComponent::formatActionType (const juce::String& actionType) const
{
    static const std::pair<const char*, const char*> labels[] = {
        { "note_added", "Added note" },
        { "note_deleted", "Deleted note" },
        { "note_updated", "Updated note" },
        { "pattern_created", "Created pattern" },
        { "pattern_deleted", "Deleted pattern" },
        { "pattern_updated", "Updated pattern" },
        { "project_saved", "Saved project" },
        { "project_loaded", "Loaded project" },
        { "snapshot_created", "Created snapshot" },
        { "snapshot_restored", "Restored snapshot" },
        { "playlist_pattern_added", "Added pattern to playlist" },
        { "playlist_pattern_deleted", "Removed pattern from playlist" },
        { "playlist_pattern_moved", "Moved pattern in playlist" },
        { "playlist_pattern_resized", "Resized pattern in playlist" },
        { "playlist_pattern_updated", "Updated pattern in playlist" },
    };

    // The comparison is exact and case-sensitive; a type that matches no entry falls through to
    // the generic label.
    for (const auto& [type, label] : labels)
        if (actionType == type)
            return label;

    if (actionType.isEmpty())
        return {};

    // Makes a readable label for types outside the table: "track_added" becomes "Track added".
    return actionType.substring (0, 1).toUpperCase() + actionType.substring (1).replace ("_", " ");
}

juce::String ActivityFeedComponent::formatTimestamp (const juce::Time& time) const
{
    return juce::String::formatted ("%02d:%02d:%02d", time.getHours(), time.getMinutes(), time.getSeconds());
}

void ActivityFeedComponent::addActivity (const juce::String& username, const juce::String& actionType, const juce::String& description, juce::Time time)
{
    // The id is the local time in milliseconds, so two entries added within the same millisecond
    // share it.
    activities.insert (0, { juce::String (juce::Time::currentTimeMillis()), username, actionType, description, time });

    // Entries drop off the end, where the older ones are: with 101 entries, one is removed at
    // index 100.
    if (activities.size() > maxEntries)
        activities.removeRange (maxEntries, activities.size() - maxEntries);

    list.updateContent();
    list.repaint();
}

juce::String ActivityFeedComponent::getRowText (int row) const
{
    if (! juce::isPositiveAndBelow (row, activities.size()))
        return {};

    const auto& activity = activities.getReference (row);
    auto text = formatActionType (activity.actionType);

    if (activity.description.isNotEmpty())
        text << ": " << activity.description;

    return text;
}

void ActivityFeedComponent::loadActivities()
{
    const auto base = lumivard::cloud::projectPath (projectId);

    // Returns before anything is touched, so a call without a project or token leaves the rows and
    // a running load as they are.
    if (projectId.isEmpty() || authToken.isEmpty() || base.isEmpty())
        return;

    // The earlier load goes first, so that its reply cannot overwrite the rows of the new one.
    requests.cancelAll();
    refreshButton.setEnabled (false);
    failureNote.clear();
    // Rows from an earlier load stay readable during a refresh, so the loading text is kept for an
    // empty list.
    loadingLabel.setVisible (activities.isEmpty());
    requests.sendForJson (lumivard::cloud::makeRequest ("GET", base + "/activity?limit=50", authToken), "activity",
                          [this] (const lumivard::net::HttpResponse& response, const juce::var& parsed) {
                              loadEnded();
                              applyReply (response, parsed);
                          });
}

void ActivityFeedComponent::projectLeft()
{
    // The load is cancelled before the rows are cleared, so that a late reply cannot fill the list
    // with entries of the project just left.
    requests.cancelAll();
    loadEnded();
    projectId.clear();
    activities.clear();
    failureNote.clear();
    list.updateContent();
    list.repaint();
}

void ActivityFeedComponent::loadEnded()
{
    refreshButton.setEnabled (true);
    loadingLabel.setVisible (false);
}

void ActivityFeedComponent::visibilityChanged()
{
    // A hidden feed needs no rows: showing it loads them again.
    if (! isVisible() && requests.isBusy())
    {
        requests.cancelAll();
        loadEnded();
    }
}

void ActivityFeedComponent::applyReply (const lumivard::net::HttpResponse& response, const juce::var& parsed)
{
    // Both failures return before the rows are cleared. A successful status with a body that is
    // not an array gets its own message, since the status would explain nothing.
    if (! response.isSuccess() || ! parsed.isArray())
    {
        failureNote.showText (response.isSuccess() ? "The activity could not be loaded. The server's answer was not a list."
                                                   : LoadFailureNote::failureText ("The activity", response));
        return;
    }

    activities.clear();
    const auto now = juce::Time::getCurrentTime();

    for (const auto& entry : *parsed.getArray())
    {
        // Elements that are not objects are skipped, so one bad element does not cost the rest of
        // the list.
        if (entry.getDynamicObject() == nullptr)
            continue;

        // Missing fields become empty strings. The timestamp starts as the time of loading and is
        // replaced below if the entry has a plausible one.
        ActivityInfo info { entry["id"].toString(), entry["username"].toString(), entry["actionType"].toString(), entry["description"].toString(), now };
        const auto created = entry["created_at"].toString();

        if (created.isNotEmpty())
        {
            // Text that cannot be parsed gives 0 ms, which the lower bound rejects. A time 30 s
            // ahead of the local clock is accepted, one 90 s ahead is not, and an entry exactly
            // 365 days old is already too old.
            const auto t = juce::Time::fromISO8601 (created).toMilliseconds();

            // Times that cannot be real (unparsed, the future, older than a year) show the time of loading.
            if (t > earliestPlausibleMs && t <= now.toMilliseconds() + allowedFutureMs && t > now.toMilliseconds() - oldestShownMs)
                info.timestamp = juce::Time (t);
        }

        activities.add (info);
    }

    list.updateContent();
    list.repaint();
}

void ActivityFeedComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int, bool selected)
{
    // JUCE may ask for rows past the end of the list, so the index is checked before the array is
    // read.
    if (! juce::isPositiveAndBelow (row, activities.size()))
        return;

    const auto& activity = activities.getReference (row);
    const auto background = selected ? Palette::chosenRow : getLookAndFeel().findColour (juce::ListBox::backgroundColourId);
    g.fillAll (background);

    const juce::Font nameFont (12.0f, juce::Font::bold);
    g.setColour (Palette::readableOn (background, Palette::rowTitle));
    g.setFont (nameFont);
    g.drawText (activity.username, 10, 10, width - 20, 15, juce::Justification::left, true);

    // The action text follows the name on the same line, so its start depends on the measured
    // name. With a 60 px name in a 300 px row it starts at 75, is 205 wide and ends 20 px before
    // the edge.
    const auto nameWidth = nameFont.getStringWidth (activity.username);
    g.setFont (juce::Font (12.0f));
    g.setColour (Palette::readableOn (background, getLookAndFeel().findColour (juce::ListBox::textColourId)));
    g.drawText (getRowText (row), nameWidth + 15, 10, width - nameWidth - 35, 15, juce::Justification::left, true);

    g.setColour (Palette::readableOn (background, Palette::neutralGrey));
    g.setFont (juce::Font (10.0f));
    g.drawText (formatTimestamp (activity.timestamp), 10, 28, width - 20, 12, juce::Justification::left, true);
}

void ActivityFeedComponent::buttonClicked (juce::Button* button)
{
    if (button == &refreshButton)
        loadActivities();
    else if (button == &closeButton && onCloseRequested)
        onCloseRequested();
    else if (button == &closeButton)
        setVisible (false);
}

void ActivityFeedComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (headerBand);
    g.fillRect (getLocalBounds().removeFromTop (headerHeight));
}

void ActivityFeedComponent::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (headerHeight);
    titleLabel.setBounds (header.removeFromLeft (200).reduced (10, 5));
    // 70 and 80 px for the two buttons, or what their texts need.
    const auto buttonHeight = header.getHeight() - 10;
    // The added 10 px make up for the 5 px that reduced takes from each side, so a text needing 90
    // px gets a 100 px slot and a 90 px button.
    const auto refreshWidth = juce::jmax (70, ButtonText::widthToFit (refreshButton, buttonHeight) + 10);
    const auto closeWidth = juce::jmax (80, ButtonText::widthToFit (closeButton, buttonHeight) + 10);
    auto buttons = header.removeFromRight (refreshWidth + closeWidth);
    refreshButton.setBounds (buttons.removeFromLeft (refreshWidth).reduced (5));
    closeButton.setBounds (buttons.reduced (5));
    list.setBounds (area.reduced (5));
    // getBounds returns a copy, so taking the strip from it leaves the list's own size unchanged
    // and the text overlaps the top of the list.
    loadingLabel.setBounds (list.getBounds().removeFromTop (40));
    failureNote.placeAtTopOf (list.getBounds());
}
