/*
 * Builds the small form in which the user edits the backend address, and checks the address before
 * ServerConfig takes it. show() wraps a new form in a modal window and returns at once; from then
 * on the two buttons drive it. Save runs the checks in order and stops at the first that fails,
 * leaving the form open for a correction. When all of them pass, the address is stored, the
 * caller's callback runs and the window closes. Cancel closes the window without touching
 * ServerConfig.
 */
#include "ServerSettingsDialog.h"

#include "ServerConfig.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"

namespace
{
const juce::Colour& accent = Palette::accent;
const juce::Colour& darkBackground = Palette::signInTop;
} // namespace

ServerSettingsDialog::ServerSettingsDialog (std::function<void()> callback)
    : onSettingsChanged (std::move (callback))
{
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, accent);

    descriptionLabel.setText ("Configure your authentication server URL. This is your cloud backend deployment URL.\n"
                              "Collaboration uses secure WebSocket connections through the cloud.",
                              juce::dontSendNotification);
    descriptionLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    descriptionLabel.setJustificationType (juce::Justification::centred);
    descriptionLabel.setColour (juce::Label::textColourId, Palette::secondaryText);

    // Must run before the placeholder is set below: its colour is made readable against the
    // editor's background, which is looked up from the editor and is set in here.
    styleComponents();

    urlEditor.setText (ServerConfig::getInstance().getAuthUrl(), juce::sendNotification);
    urlEditor.setTextToShowWhenEmpty (ServerConfig::builtInDefaultUrl, Palette::readableOn (urlEditor.findColour (juce::TextEditor::backgroundColourId), Palette::placeholderText));

    saveButton.onClick = [this] { saveSettings(); };
    cancelButton.onClick = [this] { closeDialog (0); };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &descriptionLabel, &urlLabel, &urlEditor, &saveButton, &cancelButton })
        addAndMakeVisible (c);

    // Setting the size calls resized(), which places the children, so it comes after they are
    // added.
    setSize (450, 250);
}

void ServerSettingsDialog::styleComponents()
{
    urlLabel.setColour (juce::Label::textColourId, Palette::text);

    urlEditor.setColour (juce::TextEditor::backgroundColourId, Palette::editorBackground);
    urlEditor.setColour (juce::TextEditor::textColourId, Palette::text);
    urlEditor.setColour (juce::TextEditor::outlineColourId, Palette::editorOutline);
    urlEditor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    urlEditor.setFont (juce::Font (14.0f, juce::Font::plain));

    saveButton.setColour (juce::TextButton::buttonColourId, accent);
    saveButton.setColour (juce::TextButton::textColourOffId, darkBackground);
    saveButton.setColour (juce::TextButton::textColourOnId, darkBackground);

    cancelButton.setColour (juce::TextButton::buttonColourId, Palette::secondaryButton);
    cancelButton.setColour (juce::TextButton::textColourOffId, Palette::text);
    cancelButton.setColour (juce::TextButton::textColourOnId, Palette::text);
}

void ServerSettingsDialog::show (juce::Component*, std::function<void()> onSettingsChanged)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Server Settings";
    options.dialogBackgroundColour = darkBackground;
    // The window owns the form and deletes it with itself, so the caller keeps no pointer to it.
    options.content.setOwned (new ServerSettingsDialog (std::move (onSettingsChanged)));
    // Escape acts as the window's close button, so it leaves without saving, as Cancel does.
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = nullptr;

    // The window is shown without blocking. The focus can only be given once the window exists,
    // and not at all if none was launched.
    if (auto* window = options.launchAsync())
        DialogFocus::giveToTextBox (*window);
}

void ServerSettingsDialog::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (darkBackground, 0.0f, Palette::signInBottom, (float) getHeight()));
    g.fillAll();
}

void ServerSettingsDialog::resized()
{
    auto area = getLocalBounds().reduced (25);
    titleLabel.setBounds (area.removeFromTop (35));
    area.removeFromTop (10);
    descriptionLabel.setBounds (area.removeFromTop (50));
    area.removeFromTop (20);
    urlLabel.setBounds (area.removeFromTop (22));
    urlEditor.setBounds (area.removeFromTop (35));
    area.removeFromTop (20);

    auto buttonRow = area.removeFromTop (40);
    // The width is read before the strip is cut off: of 400 pixels, Cancel takes (400 - 15) / 2 =
    // 192, the gap 15 and Save the remaining 193.
    cancelButton.setBounds (buttonRow.removeFromLeft ((buttonRow.getWidth() - 15) / 2));
    buttonRow.removeFromLeft (15);
    saveButton.setBounds (buttonRow);
}

bool ServerSettingsDialog::saveSettings()
{
    // The trimmed text is what is checked and stored, so an address of spaces alone counts as
    // empty.
    const auto url = urlEditor.getText().trim();

    if (url.isEmpty())
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Invalid Settings", "Please enter a valid server URL.");
        return false;
    }

    // Asked before the check of the host, so that an address without a scheme, such as
    // "localhost:3000", is told what it lacks. The case of the scheme does not matter.
    if (! url.startsWithIgnoreCase ("http://") && ! url.startsWithIgnoreCase ("https://"))
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Invalid URL", "Server URL must start with http:// or https://");
        return false;
    }

    // Passwords and tokens travel to this address, so plain http is only for this computer.
    if (! ServerConfig::isAllowedAddress (url))
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Invalid URL",
                   "http:// is only allowed for a server on this computer (localhost). Use https:// for any other server.");
        return false;
    }

    // Stored before the callback runs, so that a callback that asks ServerConfig for the address
    // finds the new one.
    ServerConfig::getInstance().setAuthUrl (url);
    showAlert (juce::MessageBoxIconType::InfoIcon, "Settings Saved", "Server settings have been saved successfully.");

    if (onSettingsChanged)
        onSettingsChanged();

    // Closing comes last, because the form belongs to the window and goes when the window does.
    closeDialog (1);
    return true;
}

void ServerSettingsDialog::closeDialog (int result)
{
    // Outside a DialogWindow this does nothing, so saveSettings() also works on a form that was
    // never launched. The result is 1 after a save and 0 after Cancel.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}
