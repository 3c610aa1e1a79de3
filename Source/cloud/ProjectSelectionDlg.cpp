#include "ProjectSelectionDlg.h"
#include "core/Json.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"

ProjectSelectionDlg::ProjectSelectionDlg (const juce::String& token, SelectionCallback onSelected)
    : authToken (token), onProjectSelected (std::move (onSelected))
{
    addAndMakeVisible (list);
    setSize (400, 300);
    loadProjects();
}

ProjectSelectionDlg::~ProjectSelectionDlg() = default;

void ProjectSelectionDlg::loadProjects()
{
    lumivard::net::HttpRequest request;
    request.url = BackendAddress::get() + "/project";
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    const auto response = request.perform();
    const auto parsed = lumivard::json::parse (response.body, "the project list reply");

    if (! response.isSuccess() || parsed.getDynamicObject() == nullptr || ! parsed["projects"].isArray())
        return;

    projects.clear();

    for (const auto& p : *parsed["projects"].getArray())
    {
        auto id = p["_id"].toString();

        if (id.isEmpty())
            id = p["id"].toString();

        if (id.isNotEmpty())
            projects.emplace_back (id, p["name"].toString());
    }

    list.updateContent();
}

void ProjectSelectionDlg::choose (int row)
{
    if (row >= 0 && row < (int) projects.size() && onProjectSelected)
        onProjectSelected (projects[(size_t) row].first, projects[(size_t) row].second);
}

void ProjectSelectionDlg::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) projects.size())
        return;

    if (selected)
        g.fillAll (Palette::selection);

    g.setColour (juce::Colours::black);
    g.drawText (projects[(size_t) row].second, 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void ProjectSelectionDlg::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::lightgrey);
}

void ProjectSelectionDlg::resized()
{
    list.setBounds (getLocalBounds().reduced (8));
}
