#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Where a component's asynchronous alert boxes go: by default the process's UserDialogs seam;
    owners and tests may give a component another. */
using AlertSink = std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)>;

/** An alert function that shows its boxes through UserDialogs::current(). */
AlertSink makeDefaultAlertSink();

/** The one place through which the system shows alert boxes, asks questions and opens file
    choosers. The workspace owns one and gives it to its components; everything else reaches the
    process's seam through current(), which its owner may replace (AlertSink and AsyncAlertHolder
    both end here).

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
        juce::String okText { "OK" }, cancelText { "Cancel" };
        bool requireText = false; // OK (and Return) only once the editor holds more than spaces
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

    /** A box with buttons that its caller holds and may close early (see AsyncAlertHolder). */
    struct AlertRequest
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
    };

    /** A question with buttons of the caller's choosing and, optionally, a component of the
        caller's shown above them (a formatted message, say), kept alive until the box is answered. */
    struct ButtonQuestion
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
        std::shared_ptr<juce::Component> content;
    };

    UserDialogs();
    virtual ~UserDialogs();

    /** The process's seam: the one installed by setCurrent, else a default one. Message thread. */
    static UserDialogs& current();

    /** Installs the seam that current() returns (nullptr puts the default back). A seam that is
        destroyed while installed uninstalls itself. */
    static void setCurrent (UserDialogs* dialogs);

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

    /** The callback gets a button's 1-based index, 0 for the last of several or a dismissal. */
    virtual void askWithButtons (const ButtonQuestion& question, std::function<void (int result)> onResult);

    /** The box that askWithButtons shows, laid out and not yet shown: a question's own content
        sits clear of the icon. The holder keeps the content in place and must outlive the box. */
    struct QuestionBox
    {
        std::shared_ptr<juce::Component> contentHolder;
        std::unique_ptr<juce::AlertWindow> window;
    };
    static QuestionBox makeQuestionBox (const ButtonQuestion& question);

    /** The callback gets the button's result and the editor's text. The editor has the keyboard
        from the moment the box opens, so that typed keys never reach the window behind it. */
    virtual void promptForText (const TextPrompt& prompt, std::function<void (int result, const juce::String& text)> onResult);

    /** Opens one chooser; a new one replaces (and closes) the chooser still open. */
    virtual void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen);

    /** Shows the buttons (the first answers Return, the last of several Escape); the callback gets
        a button's 1-based index, 0 for the last or a dismissal. Returns the box, which the caller
        keeps and may close by exiting its modal state, or nullptr when the seam answers otherwise. */
    virtual std::unique_ptr<juce::Component> openAlert (const AlertRequest& request, std::function<void (int result)> onResult);

    /** This seam as the alert function that some components take. */
    AlertSink asAlertSink();

private:
    std::unique_ptr<juce::FileChooser> activeChooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserDialogs)
};
