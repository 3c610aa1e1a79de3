/*
 * Loads the cloud projects into a list and passes the chosen one to a callback. loadProjects
 * resets the state and sends the first attempt; a usable reply goes to showProjects, which fills
 * the rows, and anything else to attemptFailed, which either starts a timer for the next attempt
 * or ends the load with an error. These steps share the attempt counter, which sendAttempt raises
 * before the reply comes, so that a failure handler sees the number of attempts made.
 */
#include "ProjectSelectionDlg.h"

#include "CloudRequest.h"
#include "core/BackendAddress.h"
#include "core/Json.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

void ProjectSelectionDlg::ProjectModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Black on the pale chosen row; on the list's own (dark) background, as light as it needs.
    const auto background = selected ? Palette::chosenRow : juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ListBox::backgroundColourId);

    if (selected)
        g.fillAll (Palette::chosenRow);

    // The list may ask for rows below the last project; these get no text.
    if (! juce::isPositiveAndBelow (row, (int) projects.size()))
        return;

    g.setColour (Palette::readableOn (background, Palette::textOnLight));
    g.setFont ((float) height * 0.7f);
    g.drawText (projects[(size_t) row].name, 5, 0, width, height, juce::Justification::centredLeft, true);
}

ProjectSelectionDlg::ProjectSelectionDlg (const juce::String& token, SelectionCallback onSelected)
    : authToken (token), onProjectSelected (std::move (onSelected))
{
    list.setModel (&model);
    openButton.onClick = [this] { openProject(); };
    status.setJustificationType (juce::Justification::centred);
    status.setColour (juce::Label::textColourId, Palette::textOnLight);
    // The label lies over the list, so clicks must pass through it.
    status.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (list);
    addAndMakeVisible (openButton);
    // Both start hidden: loadProjects shows the status, and only the final failure shows the note.
    addChildComponent (status);
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { loadProjects(); };
    loadProjects();
    setSize (400, 300);
}

ProjectSelectionDlg::~ProjectSelectionDlg()
{
    // The timer and the reply handler both use this object, so they are stopped first. The model
    // is declared after the list and so destroyed before it; detaching it keeps the list from
    // holding a dead pointer.
    stopTimer();
    requests.cancelAll();
    list.setModel (nullptr);
}

void ProjectSelectionDlg::loadProjects()
{
    // A waiting retry and a running request both belong to the old load. Dropping them keeps two
    // chains of attempts from sharing one counter.
    stopTimer();
    requests.cancelAll();
    attempt = 0;
    loading = true;
    failureNote.clear();
    status.setText (lumivard::net::loadingText(), juce::dontSendNotification);
    status.setVisible (true);
    sendAttempt();
}

void ProjectSelectionDlg::sendAttempt()
{
    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/project";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, true);
    // Uses the counter before it is raised, so the first attempt adds 0 ms, the second 2000 and
    // the third 4000.
    request.connectionTimeoutMs = lumivard::cloud::connectionTimeoutMs + 2000 * attempt;
    ++attempt;

    requests.sendForJson (std::move (request), "projects", [this] (const lumivard::net::HttpResponse& response, const juce::var& reply) {
        const auto code = response.statusCode;

        // Only 200 counts as success: another 2xx code ends in the general "Request failed" branch
        // below.
        if (response.hasStream && code == 200)
        {
            if (! reply.isObject())
                return attemptFailed ("Failed to parse response as JSON object");

            if (! reply["projects"].isArray())
                return attemptFailed ("Invalid response format: 'projects' is not an array");

            return showProjects (reply);
        }

        // The server answered, but not with 200. The named codes are tested before the range
        // check, which would otherwise swallow them; each of them is retried like any other
        // failure.
        if (response.hasStream)
        {
            if (code == 404)
                attemptFailed ("Server endpoint not found. Please check server configuration.");
            else if (code == 403)
                attemptFailed ("Access denied. You don't have permission to view projects.");
            else if (code == 401)
                attemptFailed ("Authentication failed. Please log in again.");
            else if (code < 500)
                attemptFailed ("Request failed (Status: " + juce::String (code) + ")");
            else
                attemptFailed ("Server error (Status: " + juce::String (code) + "). Please try again later.");
        }
        else if (response.failure == lumivard::net::RequestFailure::noConnection)
        {
            attemptFailed ("Connection failed. Please check your internet connection and try again.");
        }
        else
        {
            attemptFailed (lumivard::net::describeFailure (response));
        }
    });
}

// Takes the reason for one failed attempt; only the last attempt's reason reaches the user.
void ProjectSelectionDlg::attemptFailed (const juce::String& error)
{
    // The failed attempt is already counted: with a limit of 3, counts 1 and 2 wait for 500 << 1 =
    // 1000 ms and 500 << 2 = 2000 ms, and count 3 falls through to the error.
    if (attempt < maxAttempts)
    {
        // The next attempt after 1 s, then 2 s: a timer, so that the window answers meanwhile.
        startTimer (500 << attempt);
        return;
    }

    loading = false;
    status.setVisible (false);
    status.setText ({}, juce::dontSendNotification);
    failureNote.showText ("The projects could not be loaded. " + error);
    UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Connection Error",
                                        "Failed to load project list after " + juce::String (maxAttempts) + " attempts.\n\n" + error);
}

void ProjectSelectionDlg::timerCallback()
{
    // A JUCE timer repeats until stopped, and each wait must send just one attempt.
    stopTimer();
    sendAttempt();
}

// Relies on sendAttempt having checked that "projects" is an array, since the pointer below is
// used without a test.
void ProjectSelectionDlg::showProjects (const juce::var& reply)
{
    loading = false;
    status.setVisible (false);
    status.setText ({}, juce::dontSendNotification);
    model.projects.clear();

    for (const auto& element : *reply["projects"].getArray())
    {
        if (! element.isObject())
            continue;

        // "_id" wins over "id" when both are present. An entry with neither is left out, as it
        // could not be opened.
        auto id = element["_id"].toString();

        if (id.isEmpty())
            id = element["id"].toString();

        if (id.isNotEmpty())
            model.addItem (id, element["name"].toString());
    }

    list.updateContent();
    list.repaint();
}

void ProjectSelectionDlg::openProject()
{
    const auto row = list.getSelectedRow();

    if (! juce::isPositiveAndBelow (row, (int) model.projects.size()))
    {
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "No Selection", "Please select a project to open.");
        return;
    }

    // A copy, so that the id and name stay valid even if the callback causes the rows to change.
    const auto project = model.projects[(size_t) row];

    if (project.id.isEmpty())
    {
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Invalid Project", "Selected project has no valid ID.");
        return;
    }

    if (onProjectSelected)
        onProjectSelected (project.id, project.name);
}

void ProjectSelectionDlg::resized()
{
    // At 400 x 300 the margins leave 380 x 280: 250 for the list and exactly 30 for the button.
    auto area = getLocalBounds().reduced (10);
    list.setBounds (area.removeFromTop (250));
    status.setBounds (list.getBounds());
    failureNote.placeAtTopOf (list.getBounds());
    openButton.setBounds (area.removeFromBottom (30));
}
