#pragma once

#include "AlertSink.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The one place through which the workspace (and any component given it) shows alert boxes,
    asks questions and opens file choosers.

    Every dialog is asynchronous: a call returns at once and its callback runs later on the message
    thread. The default implementation uses the framework's boxes and choosers; tests derive from
    it and answer the dialogs themselves.
*/
class UserDialogs
{
public:
    /** A text prompt in an alert window with one text editor and OK (1) / Cancel (0). */
    struct TextPrompt
    {
        juce::String title, message;
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::String editorName { "text" };
        juce::String initialText;
        juce::String editorLabel;
        bool returnAndEscapeKeys = true; // OK on Return, Cancel on Escape
    };

    /** A file chooser; the callback gets the chosen file, or an empty File when it was dismissed. */
    struct FileRequest
    {
        juce::String title;
        juce::File initialFileOrDirectory;
        juce::String filePatterns;
        int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        bool useNativeDialog = true;
    };

    UserDialogs();
    virtual ~UserDialogs();

    /** An information, warning or error box with one button. */
    virtual void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              const juce::String& buttonText = {});

    /** Two buttons; the callback gets 1 for the first and 0 for the second or a dismissed box. */
    virtual void askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              const juce::String& okText, const juce::String& cancelText,
                              std::function<void (int)> onResult);

    /** Three buttons; the callback gets 1, 2 for the second and 0 for the third or a dismissed box. */
    virtual void askYesNoCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                 const juce::String& yesText, const juce::String& noText, const juce::String& cancelText,
                                 std::function<void (int)> onResult);

    /** The callback gets the button's result and the editor's text. */
    virtual void promptForText (const TextPrompt& prompt, std::function<void (int result, const juce::String& text)> onResult);

    /** Opens one chooser; a new one replaces (and closes) the chooser still open. */
    virtual void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen);

    /** This seam as the alert function that some components take. */
    AlertSink asAlertSink();

private:
    std::unique_ptr<juce::FileChooser> activeChooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserDialogs)
};
