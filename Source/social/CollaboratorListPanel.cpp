#include "CollaboratorListPanel.h"
#include "core/Json.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"

CollaboratorListPanel::CollaboratorListPanel()
{
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    collaboratorsList.setRowHeight (60);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (collaboratorsList);
}

CollaboratorListPanel::~CollaboratorListPanel() = default;

void CollaboratorListPanel::setAuth (const juce::String& token, const juce::String& userId)
{
    authToken = token;
    currentUserId = userId;

    if (projectId.isNotEmpty())
        loadCollaborators();
}

void CollaboratorListPanel::setProjectId (const juce::String& id)
{
    projectId = id;

    if (authToken.isNotEmpty() && projectId.isNotEmpty())
        loadCollaborators();
}

void CollaboratorListPanel::refreshCollaborators()
{
    loadCollaborators();
}

void CollaboratorListPanel::loadCollaborators()
{
    if (authToken.isEmpty() || projectId.isEmpty())
        return;

    const auto segment = lumivard::net::encodePathSegment (projectId);

    if (segment.isEmpty())
        return;

    // One attempt: the message thread waits for it.
    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/project/" + segment + "/collaborators";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    request.connectionTimeoutMs = 5000;
    const auto response = request.perform();

    if (! response.hasStream || response.statusCode != 200)
        return;

    const auto parsed = lumivard::json::parse (response.body, "the collaborator list reply");

    if (parsed.isVoid() || parsed.isUndefined())
        return;

    parseCollaboratorsFromJson (parsed);
    const auto now = juce::Time::currentTimeMillis();

    for (auto& c : collaborators)
    {
        c.isOnline = true;
        c.lastSeen = now;
    }

    collaboratorsList.updateContent();

    if (onCollaboratorsUpdated)
        onCollaboratorsUpdated();
}

void CollaboratorListPanel::parseCollaboratorsFromJson (const juce::var& json)
{
    collaborators.clearQuick();

    if (! json.isArray())
        return;

    const auto now = juce::Time::currentTimeMillis();

    for (const auto& entry : *json.getArray())
    {
        if (entry.getDynamicObject() == nullptr)
            continue;

        CollaboratorInfo info;
        info.id = entry["id"].toString();
        info.userId = entry["userId"].toString();
        info.username = entry["username"].toString();
        info.email = entry["email"].toString();
        const auto role = entry["role"].toString().toLowerCase();
        info.role = role == "owner"       ? UserRole::Owner
                    : role == "editor"    ? UserRole::Editor
                    : role == "viewer"    ? UserRole::Viewer
                    : role == "commenter" ? UserRole::Commenter
                                          : UserRole::None;
        info.isOnline = info.userId == currentUserId;
        info.lastSeen = now;
        collaborators.add (info);
    }
}

void CollaboratorListPanel::updateActiveStatus (const juce::String& userId, bool online)
{
    for (auto& c : collaborators)
    {
        if (c.userId == userId)
        {
            c.isOnline = online;

            if (online)
                c.lastSeen = juce::Time::currentTimeMillis();

            collaboratorsList.updateContent();
            return;
        }
    }
}

juce::String CollaboratorListPanel::getUsernameForUserId (const juce::String& userId) const
{
    for (const auto& c : collaborators)
        if (c.userId == userId)
            return c.username.isNotEmpty() ? c.username : (c.email.isNotEmpty() ? c.email : c.userId);

    return {};
}

void CollaboratorListPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= collaborators.size())
        return;

    const auto& c = collaborators.getReference (row);
    g.setColour (c.isOnline ? Palette::online : juce::Colours::grey);
    g.fillEllipse (8.0f, (float) height / 2.0f - 5.0f, 10.0f, 10.0f);
    g.setColour (juce::Colours::white);
    g.drawText (c.username + " (" + roleToString (c.role) + ")", 26, 0, width - 34, height, juce::Justification::centredLeft, true);
}

void CollaboratorListPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panelBackground);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRect (getLocalBounds(), 1);
}

void CollaboratorListPanel::resized()
{
    auto area = getLocalBounds();
    titleLabel.setBounds (area.removeFromTop (60).reduced (8));
    collaboratorsList.setBounds (area.reduced (8));
}
