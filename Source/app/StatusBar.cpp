#include "StatusBar.h"

#include "core/Palette.h"

namespace
{
juce::Colour barBackground()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.1f);
}

// A state keeps its colour (green connected, red disconnected), made light enough to read on the bar.
void setLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, Palette::readableOn (barBackground(), colour));
}
} // namespace

StatusBar::StatusBar()
{
    setLabel (connectionLabel, "Disconnected", juce::Colour (disconnectedColour));
    setLabel (syncLabel, "Idle", juce::Colour (idleColour));
    setLabel (projectLabel, "No Project", Palette::text);
    setLabel (collaboratorsLabel, "Collaborators: 0", Palette::text);
    setLabel (roleLabel, "Role: None", Palette::text);
    setLabel (cloudLabel, "Cloud: Ready", Palette::cloudReady);

    noticeLabel.setColour (juce::Label::textColourId, Palette::readableOn (barBackground(), Palette::text));
    outputLabel.setColour (juce::Label::textColourId, Palette::readableOn (barBackground(), Palette::pending));

    for (auto* label : { &connectionLabel, &syncLabel, &projectLabel, &collaboratorsLabel, &roleLabel, &cloudLabel, &noticeLabel, &outputLabel })
    {
        label->setFont (juce::Font (11.0f, juce::Font::plain));
        label->setJustificationType (label == &outputLabel ? juce::Justification::centredRight : juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }
}

StatusBar::~StatusBar() = default;

void StatusBar::paint (juce::Graphics& g)
{
    g.fillAll (barBackground());
    g.setColour (Palette::neutralGrey.withAlpha (0.3f));
    g.drawLine (0.0f, 0.0f, (float) getWidth(), 0.0f, 1.0f);
}

void StatusBar::resized()
{
    static constexpr int gap = 8;
    juce::Rectangle<int> row (8, 4, juce::jmax (0, getWidth() - 16), 16);

    auto take = [&row] (juce::Label& label, int width) {
        label.setBounds (row.removeFromLeft (width));
        row.removeFromLeft (gap);
    };

    take (connectionLabel, juce::jmax (100, connectionLabel.getFont().getStringWidth (connectionLabel.getText()) + 8));
    take (syncLabel, 70);
    take (cloudLabel, 100);
    take (projectLabel, juce::jmax (120, row.getWidth() / 3));
    take (collaboratorsLabel, 120);
    take (roleLabel, 100);

    // The output notice takes the room its text needs at the right end; the notice the rest.
    const auto outputText = outputLabel.getText();
    const auto outputWidth = outputText.isEmpty() ? 0
                                                  : juce::jmin (row.getWidth(), (int) std::ceil (outputLabel.getFont().getStringWidthFloat (outputText)) + outputLabel.getBorderSize().getLeftAndRight() + 2);
    outputLabel.setBounds (row.removeFromRight (outputWidth));
    noticeLabel.setBounds (row.withTrimmedRight (outputWidth > 0 ? juce::jmin (gap, row.getWidth()) : 0));
}

void StatusBar::setConnectionStatus (bool connected, int editsWaiting, int editsLost)
{
    isConnected = connected;
    auto text = juce::String (connected ? "Connected" : "Disconnected");
    juce::StringArray details;

    if (! connected && editsWaiting > 0)
        details.add (juce::String (editsWaiting));

    // Edits the offline queue could not keep stay counted until the project changes.
    if (editsLost > 0)
        details.add (juce::String (editsLost) + " lost");

    if (! details.isEmpty())
        text << " (" << details.joinIntoString (", ") << ")";

    juce::StringArray tip;

    if (! connected && editsWaiting > 0)
        tip.add (juce::String (editsWaiting) + " edits wait to be sent");

    if (editsLost > 0)
        tip.add (juce::String (editsLost) + " edits did not fit the offline queue and will not reach the collaborators");

    setLabel (connectionLabel, text, getConnectionStatusColor());
    connectionLabel.setTooltip (tip.joinIntoString ("; "));
    resized(); // a longer count widens the label
    repaint();
}

void StatusBar::setSyncStatus (bool syncing)
{
    isSyncing = syncing;
    setLabel (syncLabel, syncing ? "Syncing..." : "Idle", getSyncStatusColor());
    repaint();
}

void StatusBar::setProjectName (const juce::String& name)
{
    projectName = name;
    projectLabel.setText (name.isEmpty() ? juce::String ("No Project") : "Project: " + name, juce::dontSendNotification);
    repaint();
}

void StatusBar::setActiveCollaboratorsCount (int count)
{
    collaboratorCount = count;
    collaboratorsLabel.setText ("Collaborators: " + juce::String (count), juce::dontSendNotification);
    repaint();
}

void StatusBar::setCurrentUserRole (UserRole role)
{
    currentRole = role;
    roleLabel.setText ("Role: " + roleToString (role), juce::dontSendNotification);
    repaint();
}

void StatusBar::setUserId (const juce::String& userId)
{
    statusUserId = userId;
}

void StatusBar::setP2PStatus (bool available, const juce::String& text)
{
    cloudAvailable = available;
    cloudStatusText = text;
    setLabel (cloudLabel, "Cloud: Ready", Palette::cloudReady);
    repaint();
}

void StatusBar::setNotice (const juce::String& text)
{
    noticeLabel.setText (text, juce::dontSendNotification);
    noticeLabel.setTooltip (text);
    repaint();
}

void StatusBar::setOutputNotice (const juce::String& text)
{
    if (outputLabel.getText() == text)
        return;

    outputLabel.setText (text, juce::dontSendNotification);
    outputLabel.setTooltip (text);
    resized();
    repaint();
}

void StatusBar::clearStatus()
{
    isConnected = false;
    setLabel (connectionLabel, "Disconnected", juce::Colour (disconnectedColour));
    isSyncing = false;
    setLabel (syncLabel, "Idle", juce::Colour (idleColour));
    setProjectName ({});
    setActiveCollaboratorsCount (0);
    setCurrentUserRole (UserRole::None);
    statusUserId.clear();
}

juce::String StatusBar::roleToString (UserRole role) const
{
    switch (role)
    {
        case UserRole::None: return "None";
        case UserRole::Owner: return "Owner";
        case UserRole::Editor: return "Editor";
        case UserRole::Viewer: return "Viewer";
        case UserRole::Commenter: return "Commenter";
    }

    return "Unknown";
}

juce::Colour StatusBar::getConnectionStatusColor() const
{
    return juce::Colour (isConnected ? connectedColour : disconnectedColour);
}

juce::Colour StatusBar::getSyncStatusColor() const
{
    return juce::Colour (isSyncing ? syncingColour : idleColour);
}
