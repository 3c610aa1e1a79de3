#include "ProjectSnapshotComponent.h"
#include "core/Json.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"

ProjectSnapshotComponent::ProjectSnapshotComponent()
{
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    list.setRowHeight (60);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (list);
}

ProjectSnapshotComponent::~ProjectSnapshotComponent() = default;

void ProjectSnapshotComponent::loadSnapshots()
{
    if (projectId.isEmpty() || authToken.isEmpty())
        return;

    const auto segment = lumivard::net::encodePathSegment (projectId);

    if (segment.isEmpty())
        return;

    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/project/" + segment + "/snapshots";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    const auto response = request.perform();
    const auto parsed = lumivard::json::parse (response.body, "the snapshot list reply");

    if (! response.hasStream || ! parsed.isArray())
        return;

    descriptions.clear();

    for (const auto& entry : *parsed.getArray())
    {
        if (entry.getDynamicObject() == nullptr)
            continue;

        auto by = entry["createdByUsername"].toString();

        if (by.isEmpty())
            by = entry["createdBy"].toString();

        descriptions.add (entry["description"].toString() + " - " + by + " - " + entry["created_at"].toString());
    }

    list.updateContent();
    list.repaint();
}

void ProjectSnapshotComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (Palette::selection);

    g.setColour (juce::Colours::white);
    g.drawText (descriptions[row], 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void ProjectSnapshotComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panelBackground);
}

void ProjectSnapshotComponent::resized()
{
    auto area = getLocalBounds().reduced (8);
    titleLabel.setBounds (area.removeFromTop (40));
    list.setBounds (area);
}
