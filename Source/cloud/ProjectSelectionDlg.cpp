#include "ProjectSelectionDlg.h"

#include "CloudRequest.h"
#include "core/BackendAddress.h"
#include "core/Json.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

void ProjectSelectionDlg::ProjectModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (Palette::chosenRow);

    if (! juce::isPositiveAndBelow (row, (int) projects.size()))
        return;

    g.setColour (Palette::textOnLight);
    g.setFont ((float) height * 0.7f);
    g.drawText (projects[(size_t) row].name, 5, 0, width, height, juce::Justification::centredLeft, true);
}

ProjectSelectionDlg::ProjectSelectionDlg (const juce::String& token, SelectionCallback onSelected)
    : authToken (token), onProjectSelected (std::move (onSelected))
{
    list.setModel (&model);
    openButton.onClick = [this] { openProject(); };
    addAndMakeVisible (list);
    addAndMakeVisible (openButton);
    loadProjects();
    setSize (400, 300);
}

ProjectSelectionDlg::~ProjectSelectionDlg()
{
    list.setModel (nullptr);
}

void ProjectSelectionDlg::loadProjects()
{
    juce::String error;

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (500 << attempt);

        lumivard::net::HttpRequest request;
        request.url = BackendAddress::get() + "/project";
        request.extraHeaders = lumivard::net::bearerHeaders (authToken, true);
        request.connectionTimeoutMs = lumivard::cloud::connectionTimeoutMs + 2000 * attempt;
        const auto response = request.perform();
        const auto status = response.statusCode;

        if (response.hasStream && status == 200)
        {
            const auto reply = lumivard::json::parse (response.body, "projects");

            if (! reply.isObject())
            {
                error = "Failed to parse response as JSON object";
                continue;
            }

            const auto* elements = reply["projects"].getArray();

            if (elements == nullptr)
            {
                error = "Invalid response format: 'projects' is not an array";
                continue;
            }

            model.projects.clear();

            for (const auto& element : *elements)
            {
                if (! element.isObject())
                    continue;

                auto id = element["_id"].toString();

                if (id.isEmpty())
                    id = element["id"].toString();

                if (id.isNotEmpty())
                    model.addItem (id, element["name"].toString());
            }

            list.updateContent();
            list.repaint();
            return;
        }

        if (response.hasStream)
        {
            if (status == 404)
                error = "Server endpoint not found. Please check server configuration.";
            else if (status == 403)
                error = "Access denied. You don't have permission to view projects.";
            else if (status == 401)
                error = "Authentication failed. Please log in again.";
            else if (status < 500)
                error = "Request failed (Status: " + juce::String (status) + ")";
            else
                error = "Server error (Status: " + juce::String (status) + "). Please try again later.";
        }
        else
        {
            error = status != 0 ? "Network error (Status: " + juce::String (status) + ")"
                                : juce::String ("Connection failed. Please check your internet connection and try again.");
        }
    }

    UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Connection Error",
                                        "Failed to load project list after " + juce::String (maxAttempts) + " attempts.\n\n" + error);
}

void ProjectSelectionDlg::openProject()
{
    const auto row = list.getSelectedRow();

    if (! juce::isPositiveAndBelow (row, (int) model.projects.size()))
    {
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "No Selection", "Please select a project to open.");
        return;
    }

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
    auto area = getLocalBounds().reduced (10);
    list.setBounds (area.removeFromTop (250));
    openButton.setBounds (area.removeFromBottom (30));
}
