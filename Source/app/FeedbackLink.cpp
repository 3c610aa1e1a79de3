/*
 * Keeps a link label in step with the address held in the settings and launches the browser on it.
 * A click runs refresh() first, so the label's visibility doubles as the answer to whether the
 * address may be opened. openInBrowser() tests its argument again, since it is public and takes
 * any string.
 */
#include "FeedbackLink.h"

#include "SettingsFile.h"
#include "core/Palette.h"

FeedbackLink::FeedbackLink()
{
    label.setText ("Leave Feedback", juce::dontSendNotification);
    juce::Font feedbackFont (12.0f, juce::Font::plain);
    feedbackFont.setUnderline (true);
    label.setFont (feedbackFont);
    label.setColour (juce::Label::textColourId, Palette::link);
    label.setJustificationType (juce::Justification::centredRight);
    label.setTooltip ("Share your feedback with us!");
    label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

FeedbackLink::~FeedbackLink()
{
    // Reaps a launcher that has already ended; one still running is not waited for.
    if (browserLauncher != nullptr)
        browserLauncher->isRunning();
}

void FeedbackLink::refresh()
{
    SettingsFile::read ([this] (juce::PropertiesFile& settings) { url = settings.getValue (urlKey).trim(); });
    label.setVisible (isWebAddress (url));
}

void FeedbackLink::clicked()
{
    refresh();

    if (label.isVisible())
        openInBrowser (url);
}

bool FeedbackLink::isWebAddress (const juce::String& address)
{
    const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    return (scheme == "http" || scheme == "https") && address.startsWithIgnoreCase (scheme + "://")
           && address.length() > scheme.length() + 3 && juce::URL (address).isWellFormed();
}

bool FeedbackLink::openInBrowser (const juce::String& address)
{
    if (! isWebAddress (address))
    {
        juce::Logger::writeToLog ("Feedback: refusing to open a non-web address");
        return false;
    }

    // The previous launcher is asked once more, which reaps it when it has ended.
    if (browserLauncher != nullptr)
        browserLauncher->isRunning();

    // An argument list, not a command line: nothing in the address reaches a shell.
    browserLauncher = std::make_unique<juce::ChildProcess>();
    // The 0 asks for no captured output. A true result means the process was launched, not that a
    // page opened.
    const auto started = browserLauncher->start (juce::StringArray { "xdg-open", address }, 0);

    if (! started)
        juce::Logger::writeToLog ("Feedback: could not start the web browser");

    return started;
}
