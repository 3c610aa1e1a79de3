/*
 * Draws the bar of state labels, with a general notice and an output notice in the space they
 * leave. The setters put new text, and where it matters a new colour, into a label and then lay
 * out the whole row again, because the width of each state follows its text. resized() places the
 * states from the left and gives what remains to layOutNotices(), which chooses how long a form of
 * the output notice fits beside the general one. Colours pass through Palette::readableOn against
 * the same background that paint() fills.
 */
#include "StatusBar.h"

#include "core/Palette.h"

namespace
{
// Looked up from the default look and feel at each call. Painting and the choice of readable text
// colours both use it, so the two cannot drift apart.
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

juce::Colour colourOf (StatusBar::Link state)
{
    // Connecting and retrying share one colour and differ only in their word. Off leaves the
    // switch for the red below.
    switch (state)
    {
        case StatusBar::Link::on: return Palette::connected;
        case StatusBar::Link::connecting:
        case StatusBar::Link::retrying: return juce::Colours::orange;
        case StatusBar::Link::off: break;
    }

    return Palette::signalRed;
}

/** The width in which the label shows the text whole, on one line. */
int widthToShow (const juce::Label& label, const juce::String& text)
{
    // No text takes no width at all, not even the border's, so an empty output notice leaves its
    // room to the general notice.
    if (text.isEmpty())
        return 0;

    // Rounded up, with the border and 2 pixels to spare: a text of 40.3 pixels with borders of 3
    // on each side gets 41 + 6 + 2 = 49.
    return (int) std::ceil (label.getFont().getStringWidthFloat (text)) + label.getBorderSize().getLeftAndRight() + 2;
}

/** The width in which the label shows the text whole over two lines, broken between words as
    the label breaks it: half the text, then at most one more word. */
int widthOnTwoLines (const juce::Label& label, const juce::String& text)
{
    const auto font = label.getFont();
    float longestWord = 0.0f;

    for (const auto& word : juce::StringArray::fromTokens (text, false))
        longestWord = juce::jmax (longestWord, font.getStringWidthFloat (word + " "));

    // For a text 200 pixels wide whose longest word with its space takes 50, this gives 100 + 50,
    // plus the border and 2 pixels to spare.
    return (int) std::ceil (font.getStringWidthFloat (text) / 2.0f + longestWord) + label.getBorderSize().getLeftAndRight() + 2;
}

juce::String wordOf (StatusBar::Link state)
{
    switch (state)
    {
        case StatusBar::Link::on: return "On";
        case StatusBar::Link::connecting: return "Connecting";
        case StatusBar::Link::retrying: return "Retrying";
        case StatusBar::Link::off: break;
    }

    return "Off";
}
} // namespace

StatusBar::StatusBar()
{
    setLabel (connectionLabel, "Disconnected", juce::Colour (disconnectedColour));
    setLabel (syncLabel, "Idle", juce::Colour (idleColour));
    // The project, collaborator and role labels get their colour here; their setters later change
    // only the text.
    setLabel (projectLabel, "No Project", Palette::text);
    setLabel (collaboratorsLabel, "Collaborators: 0", Palette::text);
    setLabel (roleLabel, "Role: None", Palette::text);
    setLabel (cloudLabel, "Cloud: Ready", Palette::cloudReady);
    setLabel (notificationsLabel, "Notifications: Off", Palette::signalRed);
    setLabel (chatLabel, "Chat: Off", Palette::signalRed);

    noticeLabel.setColour (juce::Label::textColourId, Palette::readableOn (barBackground(), Palette::text));
    outputLabel.setColour (juce::Label::textColourId, Palette::readableOn (barBackground(), Palette::pending));

    for (auto* label : { &connectionLabel, &syncLabel, &projectLabel, &collaboratorsLabel, &roleLabel, &cloudLabel, &notificationsLabel, &chatLabel, &noticeLabel, &outputLabel })
    {
        label->setFont (juce::Font (11.0f, juce::Font::plain));
        label->setJustificationType (label == &outputLabel ? juce::Justification::centredRight : juce::Justification::centredLeft);
        label->setMinimumHorizontalScale (1.0f); // a text that does not fit is cut, never squeezed
        label->setBorderSize ({ 1, 3, 1, 3 });
        addAndMakeVisible (label);
    }

    // Must follow the loop, which gives every label a border of 1 pixel above and below.
    noticeLabel.setBorderSize ({ 0, 3, 0, 3 }); // two lines of its font fit the bar's height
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
    juce::Rectangle<int> row (8, 4, juce::jmax (0, getWidth() - 16), 16);

    // Each state takes the width of its text and no more, so that the notices keep the rest of
    // the row; on a narrow bar the labels at the right end shrink to nothing first.
    auto take = [&row] (juce::Label& label, int width) {
        label.setBounds (row.removeFromLeft (width));
        row.removeFromLeft (gap);
    };

    take (connectionLabel, widthToShow (connectionLabel, connectionLabel.getText()));
    take (syncLabel, widthToShow (syncLabel, syncLabel.getText()));
    take (cloudLabel, widthToShow (cloudLabel, cloudLabel.getText()));
    // A long project name may take a quarter of what the first three labels left, or the minimum
    // width if that is more. With 600 pixels left the quarter is 150; a shorter name takes only
    // its own width.
    take (projectLabel, juce::jmin (widthToShow (projectLabel, projectLabel.getText()), juce::jmax (minimumProjectWidth, row.getWidth() / 4)));

    for (auto* label : { &collaboratorsLabel, &roleLabel, &notificationsLabel, &chatLabel })
        take (*label, widthToShow (*label, label->getText()));

    // The row goes over by value and now holds only what the states left, which can be nothing.
    layOutNotices (row);
}

void StatusBar::layOutNotices (juce::Rectangle<int> row)
{
    // The output notice stays whole beside a notice that leaves it the room. Else it gives way to
    // the longest of its shorter forms that leaves the notice one line, or else two, or else to
    // the shortest.
    const auto notice = noticeLabel.getText();
    // With no output notice the array is empty, and indexing it gives an empty string, so the
    // label ends up with no width.
    auto shown = outputForms[0];

    if (notice.isNotEmpty() && ! outputForms.isEmpty())
    {
        // Returns the first form that fits, which is the longest only because the forms are kept
        // from longest to shortest. With 500 pixels left and a notice of 300, a form may take 200
        // less the gap. The pointer refers into outputForms, which does not change here.
        const auto longestLeaving = [this, &row] (int noticeWidth) -> const juce::String* {
            for (const auto& form : outputForms)
                if (noticeWidth + gap + widthToShow (outputLabel, form) <= row.getWidth())
                    return &form;

            return nullptr;
        };

        if (const auto* form = longestLeaving (widthToShow (noticeLabel, notice)))
            shown = *form;
        else if (const auto* shorter = longestLeaving (widthOnTwoLines (noticeLabel, notice)))
            shown = *shorter;
        else
            shown = outputForms[outputForms.size() - 1];
    }

    outputLabel.setText (shown, juce::dontSendNotification);
    // Even the shortest form may be wider than the row, and is then cut to it. The output notice
    // takes its place first, and the general notice gets the rest.
    const auto outputWidth = juce::jmin (row.getWidth(), widthToShow (outputLabel, shown));
    outputLabel.setBounds (row.removeFromRight (outputWidth));

    if (outputWidth > 0)
        row.removeFromRight (juce::jmin (gap, row.getWidth()));

    // The bar's whole height: a notice longer than its room goes on over a second line.
    noticeLabel.setBounds (row.getX(), 0, row.getWidth(), getHeight());
}

void StatusBar::textChanged()
{
    // Called directly because the bar's own size has not changed, so JUCE would not call it, yet
    // the label widths depend on the new text.
    resized();
    repaint();
}

void StatusBar::setConnectionStatus (bool connected, int editsWaiting, int editsLost)
{
    // Set before the label is coloured, since getConnectionStatusColor() reads it; setSyncStatus()
    // keeps the same order with its flag.
    isConnected = connected;
    auto text = juce::String (connected ? "Connected" : "Disconnected");
    juce::StringArray details;

    // Waiting edits are counted only while disconnected, lost ones in either state. Offline with 3
    // waiting and 2 lost, the label reads "Disconnected (3, 2 lost)"; once connected it reads
    // "Connected (2 lost)".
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
    // Spells out the bare numbers of the label; with nothing to count, the empty text removes the
    // earlier tooltip.
    connectionLabel.setTooltip (tip.joinIntoString ("; "));
    textChanged();
}

void StatusBar::setSyncStatus (bool syncing)
{
    isSyncing = syncing;
    setLabel (syncLabel, syncing ? "Syncing..." : "Idle", getSyncStatusColor());
    textChanged();
}

void StatusBar::setProjectName (const juce::String& name)
{
    projectName = name;
    projectLabel.setText (name.isEmpty() ? juce::String ("No Project") : "Project: " + name, juce::dontSendNotification);
    projectLabel.setTooltip (projectLabel.getText()); // a long name is cut
    textChanged();
}

void StatusBar::setActiveCollaboratorsCount (int count)
{
    collaboratorCount = count;
    collaboratorsLabel.setText ("Collaborators: " + juce::String (count), juce::dontSendNotification);
    textChanged();
}

void StatusBar::setCurrentUserRole (UserRole role)
{
    currentRole = role;
    roleLabel.setText ("Role: " + roleToString (role), juce::dontSendNotification);
    textChanged();
}

void StatusBar::setUserId (const juce::String& userId)
{
    // No label shows the id, so nothing is laid out again.
    statusUserId = userId;
}

void StatusBar::setP2PStatus (bool available, const juce::String& text)
{
    cloudAvailable = available;
    cloudStatusText = text;
    setLabel (cloudLabel, "Cloud: Ready", Palette::cloudReady);
    textChanged();
}

void StatusBar::setCloudStatus (Link state)
{
    // An idle cloud link is shown in grey, not in the red "Off" of notifications and chat. Only
    // connecting and retrying use the shared words and colours, as in "Cloud: Retrying" in orange.
    if (state == Link::off)
        setLabel (cloudLabel, "Cloud: Idle", juce::Colours::grey);
    else
        setLabel (cloudLabel, state == Link::on ? juce::String ("Cloud: Ready") : "Cloud: " + wordOf (state), state == Link::on ? Palette::cloudReady : colourOf (state));

    textChanged();
}

void StatusBar::setNotificationsStatus (Link state, const juce::String& detail)
{
    setLabel (notificationsLabel, "Notifications: " + wordOf (state), colourOf (state));
    // The detail replaces the one before it, so a call without any also clears an outdated
    // explanation.
    notificationsLabel.setTooltip (detail);
    textChanged();
}

void StatusBar::setChatStatus (Link state, const juce::String& detail)
{
    setLabel (chatLabel, "Chat: " + wordOf (state), colourOf (state));
    chatLabel.setTooltip (detail);
    textChanged();
}

void StatusBar::setNotice (const juce::String& text)
{
    // There is one notice at a time: a new text replaces the old, and an empty one takes it down.
    // ServerProject::permissionsRead compares the shown text with its own before it clears it, so
    // that another notice stays.
    noticeLabel.setText (text, juce::dontSendNotification);
    noticeLabel.setTooltip (text);
    textChanged();
}

void StatusBar::setOutputNotice (const juce::String& text, const juce::StringArray& shorterTexts)
{
    juce::StringArray forms;

    // Without a main text the shorter ones are dropped too, which clears the output notice. The
    // caller passes them from longest to shortest, as layOutNotices() takes the first that fits
    // and falls back on the last.
    if (text.isNotEmpty())
    {
        forms.add (text);
        forms.addArray (shorterTexts);
    }

    // Repeating the same notice costs no new layout. The main text is among the compared forms, so
    // the tooltip is still right as well.
    if (forms == outputForms)
        return;

    outputForms = forms;
    outputLabel.setTooltip (text);
    textChanged();
}

void StatusBar::clearStatus()
{
    isConnected = false;
    setLabel (connectionLabel, "Disconnected", juce::Colour (disconnectedColour));
    isSyncing = false;
    setLabel (syncLabel, "Idle", juce::Colour (idleColour));
    // This call and the two after it lay out the row again, which also covers the two labels set
    // directly above. The cloud, notification and chat states and both notices stay as they are.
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

    // Reached only by a value that is none of the roles above.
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
