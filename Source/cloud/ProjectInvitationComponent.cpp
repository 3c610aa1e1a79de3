/*
 * Shows received and sent project invitations on two tabs and lets the user accept, reject or
 * cancel them through the backend. Reading and answering share one cycle: setLoading hides the
 * rows, a request runs, its "Ended" method handles the reply, and postFinishOperation brings the
 * rows back in a later message. The reply to an answer also schedules a delayed fetch, as a
 * relevant socket notice does when nothing is loading, and a successful fetch replaces both lists.
 * The lists are accessed under the lock, while loading and busy keep rows from taking clicks.
 */
#include "ProjectInvitationComponent.h"

#include "CloudRequest.h"
#include "core/Json.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// A missing key gives a void value and so an empty string; callers use that to try another key.
juce::String text (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).toString();
}

/** Reads one party: the nested object's id and name, else the flat keys. */
void readParty (const juce::var& json, const char* objectKey, const char* idKey, const char* altIdKey, const char* nameKey,
                juce::String& id, juce::String& name)
{
    const auto party = json.getProperty (objectKey, {});

    // Once the nested object exists the flat keys are not consulted, even if its id or name turns
    // out empty.
    if (party.isObject())
    {
        id = text (party, "id");
        name = text (party, "username");

        if (name.isEmpty())
        {
            const auto first = text (party, "first_name");
            const auto last = text (party, "last_name");

            if (first.isNotEmpty() || last.isNotEmpty())
                name = (first + " " + last).trim();
        }

        return;
    }

    id = text (json, idKey);

    if (id.isEmpty())
        id = text (json, altIdKey);

    name = text (json, nameKey);
}

// Only the first letter is changed: "editor" becomes "Editor". An empty word becomes "Unknown", so
// the dialog never shows a blank role.
juce::String capitalisedRole (UserRole role)
{
    const auto word = roleToString (role);
    return word.isEmpty() ? juce::String ("Unknown") : word.substring (0, 1).toUpperCase() + word.substring (1);
}

// Pads but never cuts: 5 gives "05" and 123 stays "123", so an age of over 99 days is still shown
// in full.
juce::String twoDigits (juce::int64 value)
{
    return juce::String (value).paddedLeft ('0', 2);
}

// Place of the Accept button within a row. For a row 680 wide and 80 high it covers x 500 to 579
// and y 55 to 74. The buttons are only painted, so handleRowClick repeats these numbers for its
// hit test and both must change together.
juce::Rectangle<int> acceptArea (int w, int h)
{
    return { w - 180, h - 25, 80, 20 };
}

// The right-hand button is Reject on the received tab and Cancel on the sent one. At a width of
// 680 it covers x 585 to 664, leaving a gap of 5 pixels after Accept.
juce::Rectangle<int> rightButtonArea (int w, int h)
{
    return { w - 95, h - 25, 80, 20 };
}
} // namespace

// Anything but a JSON object leaves the invitation as it was. A default-constructed one then still
// has an empty id, unless its type sets one, and fetchEnded leaves out entries with an empty id.
void ProjectInvitation::fromJson (const juce::var& json)
{
    if (! json.isObject())
        return;

    id = text (json, "id");
    projectId = text (json, "projectId");
    projectName = text (json, "projectName");
    readParty (json, "inviter", "inviterId", "fromUserId", "fromUsername", inviterId, inviterName);
    readParty (json, "invitee", "inviteeId", "toUserId", "toUsername", inviteeId, inviteeName);

    writeLog ("=== PARSING INVITATION ROLE ===");
    writeLog ("Invitation ID: " + id);
    auto roleText = text (json, "role");
    writeLog ("Raw 'role' field from API: '" + roleText + "'");

    // "role" is preferred; "invitedRole" is read only when the first is missing or empty.
    if (roleText.isEmpty())
    {
        roleText = text (json, "invitedRole");
        writeLog ("Raw 'invitedRole' field from API: '" + roleText + "'");
    }

    writeLog ("Final role string before conversion: '" + roleText + "'");
    role = stringToRole (roleText);
    writeLog ("After stringToRole - Parsed role: " + roleToString (role));
    writeLog ("Role enum value: " + juce::String ((int) role));

    message = text (json, "message");
    status = text (json, "status");

    // The snake_case key wins over the camelCase one. With neither present createdAt keeps its
    // earlier value; a text that JUCE cannot parse gives time zero, which the row painter treats
    // as an unknown age.
    if (const auto created = text (json, "created_at"); created.isNotEmpty())
        createdAt = juce::Time::fromISO8601 (created);
    else if (const auto createdCamel = text (json, "createdAt"); createdCamel.isNotEmpty())
        createdAt = juce::Time::fromISO8601 (createdCamel);
}

ProjectInvitationComponent::ProjectInvitationComponent()
{
    tabs.addTab ("Received", Palette::lightPanel, 0);
    tabs.addTab ("Sent", Palette::lightPanel, 1);
    // The first tab is selected without a change message and before the listener is added, so
    // changeListenerCallback does not run during construction.
    tabs.setCurrentTabIndex (0, false);
    tabs.addChangeListener (this);
    refreshButton.addListener (this);
    summaryLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, Palette::pending);
    statusLabel.setFont (juce::Font (10.0f));
    listBox.setRowHeight (rowHeight);

    addAndMakeVisible (tabs);
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (summaryLabel);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (listBox);
    // Added without being made visible, as it is needed only after a failed read.
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { fetchInvitations(); };
    // Comes last because setting the size calls resized, which places the children added above.
    setSize (700, 500);
}

ProjectInvitationComponent::~ProjectInvitationComponent()
{
    tabs.removeChangeListener (this);
    closeWebSocket();
    refreshButton.removeListener (this);
    // The list box is a member and is destroyed after this body has run; without a model it can no
    // longer call back into this half-destroyed object.
    listBox.setModel (nullptr);
}

// Starting point of the panel: a token starts the first read and opens the socket, an empty one is
// stored and starts neither. Set currentUserId beforehand, as the subscription sends it once the
// socket opens.
void ProjectInvitationComponent::setAuthToken (const juce::String& token)
{
    authToken = token;

    if (authToken.isEmpty())
        return;

    fetchInvitations();
    initializeWebSocket();
}

void ProjectInvitationComponent::refreshInvitations()
{
    fetchLater (refreshDelayMs);
}

// Several delayed fetches may be waiting at once. The first to fire sets loading, and others that
// fire while it runs are dropped rather than queued. The safe pointer covers a panel deleted
// before the delay ends.
void ProjectInvitationComponent::fetchLater (int delayMs)
{
    juce::Timer::callAfterDelay (delayMs, [safeThis = juce::Component::SafePointer<ProjectInvitationComponent> (this)] {
        if (safeThis != nullptr && ! safeThis->loading)
            safeThis->fetchInvitations();
    });
}

// Counts on the tab now shown, so the result can change when the user switches tabs. The status
// must be exactly "pending".
int ProjectInvitationComponent::getPendingInvitationCount() const
{
    const juce::ScopedLock sl (lock);
    const auto& list = currentTab == 0 ? received : sent;
    return (int) std::count_if (list.begin(), list.end(), [] (const ProjectInvitation& i) { return i.status == "pending"; });
}

std::vector<ProjectInvitation> ProjectInvitationComponent::getCurrentList() const
{
    const juce::ScopedLock sl (lock);
    return currentTab == 0 ? received : sent;
}

void ProjectInvitationComponent::fetchInvitations()
{
    // Only one request cycle runs at a time; a call during a read or an answer is ignored, not
    // remembered.
    if (authToken.isEmpty() || loading)
        return;

    setLoading (true, true);
    failureNote.clear();
    writeLog ("FETCH_START");
    requests.sendForJson (lumivard::cloud::makeRequest ("GET", "/project/invitations", authToken), "project invitations",
                          [this] (const lumivard::net::HttpResponse& response, const juce::var& reply) { fetchEnded (response, reply); });
}

void ProjectInvitationComponent::fetchEnded (const lumivard::net::HttpResponse& response, const juce::var& reply)
{
    // Success needs both a stream and status 200. On any other outcome the lists are left alone,
    // so the rows of the last good read return beside the failure note.
    if (response.hasStream && response.statusCode == 200)
    {
        int receivedCount = 0, sentCount = 0;
        {
            const juce::ScopedLock sl (lock);
            // Both lists are emptied before the reply is examined, so a successful reply that is
            // not an object, or lacks one of the arrays, leaves empty lists instead of stale rows.
            received.clear();
            sent.clear();

            if (reply.isObject())
            {
                auto readInto = [&reply] (const char* key, std::vector<ProjectInvitation>& list) {
                    if (const auto* elements = reply.getProperty (key, {}).getArray())
                    {
                        for (const auto& element : *elements)
                        {
                            ProjectInvitation invitation;
                            invitation.fromJson (element);

                            // An invitation without an id could not be answered, since the id is
                            // part of the request path.
                            if (invitation.id.isNotEmpty())
                                list.push_back (invitation);
                        }
                    }
                };
                readInto ("received", received);
                readInto ("sent", sent);
            }

            // The counts are taken inside the lock so that the log line can be written after it is
            // released.
            receivedCount = (int) received.size();
            sentCount = (int) sent.size();
        }
        writeLog ("FETCH_SUCCESS: recv=" + juce::String (receivedCount) + " sent=" + juce::String (sentCount));
        loadFailed = false;
    }
    else
    {
        writeLog ("FETCH_ERROR: status=" + juce::String (response.statusCode));
        loadFailed = true;
        failureNote.showFailure ("The invitations", response);
    }

    postFinishOperation();
}

// Changes the two flags together. Turning loading on also empties the list, because getNumRows
// reports 0 from then on; turning it off only resets the flags and the button, and finishOperation
// has to refresh the rows.
void ProjectInvitationComponent::setLoading (bool isLoading, bool isBusy)
{
    loading = isLoading;
    busy = isBusy;
    refreshButton.setEnabled (! loading);

    // The rows are hidden while a request runs (they take no clicks then).
    if (loading)
    {
        summaryLabel.setText (lumivard::net::loadingText(), juce::dontSendNotification);
        listBox.updateContent();
        listBox.repaint();
    }
}

// Runs finishOperation in a later message, so the rest of the calling reply handler, including its
// callbacks, completes while the rows are still hidden. The panel may be deleted in between, hence
// the safe pointer.
void ProjectInvitationComponent::postFinishOperation()
{
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<ProjectInvitationComponent> (this)] {
        if (safeThis != nullptr)
            safeThis->finishOperation();
    });
}

void ProjectInvitationComponent::finishOperation()
{
    // Must come first: with loading still set, getNumRows would return 0 and updateInvitationList
    // would return at once, leaving the loading text in place.
    setLoading (false, false);
    listBox.updateContent();
    listBox.repaint();
    updateInvitationList();
}

void ProjectInvitationComponent::updateInvitationList()
{
    // While a request runs the summary shows the loading text, which must not be overwritten;
    // finishOperation calls this again at the end.
    if (loading)
        return;

    listBox.updateContent();
    listBox.repaint();
    int n = 0, pending = 0;
    {
        const juce::ScopedLock sl (lock);
        const auto& list = currentTab == 0 ? received : sent;
        n = (int) list.size();
        pending = (int) std::count_if (list.begin(), list.end(), [] (const ProjectInvitation& i) { return i.status == "pending"; });
    }

    juce::String summary;

    // Failure is tested first, so an empty list after a failed read is not reported as "No
    // invitations". Otherwise 5 entries with 2 pending give "5 invitation(s) (2 pending)", and 5
    // with none pending give "5 invitation(s)".
    if (loadFailed)
        summary = "Invitations not loaded";
    else if (n == 0)
        summary = "No invitations";
    else if (pending != 0)
        summary << n << " invitation(s) (" << pending << " pending)";
    else
        summary << n << " invitation(s)";

    summaryLabel.setText (summary, juce::dontSendNotification);
}

// Hands out a copy, so the caller can paint or open a dialog without holding the lock, even if a
// fetch replaces the lists meanwhile. A row outside the current tab's list returns false and
// leaves the argument unchanged.
bool ProjectInvitationComponent::copyRow (int row, ProjectInvitation& invitation) const
{
    const juce::ScopedLock sl (lock);
    const auto& list = currentTab == 0 ? received : sent;

    if (! juce::isPositiveAndBelow (row, (int) list.size()))
        return false;

    invitation = list[(size_t) row];
    return true;
}

// Reporting no rows is what hides the list during a request, and while busy is set for a dialog.
int ProjectInvitationComponent::getNumRows()
{
    if (loading || busy)
        return 0;

    const juce::ScopedLock sl (lock);
    return (int) (currentTab == 0 ? received.size() : sent.size());
}

void ProjectInvitationComponent::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    ProjectInvitation invitation;

    // A paint can still arrive for a row that has since been hidden or removed; it then draws
    // nothing.
    if (loading || busy || ! copyRow (row, invitation))
        return;

    // The texts keep their colours (green accepted, red rejected, orange pending), darkened on the
    // pale chosen row and lightened on the dark ones, so that each reads on its row.
    auto background = listBox.findColour (juce::ListBox::backgroundColourId);

    if (selected)
        background = Palette::chosenRow;
    else if (row % 2 == 0)
        background = background.overlaidWith (Palette::overlay.withAlpha (0.1f));

    g.fillAll (background);
    const auto readable = [&background] (juce::Colour colour) { return Palette::readableOn (background, colour); };

    const auto place = juce::Justification::centredLeft;
    g.setColour (readable (Palette::text));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (invitation.projectName.isNotEmpty() ? invitation.projectName : juce::String ("Unknown Project"), 10, 5, w - 200, 20, place, true);

    g.setColour (readable (Palette::lightText));
    g.setFont (juce::Font (12.0f));
    // The sent tab names the invitee and the received tab the inviter; a missing name falls back
    // to the id.
    const auto party = currentTab == 1 ? "To: " + (invitation.inviteeName.isNotEmpty() ? invitation.inviteeName : invitation.inviteeId)
                                       : "From: " + (invitation.inviterName.isNotEmpty() ? invitation.inviterName : invitation.inviterId);
    g.drawText (party, 10, 25, w - 200, 20, place, true);

    g.setColour (readable (Palette::rowTitle));
    g.setFont (juce::Font (11.0f));
    g.drawText ("Role: " + roleToString (invitation.role), 10, 45, w - 200, 20, place, true);

    const auto raw = invitation.status.isNotEmpty() ? invitation.status : juce::String ("pending");
    // Normalises the case for display and for choosing the colour, so "ACCEPTED" is shown as
    // "Accepted" in green. A status outside the three known words appears in grey.
    const auto shown = raw.substring (0, 1).toUpperCase() + raw.substring (1).toLowerCase();
    g.setColour (readable (shown == "Accepted" ? Palette::accepted : shown == "Rejected" ? Palette::rejected
                                                                 : shown == "Pending"    ? Palette::pending
                                                                                         : Palette::neutralGrey));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("Status: " + shown, 10, 60, w - 200, 20, place, true);

    juce::String age = "00 d/00 h/00 m";

    // A creation time of zero means none was read, and the zero placeholder stays.
    if (invitation.createdAt.toMilliseconds() > 0)
    {
        // Whole minutes since creation; a creation time ahead of this computer's clock is clamped
        // to 0. For 1500 minutes the next line gives 1500 / 1440 = 1 day, 25 % 24 = 1 hour and 0
        // minutes, so "01 d/01 h/00 m".
        const auto minutes = juce::jmax ((juce::int64) 0, (juce::Time::getCurrentTime() - invitation.createdAt).inMilliseconds() / 60000);
        age = twoDigits (minutes / 1440) + " d/" + twoDigits ((minutes / 60) % 24) + " h/" + twoDigits (minutes % 60) + " m";
    }

    g.setColour (readable (Palette::neutralGrey));
    g.setFont (juce::Font (10.0f));
    g.drawText (age, w - 190, 5, 180, h - 10, juce::Justification::centredRight, true);

    // Tests the raw status, as handleRowClick does, so a row painted without buttons does not
    // react to clicks where they would be.
    if (invitation.status != "pending")
        return;

    auto drawButton = [&g] (juce::Rectangle<int> area, juce::Colour colour, const juce::String& label) {
        g.setColour (colour);
        g.fillRoundedRectangle (area.toFloat(), 3.0f);
        g.setColour (Palette::readableOn (colour, Palette::text));
        g.setFont (juce::Font (11.0f));
        g.drawText (label, area, juce::Justification::centred, true);
    };

    if (currentTab == 0)
    {
        drawButton (acceptArea (w, h), Palette::accepted, "Accept");
        drawButton (rightButtonArea (w, h), Palette::rejected, "Reject");
    }
    else
    {
        drawButton (rightButtonArea (w, h), Palette::pending, "Cancel");
    }
}

void ProjectInvitationComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    handleRowClick (row, e.x, e.y);
}

// Turns a click position inside a row into a button press by comparing it with the painted areas.
// The left button exists only on the received tab; the right one rejects there and cancels on the
// sent tab, both without asking first.
void ProjectInvitationComponent::handleRowClick (int row, int x, int y)
{
    ProjectInvitation invitation;

    if (loading || busy || ! copyRow (row, invitation))
        return;

    const auto width = listBox.getWidth();
    const auto height = listBox.getRowHeight();

    // Keeps only the strip of the buttons: in a row 80 high, y from 55 to 74 passes.
    if (y < height - 25 || y >= height - 5 || invitation.status != "pending")
        return;

    const auto onRight = x >= width - 95 && x < width - 15;

    if (currentTab == 0 && x >= width - 180 && x < width - 100)
    {
        // An invitation whose dialog is open or whose answer is on its way must not get a second
        // dialog.
        if (inProgressIds.contains (invitation.id) || openDialogIds.contains (invitation.id))
            return;

        openDialogIds.add (invitation.id);
        // Makes the rows ignore clicks while the dialog is open; its callback clears the flag
        // whatever the choice.
        busy = true;
        showAcceptDialog (invitation);
    }
    else if (currentTab == 0 && onRight)
    {
        rejectInvitation (invitation);
    }
    else if (currentTab == 1 && onRight)
    {
        cancelInvitation (invitation);
    }
}

// Works on the whole row, not just the button areas. On the sent tab it asks before cancelling,
// unlike a click on the Cancel button.
void ProjectInvitationComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    ProjectInvitation invitation;

    if (loading || busy || ! copyRow (row, invitation) || invitation.status != "pending")
        return;

    if (currentTab == 0)
    {
        if (inProgressIds.contains (invitation.id) || openDialogIds.contains (invitation.id))
            return;

        openDialogIds.add (invitation.id);
        showAcceptDialog (invitation);
    }
    else
    {
        showCancelDialog (invitation);
    }
}

// The caller has already put the id into openDialogIds. The invitation is taken by value and
// copied into the callback, because the answer comes later, when the list may have been replaced.
// Result 1 accepts, 2 rejects, and anything else only makes the row available again.
void ProjectInvitationComponent::showAcceptDialog (ProjectInvitation invitation)
{
    const auto from = invitation.inviterName.isNotEmpty() ? invitation.inviterName : invitation.inviterId;
    const auto message = "Accept invitation to \"" + invitation.projectName + "\"?\n\nRole: " + capitalisedRole (invitation.role) + "\nFrom: " + from;
    juce::Component::SafePointer<ProjectInvitationComponent> safeThis (this);
    UserDialogs::current().askYesNoCancel (juce::MessageBoxIconType::QuestionIcon, "Project Invitation", message, "Accept", "Reject", "Cancel",
                                           [safeThis, invitation] (int result) {
                                               if (safeThis == nullptr)
                                                   return;

                                               safeThis->busy = false;

                                               if (result == 1)
                                               {
                                                   // The row answers again if the user keeps the open project.
                                                   safeThis->openDialogIds.removeString (invitation.id);
                                                   // Wrapped in a function because beforeAccepting may
                                                   // run it later or not at all. That is why it checks
                                                   // the panel again, and why the id is marked as in
                                                   // progress only once it runs.
                                                   auto accept = [safeThis, invitation] {
                                                       if (safeThis == nullptr)
                                                           return;

                                                       safeThis->inProgressIds.addIfNotAlreadyThere (invitation.id);
                                                       safeThis->acceptInvitation (invitation);
                                                   };

                                                   if (safeThis->beforeAccepting)
                                                       safeThis->beforeAccepting (invitation.projectId, std::move (accept));
                                                   else
                                                       accept();
                                               }
                                               else if (result == 2)
                                               {
                                                   safeThis->inProgressIds.addIfNotAlreadyThere (invitation.id);
                                                   safeThis->rejectInvitation (invitation);
                                               }
                                               else
                                               {
                                                   safeThis->openDialogIds.removeString (invitation.id);
                                               }
                                           });
}

// Sets busy itself, so the rows stay inactive until the answer; only "Cancel Invitation", result
// 1, sends the request.
void ProjectInvitationComponent::showCancelDialog (ProjectInvitation invitation)
{
    busy = true;
    juce::Component::SafePointer<ProjectInvitationComponent> safeThis (this);
    UserDialogs::current().askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Cancel Invitation",
                                        "Cancel invitation to \"" + invitation.projectName + "\"?", "Cancel Invitation", "Keep",
                                        [safeThis, invitation] (int result) {
                                            if (safeThis == nullptr)
                                                return;

                                            safeThis->busy = false;

                                            if (result == 1)
                                                safeThis->cancelInvitation (invitation);
                                        });
}

void ProjectInvitationComponent::acceptInvitation (ProjectInvitation invitation)
{
    setLoading (true, true);
    writeLog ("ACCEPT_START: " + invitation.id);
    const auto segment = lumivard::net::encodePathSegment (invitation.id);

    // An empty id would produce a path with nothing between its slashes. No reply will come on
    // this route, so the loading state set above has to be ended here or the panel would stay
    // blocked.
    if (authToken.isEmpty() || segment.isEmpty())
    {
        writeLog ("ERROR: Invalid auth or invitation ID");
        postFinishOperation();
        return;
    }

    requests.send (lumivard::cloud::makeRequest ("POST", "/project/invitation/" + segment + "/accept", authToken, {}, "{}"),
                   [this, invitation] (const lumivard::net::HttpResponse& response) { acceptEnded (response, invitation); });
}

void ProjectInvitationComponent::acceptEnded (const lumivard::net::HttpResponse& response, const ProjectInvitation& invitation)
{
    if (response.hasStream && (response.statusCode == 200 || response.statusCode == 201))
    {
        writeLog ("ACCEPT_SUCCESS: " + invitation.id);
        {
            const juce::ScopedLock sl (lock);

            // Marks the local copy at once, so the row shows as accepted and loses its buttons
            // when the rows return, before the delayed fetch has replaced the list.
            for (auto& entry : received)
            {
                if (entry.id == invitation.id)
                {
                    entry.status = "accepted";
                    break;
                }
            }
        }
        statusLabel.setText ("Accepted: " + invitation.projectName + " as " + roleToString (invitation.role), juce::dontSendNotification);

        // Listeners hear of the accepted project first and of the changed invitations afterwards,
        // both while the panel is still in its loading state.
        if (onInvitationAccepted)
            onInvitationAccepted (invitation.projectId, invitation.projectName, invitation.role);

        inProgressIds.removeString (invitation.id);
        openDialogIds.removeString (invitation.id);

        if (onInvitationsChanged)
            onInvitationsChanged();
    }
    else
    {
        writeLog ("ACCEPT_ERROR: status=" + juce::String (response.statusCode));
        // Takes the mark off so that the user can try the same invitation again.
        inProgressIds.removeString (invitation.id);
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Failed to accept invitation.");
    }

    postFinishOperation();
    // Fetches after success and failure alike, so the rows end up matching the backend even when
    // the answer was refused.
    fetchLater (answerRefetchDelayMs);
}

// Reached from the Reject button as well as from the accept dialog's second choice.
void ProjectInvitationComponent::rejectInvitation (ProjectInvitation invitation)
{
    setLoading (true, true);
    const auto segment = lumivard::net::encodePathSegment (invitation.id);

    if (authToken.isEmpty() || segment.isEmpty())
    {
        postFinishOperation();
        return;
    }

    requests.send (lumivard::cloud::makeRequest ("POST", "/project/invitation/" + segment + "/reject", authToken),
                   [this, invitation] (const lumivard::net::HttpResponse& response) { rejectEnded (response, invitation); });
}

// Unlike an acceptance, a rejection does not change the local entry; the row keeps its old status
// until the delayed fetch brings the new list.
void ProjectInvitationComponent::rejectEnded (const lumivard::net::HttpResponse& response, const ProjectInvitation& invitation)
{
    if (response.hasStream && response.statusCode == 200)
    {
        inProgressIds.removeString (invitation.id);
        openDialogIds.removeString (invitation.id);

        if (onInvitationsChanged)
            onInvitationsChanged();
    }
    else
    {
        inProgressIds.removeString (invitation.id);
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Failed to reject invitation.");
    }

    postFinishOperation();
    fetchLater (answerRefetchDelayMs);
}

// Withdraws an invitation the user has sent. It does not touch the two id lists, which serve the
// received tab's accept dialog.
void ProjectInvitationComponent::cancelInvitation (ProjectInvitation invitation)
{
    setLoading (true, true);
    writeLog ("CANCEL_START: " + invitation.id);
    const auto segment = lumivard::net::encodePathSegment (invitation.id);

    if (authToken.isEmpty() || segment.isEmpty())
    {
        postFinishOperation();
        return;
    }

    requests.send (lumivard::cloud::makeRequest ("DELETE", "/project/invitation/" + segment, authToken),
                   [this, invitation] (const lumivard::net::HttpResponse& response) { cancelEnded (response, invitation); });
}

// Only logs a success: neither the entry nor onInvitationsChanged is touched here, and the fetch
// below updates the row.
void ProjectInvitationComponent::cancelEnded (const lumivard::net::HttpResponse& response, const ProjectInvitation& invitation)
{
    if (response.hasStream && response.statusCode == 200)
    {
        writeLog ("CANCEL_SUCCESS: " + invitation.id);
    }
    else
    {
        writeLog ("CANCEL_ERROR: " + juce::String (response.statusCode));
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Failed to cancel invitation.");
    }

    postFinishOperation();
    fetchLater (answerRefetchDelayMs);
}

void ProjectInvitationComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Any index other than 0 counts as the sent tab, so currentTab is always 0 or 1. It is updated
    // even during a request, and finishOperation then shows the newly chosen tab.
    currentTab = tabs.getCurrentTabIndex() != 0 ? 1 : 0;

    if (loading)
        return;

    listBox.updateContent();
    updateInvitationList();
    listBox.repaint();
}

void ProjectInvitationComponent::initializeWebSocket()
{
    // One connection at most: setting a token again does not open a second socket.
    if (socket != nullptr)
        return;

    lumivard::net::EventSocket::Handlers handlers;
    // Runs when the connection opens, so it reads the user id and token as they are then, not as
    // they were when the handlers were built.
    handlers.onOpen = [this] {
        // The token proves who subscribes; the backend then sends only this user's notices.
        auto data = std::make_unique<juce::DynamicObject>();
        data->setProperty ("userId", currentUserId);
        data->setProperty ("token", authToken);
        sendWebSocketMessage ("subscribeProjectInvitations", juce::var (data.release()));
    };
    // Events from the socket arrive already split into name and data and go straight to the shared
    // handler.
    handlers.onEvent = [this] (const juce::String& event, const juce::var& data) { handleWebSocketEvent (event, data); };
    socket = std::make_unique<lumivard::net::EventSocket> (authToken, std::move (handlers));
    socket->open();
}

void ProjectInvitationComponent::closeWebSocket()
{
    if (socket != nullptr)
        socket->close();

    // An empty pointer is what allows initializeWebSocket to connect again.
    socket.reset();
}

// A message for a socket that is missing or not open is dropped, not kept for later.
void ProjectInvitationComponent::sendWebSocketMessage (const juce::String& eventName, const juce::var& data)
{
    if (socket != nullptr && socket->isOpen())
        socket->send (eventName, data);
}

// Takes a frame as raw text, expects an object with "event" and "data", and ends in the same
// handler as the socket's own events. Other frames are ignored.
void ProjectInvitationComponent::handleWebSocketMessage (const juce::String& frame)
{
    const auto parsed = lumivard::json::parse (frame, "invitations event");

    if (parsed.getDynamicObject() == nullptr)
        return;

    handleWebSocketEvent (parsed.getProperty ("event", {}).toString(), parsed.getProperty ("data", {}));
}

void ProjectInvitationComponent::handleWebSocketEvent (const juce::String& eventName, const juce::var& data)
{
    // Each of the two notices is accepted in camelCase and in snake_case; other events are
    // ignored.
    if (eventName != "projectInvitationReceived" && eventName != "project_invitation_received" && eventName != "projectInvitationStatusChanged"
        && eventName != "project_invitation_status_changed")
        return;

    // A notice that names both parties is handled only when this user is one of them.
    const auto inviter = text (data.getProperty ("inviter", {}), "id");
    const auto invitee = text (data.getProperty ("invitee", {}), "id");

    // With current user "c", a notice from "a" to "b" is dropped. If a party's id or the current
    // user's id is missing, nothing can be ruled out and the notice is handled.
    if (currentUserId.isNotEmpty() && inviter.isNotEmpty() && invitee.isNotEmpty() && inviter != currentUserId && invitee != currentUserId)
        return;

    // The notice's content is not merged into the lists; it only prompts a new read.
    if (! loading)
        fetchLater (answerRefetchDelayMs);

    if (onInvitationsChanged)
        onInvitationsChanged();
}

void ProjectInvitationComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

// Stacks fixed strips from the top and gives the list what remains. At the initial 700 by 500 the
// margins leave a height of 480, the strips and gaps take 165, and the list gets 315. The failure
// note shares the top of the list's area.
void ProjectInvitationComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    tabs.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    refreshButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    summaryLabel.setBounds (area.removeFromTop (25));
    area.removeFromTop (5);
    statusLabel.setBounds (area.removeFromTop (60));
    area.removeFromTop (5);
    listBox.setBounds (area);
    failureNote.placeAtTopOf (area);
}

void ProjectInvitationComponent::buttonClicked (juce::Button* button)
{
    if (button == &refreshButton)
        fetchInvitations();
}
