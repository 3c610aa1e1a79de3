/*
 * Shows the members of the open project as a list, with role colour and online mark, and keeps it
 * loaded from the backend. Sign-in, project change, refresh and the retry button lead to
 * loadCollaborators(), which queues one asynchronous update; that update starts the first attempt
 * of a numbered load. Failed attempts are retried on a timer, and a reply or timer whose number no
 * longer matches loadGeneration is ignored. A good reply rebuilds the array that painting,
 * tooltips and lookups read, and updateActiveStatus() changes single entries between loads. A load
 * needs both a token and a project id, which may be set in either order.
 */
#include "CollaboratorListPanel.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Json.h"
#include "core/Palette.h"

namespace
{
// Dark enough that every role colour reads on it.
const juce::Colour ownCard { 0xff243040 };
} // namespace

CollaboratorListPanel::CollaboratorListPanel()
{
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    collaboratorsList.setRowHeight (60);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (collaboratorsList);
    loadingLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.7f));
    loadingLabel.setJustificationType (juce::Justification::centredTop);
    addChildComponent (loadingLabel);
    addChildComponent (failureNote);
    // A retry by hand is a whole new load: it starts again at attempt 0 under a new generation.
    failureNote.onRetry = [this] { loadCollaborators(); };
}

CollaboratorListPanel::~CollaboratorListPanel()
{
    // A queued handleAsyncUpdate() must not reach a panel that is being taken down.
    cancelPendingUpdate();
}

// Both values are stored even when no project is open; setProjectId() then starts the load. The
// user id also decides which row counts as the user's own, when the reply is read and when the row
// is painted.
void CollaboratorListPanel::setAuth (const juce::String& token, const juce::String& userId)
{
    authToken = token;
    currentUserId = userId;

    if (projectId.isNotEmpty())
        loadCollaborators();
}

void CollaboratorListPanel::setProjectId (const juce::String& id)
{
    // Another project, or none: the members of the one before are not listed for it, and a read
    // of them under way (with its retries) ends.
    if (id != projectId)
    {
        cancelPendingUpdate();
        requests.cancelAll();
        // Retry timers are not held by requests, so cancelAll() does not stop them; the new number
        // makes one that fires later do nothing.
        ++loadGeneration;
        loadEnded();
        failureNote.clear();
        collaborators.clear();
        collaboratorsList.updateContent();
        collaboratorsList.repaint();
    }

    // Setting the same id again skips the clearing above and reloads with the present rows still
    // on screen.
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
    if (authToken.isEmpty() || projectId.isEmpty() || lumivard::net::encodePathSegment (projectId).isEmpty())
        return;

    // A reply to a read sent before this call is not the list asked for: it is dropped here, so
    // that it cannot end this load with the older list.
    requests.cancelAll();
    loading = true;
    failureNote.clear();
    // The loading text lies over the top of the list, so it is shown only when there are no rows;
    // a reload keeps the old rows readable until the reply comes.
    loadingLabel.setVisible (collaborators.isEmpty());
    // Several calls before the message loop runs, such as setAuth() followed by setProjectId(),
    // end in one request.
    triggerAsyncUpdate();
}

void CollaboratorListPanel::handleAsyncUpdate()
{
    // A new load replaces one under way, with its scheduled retries.
    requests.cancelAll();
    startAttempt (0, ++loadGeneration);
}

void CollaboratorListPanel::loadEnded()
{
    loading = false;
    loadingLabel.setVisible (false);
}

void CollaboratorListPanel::startAttempt (int attempt, int generation)
{
    // Token and project are read when the attempt is sent, not when the load was asked for, so
    // they are checked again here.
    const auto segment = lumivard::net::encodePathSegment (projectId);

    if (authToken.isEmpty() || segment.isEmpty())
        return loadEnded();

    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/project/" + segment + "/collaborators";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    // Each retry waits longer for a connection: 5000 ms at attempt 0, 7000 ms at attempt 1.
    request.connectionTimeoutMs = 5000 + 2000 * attempt;

    requests.sendForJson (std::move (request), "collaborators", [this, attempt, generation] (const lumivard::net::HttpResponse& response, const juce::var& parsed) {
        // An outdated reply leaves without loadEnded(), because the loading state now belongs to
        // the newer load.
        if (generation != loadGeneration)
            return;

        if (response.hasStream && response.statusCode == 200 && ! parsed.isVoid() && ! parsed.isUndefined())
        {
            loadEnded();

            // Each member as the server sees them (the project open in their app); the room's join
            // and leave notices keep the marks current (updateActiveStatus).
            parseCollaboratorsFromJson (parsed);
            collaboratorsList.updateContent();
            collaboratorsList.repaint();

            // Called last, so that a listener reads the rebuilt list and sees the load as ended.
            if (onCollaboratorsUpdated)
                onCollaboratorsUpdated();

            return;
        }

        // Attempts count from 0, so attempt + 1 is the number made so far. When the last one
        // fails, the rows already listed stay and the note offers the retry.
        if (attempt + 1 >= maxAttempts)
        {
            loadEnded();
            failureNote.showFailure ("The collaborators", response);
            return;
        }

        // 1000 ms before the second attempt, 2000 ms before the third.
        juce::Timer::callAfterDelay (500 << (attempt + 1), [safeThis = juce::Component::SafePointer<CollaboratorListPanel> (this), attempt, generation] {
            // The timer can outlive the panel, hence the SafePointer test before the generation is
            // read.
            if (safeThis != nullptr && generation == safeThis->loadGeneration)
                safeThis->startAttempt (attempt + 1, generation);
        });
    });
}

void CollaboratorListPanel::parseCollaboratorsFromJson (const juce::var& json)
{
    // Cleared before the type check: a reply that is valid JSON but no array leaves an empty list.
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
        // Compared in lower case, so "Owner" and "owner" are the same; a missing or unknown role
        // becomes None, shown as "Unknown" in grey.
        info.role = role == "owner"       ? UserRole::Owner
                    : role == "editor"    ? UserRole::Editor
                    : role == "viewer"    ? UserRole::Viewer
                    : role == "commenter" ? UserRole::Commenter
                                          : UserRole::None;
        // The signed-in user has this project open, whether or not the room has heard yet.
        info.isOnline = info.userId == currentUserId || (entry["isOnline"].isBool() && (bool) entry["isOnline"]);
        // The time is this machine's clock at parsing; a member listed as offline gets 0, meaning
        // no known time.
        info.lastSeen = info.isOnline ? now : 0;
        collaborators.add (info);
    }
}

// Changes the first entry with this id and ignores ids not in the list. Going offline leaves
// lastSeen at the time the member was last marked online.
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
            collaboratorsList.repaint();
            return;
        }
    }
}

// Falls back from username to email to the id itself; an empty result means that the user is not
// listed.
juce::String CollaboratorListPanel::getUsernameForUserId (const juce::String& userId) const
{
    for (const auto& c : collaborators)
        if (c.userId == userId)
            return c.username.isNotEmpty() ? c.username : (c.email.isNotEmpty() ? c.email : c.userId);

    return {};
}

// The pointer goes into the collaborators array: use it at once, since a reload or a project
// change clears the entries.
CollaboratorInfo* CollaboratorListPanel::findCollaboratorByUserId (const juce::String& userId)
{
    for (auto& c : collaborators)
        if (c.userId == userId)
            return &c;

    return nullptr;
}

juce::Colour CollaboratorListPanel::getStatusColour (bool online) const
{
    return online ? Palette::online : juce::Colours::grey;
}

juce::Colour CollaboratorListPanel::getRoleColour (UserRole role) const
{
    switch (role)
    {
        case UserRole::Owner: return juce::Colour (0xffff6b6b);
        case UserRole::Editor: return juce::Colour (0xff4ecdc4);
        case UserRole::Viewer: return juce::Colour (0xff95e1d3);
        case UserRole::Commenter: return juce::Colour (0xfffce38a);
        case UserRole::None:
        default: return juce::Colours::grey;
    }
}

// Splits a row into card, dot, name, role and presence. For 300 x 60 the card is 284 x 50 at (8,
// 5); after the dot column and gap, 256 px remain from x = 32. The upper 25 px hold a 176 px name
// and an 80 px role, the lower 25 px the presence text.
CollaboratorListPanel::RowLayout CollaboratorListPanel::RowLayout::forRow (int width, int height)
{
    static constexpr int dotColumn = 14, gap = 6, roleWidth = 80;
    RowLayout layout;
    layout.card = juce::Rectangle<int> (8, 5, juce::jmax (0, width - 16), juce::jmax (0, height - 10));
    auto area = layout.card.reduced (4, 0);
    const auto dotArea = area.removeFromLeft (dotColumn);
    area.removeFromLeft (gap);
    auto top = area.removeFromTop (area.getHeight() / 2);
    layout.dot = juce::Rectangle<int> (10, 10).withCentre (dotArea.withHeight (top.getHeight()).getCentre());
    // In a narrow row the role takes at most half the line, so the name keeps the other half.
    layout.role = top.removeFromRight (juce::jmin (roleWidth, top.getWidth() / 2));
    layout.name = top;
    layout.presence = area;
    return layout;
}

juce::String CollaboratorListPanel::roleText (UserRole role)
{
    return role == UserRole::Owner       ? "Owner"
           : role == UserRole::Editor    ? "Editor"
           : role == UserRole::Viewer    ? "Viewer"
           : role == UserRole::Commenter ? "Commenter"
                                         : "Unknown";
}

juce::String CollaboratorListPanel::getTooltipForRow (int row)
{
    if (row < 0 || row >= collaborators.size())
        return {};

    const auto& c = collaborators.getReference (row);
    const auto name = getUsernameForUserId (c.userId);
    // A member without a username is already named by email, so the email is not repeated in
    // brackets.
    return name + (c.email.isNotEmpty() && c.email != name ? " (" + c.email + ")" : juce::String())
           + juce::String::fromUTF8 (" \xe2\x80\x94 ") + roleText (c.role) + ", " + (c.isOnline ? "online" : "offline");
}

void CollaboratorListPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // ListBox may ask for rows beyond the end of the model, so the index is checked before use.
    if (row < 0 || row >= collaborators.size())
        return;

    const auto& c = collaborators.getReference (row);
    const auto own = c.userId == currentUserId;
    const auto layout = RowLayout::forRow (width, height);

    // The user's own card takes precedence over the selection: selecting it does not change its
    // look.
    if (own)
    {
        g.setColour (ownCard);
        g.fillRect (layout.card);
        g.setColour (juce::Colour (0xff4a90e2).withAlpha (0.5f));
        g.drawRect (layout.card, 2);
    }
    else if (selected)
    {
        g.setColour (Palette::panelBorder);
        g.fillRect (layout.card);
    }

    g.setColour (getStatusColour (c.isOnline));
    g.fillEllipse (layout.dot.toFloat());

    // The name gets the row's width; one that still does not fit is shortened, and the row's
    // tooltip carries it whole.
    const auto name = c.username.isNotEmpty() ? c.username : (c.email.isNotEmpty() ? c.email : c.userId);
    g.setColour (own ? Palette::text : Palette::lightText);
    g.setFont (own ? juce::Font (16.0f, juce::Font::bold) : juce::Font (15.0f));
    g.drawText (name, layout.name, juce::Justification::centredLeft, true);

    g.setColour (getRoleColour (c.role));
    g.setFont (juce::Font (13.0f, own ? juce::Font::bold : juce::Font::plain));
    g.drawText (roleText (c.role), layout.role, juce::Justification::centredRight, true);

    g.setColour (c.isOnline ? Palette::online : Palette::secondaryText);
    g.setFont (juce::Font (13.0f));
    g.drawText (c.isOnline ? "Online" : "Offline", layout.presence, juce::Justification::centredLeft, true);
}

void CollaboratorListPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRect (getLocalBounds(), 1);
}

void CollaboratorListPanel::resized()
{
    auto area = getLocalBounds();
    titleLabel.setBounds (area.removeFromTop (60).reduced (8));
    collaboratorsList.setBounds (area.reduced (8));
    // Loading text and failure note share the top of the list's area; getBounds() returns a copy,
    // so the list keeps its full height.
    loadingLabel.setBounds (collaboratorsList.getBounds().removeFromTop (40));
    failureNote.placeAtTopOf (collaboratorsList.getBounds());
}
