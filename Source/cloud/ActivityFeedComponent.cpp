#include "ActivityFeedComponent.h"
#include "core/Json.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"

ActivityFeedComponent::ActivityFeedComponent()
{
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    list.setRowHeight (50);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (list);
}

ActivityFeedComponent::~ActivityFeedComponent() = default;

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

    for (const auto& [type, label] : labels)
        if (actionType == type)
            return label;

    if (actionType.isEmpty())
        return {};

    return actionType.substring (0, 1).toUpperCase() + actionType.substring (1).replace ("_", " ");
}

void ActivityFeedComponent::loadActivities()
{
    if (projectId.isEmpty() || authToken.isEmpty())
        return;

    const auto segment = lumivard::net::encodePathSegment (projectId);

    if (segment.isEmpty())
        return;

    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/project/" + segment + "/activity?limit=50";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    const auto response = request.perform();
    const auto parsed = lumivard::json::parse (response.body, "the activity feed reply");

    if (! response.isSuccess() || ! parsed.isArray())
        return;

    rows.clear();

    for (const auto& entry : *parsed.getArray())
        if (entry.getDynamicObject() != nullptr)
            rows.add (entry["username"].toString() + ": " + formatActionType (entry["actionType"].toString()) + " - " + entry["description"].toString());

    list.updateContent();
    list.repaint();
}

void ActivityFeedComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (Palette::selection);

    g.setColour (juce::Colours::white);
    g.drawText (rows[row], 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void ActivityFeedComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panelBackground);
}

void ActivityFeedComponent::resized()
{
    auto area = getLocalBounds().reduced (8);
    titleLabel.setBounds (area.removeFromTop (30));
    list.setBounds (area);
}
