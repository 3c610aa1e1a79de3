/*
 * Lists a project's snapshots and lets the user create one or restore the selected one. List loads
 * run on listRequests, so they can be dropped when the project is left or the panel is hidden,
 * while create and restore run on changeRequests and carry on. The flags creating and restoring
 * allow one request of each kind at a time, and updateButtons mirrors them in the buttons. A
 * create or restore starts with a question to the user, then sends its request, and its "Ended"
 * method reports the result; a successful create also reads the list again.
 */
#include "ProjectSnapshotComponent.h"

#include "CloudRequest.h"
#include "core/ButtonText.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

namespace
{
constexpr int titleRowHeight = 40; // the 24 px title and its label's border
constexpr int buttonWidth = 100, buttonGap = 10;

// Accepts the text "true", a boolean true and a number equal to 1. The text "1" is refused, as is
// a missing property. The boolean needs its own test because JUCE turns a true var into the text
// "1", not "true".
bool countsAsTrue (const juce::var& value)
{
    return value.toString() == "true" || (value.isBool() && (bool) value) || ((value.isInt() || value.isInt64() || value.isDouble()) && (double) value == 1.0);
}

/** Why the server did not do it, in its own words: its "message", else the status in words;
    never the reply's raw text. */
juce::String refusalOf (const lumivard::net::HttpResponse& response, const juce::var& reply)
{
    static constexpr int maxMessageLength = 300;

    // A reply that is not an object yields a void message here and falls through. Line breaks and
    // tabs become spaces one for one, so the message stays on one line in the box, and it is cut
    // to 300 characters.
    if (const auto& message = reply.getProperty ("message", {}); message.isString() && message.toString().trim().isNotEmpty())
        return message.toString().replaceCharacters ("\r\n\t", "   ").trim().substring (0, maxMessageLength);

    if (! response.isSuccess())
        return lumivard::net::describeFailure (response);

    // Reached with a success status but no message, so describing the status would not explain the
    // refusal.
    return "the server's reply could not be read.";
}
} // namespace

ProjectSnapshotComponent::ProjectSnapshotComponent()
{
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    infoLabel.setFont (juce::Font (14.0f));
    infoLabel.setJustificationType (juce::Justification::centred);
    infoLabel.setColour (juce::Label::textColourId, Palette::readableOn (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), Palette::neutralGrey));
    // Fits the three text lines of paintListBoxItem, the last of which ends at 45 + 15 = 60.
    list.setRowHeight (60);
    list.setMultipleSelectionEnabled (false);
    restoreButton.setEnabled (false);

    for (auto* button : { &createButton, &restoreButton, &refreshButton, &closeButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (infoLabel);
    addAndMakeVisible (list);
    loadingLabel.setColour (juce::Label::textColourId, Palette::readableOn (getLookAndFeel().findColour (juce::ListBox::backgroundColourId), Palette::neutralGrey));
    loadingLabel.setJustificationType (juce::Justification::centredTop);
    // Added after the list so that it is drawn on top of it; loadSnapshots decides when it shows.
    addChildComponent (loadingLabel);
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { loadSnapshots(); };
}

ProjectSnapshotComponent::~ProjectSnapshotComponent()
{
    for (auto* button : { &createButton, &restoreButton, &refreshButton, &closeButton })
        button->removeListener (this);

    list.setModel (nullptr);
}

void ProjectSnapshotComponent::showError (const juce::String& message)
{
    UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", message);
}

// Fetches the rows for the current project and token; without either it does nothing and reports
// nothing. The rows already shown stay until a good reply replaces them.
void ProjectSnapshotComponent::loadSnapshots()
{
    if (projectId.isEmpty() || authToken.isEmpty())
        return;

    const auto base = lumivard::cloud::projectPath (projectId);

    if (base.isEmpty())
        return;

    // A newer load replaces the one under way, so an older reply cannot overwrite a newer list.
    listRequests.cancelAll();
    refreshButton.setEnabled (false);
    failureNote.clear();
    // Only an empty list shows the loading text; a refresh keeps its rows readable.
    loadingLabel.setVisible (snapshots.isEmpty());
    listRequests.sendForJson (lumivard::cloud::makeRequest ("GET", base + "/snapshots", authToken), "snapshots",
                              [this] (const lumivard::net::HttpResponse& response, const juce::var& parsed) {
                                  // Runs before the reply is judged, so "Refresh" comes back after
                                  // a failure too.
                                  listEnded();
                                  applyList (response, parsed);
                              });
}

// Empties the panel when its project is no longer open. changeRequests is left alone, because the
// replies to a create or restore are what reset creating and restoring.
void ProjectSnapshotComponent::projectLeft()
{
    listRequests.cancelAll();
    // The cancelled load is not relied on to call back, so its button and label are reset here.
    listEnded();
    projectId.clear();
    projectName.clear();
    snapshots.clear();
    failureNote.clear();
    list.deselectAllRows();
    // Set by hand as well, since the list reports no change when nothing was selected in it.
    selectedRow = -1;
    refreshSnapshotList();
    updateButtons();
}

void ProjectSnapshotComponent::listEnded()
{
    refreshButton.setEnabled (true);
    loadingLabel.setVisible (false);
}

void ProjectSnapshotComponent::visibilityChanged()
{
    // A hidden list needs no rows: showing the panel loads them again.
    if (! isVisible() && listRequests.isBusy())
    {
        // Only the list load is dropped; a create or restore goes on while the panel is hidden.
        listRequests.cancelAll();
        listEnded();
    }
}

// Replaces the rows only after a successful reply that holds an array. Otherwise the earlier rows
// are kept and the failure note says why, with Retry leading back to loadSnapshots.
void ProjectSnapshotComponent::applyList (const lumivard::net::HttpResponse& response, const juce::var& parsed)
{
    if (! response.isSuccess() || ! parsed.isArray())
    {
        failureNote.showText (response.isSuccess() ? "The snapshots could not be loaded. The server's answer was not a list."
                                                   : LoadFailureNote::failureText ("The snapshots", response));
        return;
    }

    snapshots.clear();

    for (const auto& entry : *parsed.getArray())
    {
        if (entry.getDynamicObject() == nullptr)
            continue;

        SnapshotInfo info;
        info.id = entry["id"].toString();
        info.description = entry["description"].toString();
        info.createdBy = entry["createdByUsername"].toString();

        // The user name is preferred; "createdBy" stands in when there is none.
        if (info.createdBy.isEmpty())
            info.createdBy = entry["createdBy"].toString();

        const auto created = entry["created_at"].toString();
        // An entry without a date gets the time at which the list was read.
        info.createdAt = created.isEmpty() ? juce::Time::getCurrentTime() : juce::Time::fromISO8601 (created);
        snapshots.add (info);
    }

    refreshSnapshotList();
    // The selection is kept by row number, so it is taken over again for the new rows. With row 4
    // selected and only 3 snapshots left, the list drops the selection, selectedRow becomes -1 and
    // "Restore" is disabled.
    selectedRowsChanged (list.getSelectedRow());
}

void ProjectSnapshotComponent::showCreateDialog()
{
    UserDialogs::TextPrompt prompt;
    prompt.title = "Create Snapshot";
    prompt.message = "Enter a description for this snapshot (optional):";
    prompt.editorName = "description";
    prompt.editorLabel = "Description:";
    prompt.okText = "Create";
    prompt.cancelText = "Cancel";

    // The answer comes through a callback, and the panel may be gone by then; the SafePointer
    // turns null in that case.
    juce::Component::SafePointer<ProjectSnapshotComponent> safeThis (this);
    UserDialogs::current().promptForText (prompt, [safeThis] (int result, const juce::String& text) {
        if (result == 1 && safeThis != nullptr)
            safeThis->createSnapshot (text);
    });
}

// Sends the create request. A call made while another create is running is ignored without a
// message.
void ProjectSnapshotComponent::createSnapshot (const juce::String& description)
{
    if (creating)
        return;

    const auto base = lumivard::cloud::projectPath (projectId);

    if (projectId.isEmpty() || authToken.isEmpty() || base.isEmpty())
    {
        showError ("Cannot create snapshot: missing project ID or authentication.");
        return;
    }

    // The var holds the reference-counted object, so nothing needs deleting. An empty description
    // is left out of the body rather than sent as empty text.
    juce::var body (new juce::DynamicObject());

    if (description.isNotEmpty())
        body.getDynamicObject()->setProperty ("description", description);

    creating = true;
    updateButtons();
    changeRequests.sendForJson (lumivard::cloud::makeRequest ("POST", base + "/snapshot", authToken, body), "snapshot reply",
                                [this, description] (const lumivard::net::HttpResponse& response, const juce::var& reply) {
                                    // Cleared before the result is handled, whatever it is, so
                                    // that a failed create can be tried again.
                                    creating = false;
                                    updateButtons();
                                    createEnded (response, reply, description);
                                });
}

void ProjectSnapshotComponent::createEnded (const lumivard::net::HttpResponse& response, const juce::var& reply, const juce::String& description)
{
    if (! response.hasStream)
    {
        showError ("Failed to create snapshot: " + lumivard::net::describeFailure (response));
        return;
    }

    // Either sign of success is enough: a reply with an "id" but no "success" counts as created,
    // and so does one with "success" false and a non-empty "id".
    if (! reply.isObject() || ! (countsAsTrue (reply["success"]) || reply["id"].toString().isNotEmpty()))
    {
        showError ("Failed to create snapshot: " + refusalOf (response, reply));
        return;
    }

    UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Success", "Snapshot created successfully!");
    loadSnapshots();

    if (onSnapshotCreated)
        onSnapshotCreated (description.isNotEmpty() ? description : juce::String ("Manual snapshot"));
}

// Asks before restoring and sends nothing itself; restore does that once the user has agreed.
void ProjectSnapshotComponent::restoreSelectedSnapshot()
{
    if (restoring)
        return;

    const auto row = list.getSelectedRow();

    if (! juce::isPositiveAndBelow (row, snapshots.size()))
    {
        showError ("Please select a snapshot to restore.");
        return;
    }

    // A copy, used for the question's text and for the id that the callback looks up later.
    const auto snapshot = snapshots[row];
    const auto message = "Are you sure you want to restore this snapshot?\n\nDescription: "
                         + (snapshot.description.isNotEmpty() ? snapshot.description : juce::String ("Snapshot")) + "\nCreated: "
                         + formatTimestamp (snapshot.createdAt)
                         + "\n\nThis will replace the current project state. A backup snapshot will be created automatically.";

    juce::Component::SafePointer<ProjectSnapshotComponent> safeThis (this);
    UserDialogs::current().askYesNoCancel (juce::MessageBoxIconType::WarningIcon, "Restore Snapshot", message, "Yes", "No", "Cancel",
                                           [safeThis, asked = snapshot.id, projectAsked = projectId] (int result) {
                                               // Only "Yes" gives 1; "No" and "Cancel" both end
                                               // here without a message.
                                               if (result != 1 || safeThis == nullptr)
                                                   return;

                                               // The snapshot the question named, of the project it was asked in: the list
                                               // may have been read again since, or be another project's.
                                               for (const auto& listed : safeThis->snapshots)
                                                   if (listed.id == asked && safeThis->projectId == projectAsked)
                                                       return safeThis->restore (listed);

                                               safeThis->showError ("The snapshot was not restored: it is no longer listed for this project.");
                                           });
}

// Selects the first row whose description matches exactly, so of several equal ones the topmost
// wins. When none matches, the selection stays as it was.
bool ProjectSnapshotComponent::selectSnapshot (const juce::String& description)
{
    for (int row = 0; row < snapshots.size(); ++row)
    {
        if (snapshots[row].description == description)
        {
            list.selectRow (row);
            return true;
        }
    }

    return false;
}

void ProjectSnapshotComponent::restore (const SnapshotInfo& snapshot)
{
    const auto base = lumivard::cloud::projectPath (projectId);
    // The id becomes a single part of the path, so characters with a meaning in a URL must be
    // encoded.
    const auto segment = lumivard::net::encodePathSegment (snapshot.id);

    if (projectId.isEmpty() || authToken.isEmpty() || base.isEmpty())
    {
        showError ("Cannot restore snapshot: missing project ID or authentication.");
        return;
    }

    // Checked here as well as before the question, since another restore may have started while
    // the question was open.
    if (restoring)
        return;

    // Without an id the path would end at "/restore/", so nothing is sent. The void reply is not
    // an object, so restoreEnded reports an error and cannot reach its success branch.
    if (segment.isEmpty())
    {
        restoreEnded ({}, {});
        return;
    }

    restoring = true;
    updateButtons();
    changeRequests.sendForJson (lumivard::cloud::makeRequest ("POST", base + "/restore/" + segment, authToken, {}, {}, true), "restore reply",
                                [this] (const lumivard::net::HttpResponse& response, const juce::var& reply) {
                                    restoring = false;
                                    updateButtons();
                                    restoreEnded (response, reply);
                                });
}

void ProjectSnapshotComponent::restoreEnded (const lumivard::net::HttpResponse& response, const juce::var& reply)
{
    if (! response.hasStream)
    {
        showError ("Failed to restore snapshot: " + lumivard::net::describeFailure (response));
        return;
    }

    if (! reply.isObject())
    {
        showError ("Failed to restore snapshot: " + refusalOf (response, reply));
        return;
    }

    // Stricter than createEnded: an "id" in the reply does not count, only "success" does.
    if (! countsAsTrue (reply["success"]))
    {
        showError ("Failed to restore snapshot: " + refusalOf (response, reply));
        return;
    }

    UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Success", "Project restored successfully! Please reload the project to see changes.");

    // The panel does not reload the project itself; the listener is told only after a confirmed
    // restore.
    if (onSnapshotRestored)
        onSnapshotRestored();
}

// updateContent takes in the new row count; the repaint redraws rows whose text changed while the
// count stayed the same.
void ProjectSnapshotComponent::refreshSnapshotList()
{
    list.updateContent();
    list.repaint();
}

juce::String ProjectSnapshotComponent::formatTimestamp (const juce::Time& time) const
{
    return time.formatted ("%Y-%m-%d %H:%M:%S");
}

// The list passes -1 when no row is selected, which updateButtons treats as out of range.
void ProjectSnapshotComponent::selectedRowsChanged (int row)
{
    selectedRow = row;
    updateButtons();
}

void ProjectSnapshotComponent::updateButtons()
{
    createButton.setEnabled (! creating);
    // With 3 snapshots, rows 0 to 2 enable the button, while -1 and 3 do not. A running restore
    // disables it for any row.
    restoreButton.setEnabled (! restoring && juce::isPositiveAndBelow (selectedRow, snapshots.size()));
}

void ProjectSnapshotComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, snapshots.size()))
        return;

    // restoreSelectedSnapshot reads the list's own selection, which the click has set; selectedRow
    // only serves the button state. A double-click also works while "Restore" is disabled, so the
    // restoring check there is what stops a second request.
    selectedRow = row;
    restoreSelectedSnapshot();
}

void ProjectSnapshotComponent::buttonClicked (juce::Button* button)
{
    if (button == &createButton)
        showCreateDialog();
    else if (button == &restoreButton)
        restoreSelectedSnapshot();
    else if (button == &refreshButton)
        loadSnapshots();
    else if (button == &closeButton && onCloseRequested)
        onCloseRequested();
    else if (button == &closeButton)
        setVisible (false);
}

void ProjectSnapshotComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int, bool selected)
{
    // The list may ask for rows past the end, and getReference needs a valid index.
    if (! juce::isPositiveAndBelow (row, snapshots.size()))
        return;

    const auto& snapshot = snapshots.getReference (row);
    const auto background = selected ? Palette::chosenRow : getLookAndFeel().findColour (juce::ListBox::backgroundColourId);
    g.fillAll (background);
    g.setColour (Palette::readableOn (background, getLookAndFeel().findColour (juce::ListBox::textColourId)));
    g.setFont (14.0f);
    g.drawText (snapshot.description.isNotEmpty() ? snapshot.description : juce::String ("Snapshot"), 10, 10, width - 20, 20, juce::Justification::left, true);
    g.setColour (Palette::readableOn (background, Palette::neutralGrey));
    g.setFont (12.0f);
    g.drawText (formatTimestamp (snapshot.createdAt), 10, 30, width - 20, 15, juce::Justification::left, true);
    g.setFont (11.0f);
    g.drawText ("Created by: " + snapshot.createdBy, 10, 45, width - 20, 15, juce::Justification::left, true);
}

void ProjectSnapshotComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (Palette::neutralGrey);
    g.drawRect (getLocalBounds(), 1);
}

void ProjectSnapshotComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (titleRowHeight).reduced (5));
    infoLabel.setBounds (area.removeFromTop (30).reduced (5));
    area.removeFromTop (10);

    // Each button is 100 px wide when the row has room; else as wide as its text needs, so that
    // "Create Snapshot" is never cut.
    auto buttons = area.removeFromBottom (50);
    const std::vector<juce::TextButton*> row { &createButton, &refreshButton, &restoreButton, &closeButton };
    // Three gaps between four buttons make 30 px, so at least 430 px are needed even when each
    // button takes its minimum of 100.
    auto needed = buttonGap * (int) (row.size() - 1);

    for (auto* button : row)
        needed += juce::jmax (buttonWidth, ButtonText::widthToFit (*button, buttons.getHeight()));

    if (needed <= buttons.getWidth())
    {
        // Placed from the right edge inwards, hence the reverse order: Close ends up rightmost and
        // Create leftmost. The widths use the same formula as the sum above, so the row fits
        // whenever that test passed.
        for (auto it = row.rbegin(); it != row.rend(); ++it)
        {
            (*it)->setBounds (buttons.removeFromRight (juce::jmax (buttonWidth, ButtonText::widthToFit (**it, buttons.getHeight()))));
            buttons.removeFromRight (buttonGap);
        }
    }
    else
    {
        ButtonText::layOutRow (buttons, { { &createButton }, { &refreshButton }, { &restoreButton }, { &closeButton } }, 2);
    }

    area.removeFromBottom (10);
    // The list takes whatever height the title, info and button rows leave.
    list.setBounds (area);
    // getBounds returns a copy, so cutting 40 px off it leaves the list's own size unchanged. The
    // failure note shares this place, which is why loadSnapshots clears it before showing the
    // label.
    loadingLabel.setBounds (list.getBounds().removeFromTop (40));
    failureNote.placeAtTopOf (list.getBounds());
}
