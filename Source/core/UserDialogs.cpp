#include "UserDialogs.h"

namespace
{
UserDialogs*& installedDialogs()
{
    static UserDialogs* installed = nullptr;
    return installed;
}
} // namespace

AlertSink makeDefaultAlertSink()
{
    return [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        UserDialogs::current().showMessage (icon, title, message);
    };
}

UserDialogs::UserDialogs() = default;

UserDialogs::~UserDialogs()
{
    *alive = false;

    if (installedDialogs() == this)
        installedDialogs() = nullptr;
}

UserDialogs& UserDialogs::current()
{
    if (auto* installed = installedDialogs())
        return *installed;

    static UserDialogs fallback;
    return fallback;
}

void UserDialogs::setCurrent (UserDialogs* dialogs)
{
    installedDialogs() = dialogs;
}

void UserDialogs::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                               const juce::String& buttonText)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, buttonText);
}

void UserDialogs::askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                               const juce::String& okText, const juce::String& cancelText,
                               std::function<void (int)> onResult)
{
    juce::AlertWindow::showOkCancelBox (icon, title, message, okText, cancelText, nullptr,
                                        juce::ModalCallbackFunction::create ([onResult = std::move (onResult)] (int result) {
                                            if (onResult)
                                                onResult (result);
                                        }));
}

void UserDialogs::askYesNoCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  const juce::String& yesText, const juce::String& noText, const juce::String& cancelText,
                                  std::function<void (int)> onResult)
{
    juce::AlertWindow::showYesNoCancelBox (icon, title, message, yesText, noText, cancelText, nullptr,
                                           juce::ModalCallbackFunction::create ([onResult = std::move (onResult)] (int result) {
                                               if (onResult)
                                                   onResult (result);
                                           }));
}

void UserDialogs::askWithButtons (const ButtonQuestion& question, std::function<void (int)> onResult)
{
    auto* window = new juce::AlertWindow (question.title, question.message, question.icon);

    if (question.content != nullptr)
        window->addCustomComponent (question.content.get());

    const auto& buttons = question.buttons;

    for (int i = 0; i < buttons.size(); ++i)
        window->addButton (buttons[i], i == buttons.size() - 1 && buttons.size() > 1 ? 0 : i + 1);

    // The window deletes itself once answered; the content is released after it, with the callback.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([content = question.content, onResult = std::move (onResult)] (int result) {
                                 if (onResult)
                                     onResult (result);
                             }),
                             true);
}

void UserDialogs::promptForText (const TextPrompt& prompt, std::function<void (int, const juce::String&)> onResult)
{
    auto* window = new juce::AlertWindow (prompt.title, prompt.message, prompt.icon);
    window->addTextEditor (prompt.editorName, prompt.initialText, prompt.editorLabel, false);

    if (prompt.returnAndEscapeKeys)
    {
        window->addButton (prompt.okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (prompt.cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    else
    {
        window->addButton (prompt.okText, 1);
        window->addButton (prompt.cancelText, 0);
    }

    // The window is deleted after the callback has read its editor.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, name = prompt.editorName, onResult = std::move (onResult)] (int result) {
                                 const auto text = safeWindow != nullptr ? safeWindow->getTextEditorContents (name) : juce::String();

                                 if (onResult)
                                     onResult (result, text);

                                 delete safeWindow.getComponent();
                             }),
                             false);
}

void UserDialogs::chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen)
{
    activeChooser = std::make_unique<juce::FileChooser> (request.title, request.initialFileOrDirectory,
                                                         request.filePatterns, request.useNativeDialog);

    activeChooser->launchAsync (request.flags, [token = alive, onChosen = std::move (onChosen)] (const juce::FileChooser& chooser) {
        if (*token && onChosen)
            onChosen (chooser.getResult());
    });
}

std::unique_ptr<juce::Component> UserDialogs::openAlert (const AlertRequest& request, std::function<void (int)> onResult)
{
    auto window = std::make_unique<juce::AlertWindow> (request.title, request.message, request.icon);
    const auto& buttons = request.buttons;

    for (int i = 0; i < buttons.size(); ++i)
    {
        const auto isLast = i == buttons.size() - 1 && buttons.size() > 1;
        window->addButton (buttons[i],
                           isLast ? 0 : i + 1,
                           i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress(),
                           isLast ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
    }

    window->enterModalState (true, juce::ModalCallbackFunction::create ([onResult = std::move (onResult)] (int result) {
                                 if (onResult)
                                     onResult (result);
                             }),
                             false);

    return window;
}

AlertSink UserDialogs::asAlertSink()
{
    return [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        showMessage (icon, title, message);
    };
}
