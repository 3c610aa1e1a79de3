/*
 * Wraps an effect's generic editor in a dialog window with a heading, a metadata line and a Close
 * button. The window takes the effect from its sandbox and creates the content, which in turn
 * creates the editor panel for the same effect. The Close button, the title bar and close() all
 * end the modal state with 0. Without a sandbox or an effect the window gets no content, and
 * updateControls then does nothing.
 */
#include "PluginWindow.h"

#include "core/Palette.h"

namespace
{
constexpr int windowWidth = 400;
constexpr int windowHeight = 500;
} // namespace

PluginWindow::PluginWindowContent::PluginWindowContent (PluginSandbox* sandboxToShow, PluginWindow* owner)
    : sandbox (sandboxToShow),
      window (owner)
{
    setOpaque (true);
    auto* shownEffect = sandbox != nullptr ? sandbox->getPlugin() : nullptr;

    // Without an effect no child is added and editorPanel stays null, which resized checks before
    // laying anything out.
    if (shownEffect == nullptr)
        return;

    nameLabel.setText (shownEffect->getName(), juce::dontSendNotification);
    nameLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, Palette::textOnLight);
    infoLabel.setText (shownEffect->getManufacturer() + " - " + shownEffect->getVersion() + " - " + shownEffect->getCategory(), juce::dontSendNotification);
    infoLabel.setFont (juce::Font (12.0f));
    infoLabel.setJustificationType (juce::Justification::centred);
    infoLabel.setColour (juce::Label::textColourId, Palette::textOnLight);
    editorPanel = std::make_unique<PluginEditorPanel> (shownEffect);

    // Content made without an owning window looks for the dialog around it at the time of the
    // click, since it has no parent yet during construction.
    closeButton.onClick = [this] {
        if (window != nullptr)
            window->close();
        else if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (infoLabel);
    addAndMakeVisible (*editorPanel);
    addAndMakeVisible (closeButton);
}

PluginWindow::PluginWindowContent::~PluginWindowContent() = default;

void PluginWindow::PluginWindowContent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::lightPanel);
}

void PluginWindow::PluginWindowContent::resized()
{
    if (editorPanel == nullptr)
        return;

    auto area = getLocalBounds();
    nameLabel.setBounds (area.removeFromTop (30).reduced (10, 5));
    infoLabel.setBounds (area.removeFromTop (20).reduced (10, 2));
    area.removeFromTop (10);
    // The bottom strip is taken before the panel gets the rest, so the button keeps its 50 px
    // however low the window is.
    auto bottom = area.removeFromBottom (50);
    editorPanel->setBounds (area);
    closeButton.setBounds (bottom.getCentreX() - 50, bottom.getY() + 10, 100, 30);
}

PluginWindow::PluginWindow (PluginSandbox* sandboxToShow)
    : juce::DialogWindow ("Plugin", Palette::dialogWindow, true, true),
      sandbox (sandboxToShow)
{
    if (sandbox != nullptr && sandbox->getPlugin() != nullptr)
    {
        // The window takes ownership of the content. Passing false keeps it from resizing to the
        // content, which has no size yet; centreWithSize sets the size below.
        setContentOwned (new PluginWindowContent (sandbox, this), false);
        setResizable (true, true);
        centreWithSize (windowWidth, windowHeight);
    }
}

PluginWindow::~PluginWindow() = default;

void PluginWindow::close()
{
    exitModalState (0);
}

bool PluginWindow::isShowing() const
{
    return juce::Component::getCurrentlyModalComponent() == this;
}

// Also reached by the Escape key, which the constructor's first true turns on.
void PluginWindow::closeButtonPressed()
{
    exitModalState (0);
}

PluginWindow::PluginWindowContent* PluginWindow::getWindowContent() const
{
    // Gives null when no content was set, so callers must check.
    return dynamic_cast<PluginWindowContent*> (getContentComponent());
}

void PluginWindow::updateControls()
{
    if (auto* content = getWindowContent())
        if (auto* panel = content->getEditorPanel())
            panel->updateControls();
}
