/*
 * Shows message boxes, button questions, a text prompt and a file chooser, none of which blocks
 * its caller: each call opens its window and returns, and the answer arrives later in the
 * callback. Code without a seam of its own goes through current(), which reads one process-wide
 * pointer that setCurrent writes and the destructor clears. The dialogs differ in who frees the
 * window: the framework, the callback, or the caller that receives it. Only the file chooser is a
 * member, so its callback checks a shared flag before it reports.
 */
#include "UserDialogs.h"

#include "DialogFocus.h"

namespace
{
// Returns a reference to the one static pointer, so the same function serves for reading and for
// assigning. It does not own what it points to.
UserDialogs*& installedDialogs()
{
    static UserDialogs* installed = nullptr;
    return installed;
}

/** Holds a question's own content to the right of the alert's icon. The alert puts its custom
    components at a tenth of its width, which lies under the icon that juce::LookAndFeel_V4 draws
    in a square of up to 130 px set 13 px beyond the window's top-left corner: its first line of
    text would sit on the icon. */
class BesideTheIcon : public juce::Component
{
public:
    explicit BesideTheIcon (juce::Component& contentToHold) : content (contentToHold)
    {
        // The alert is 1.25 times as wide as its widest custom component and puts it at a tenth of
        // that: a gutter g puts the content at (width + g) / 8 + g.
        const auto gutter = (int) std::ceil ((iconReach + iconGap - content.getWidth() / 8.0) / 1.125);
        addAndMakeVisible (content);
        setSize (content.getWidth() + juce::jmax (0, gutter), content.getHeight());
        // setSize does not trigger moved(), so the content gets its first position here, while
        // getX() is still 0.
        moved();
    }

    void moved() override
    {
        // Uses the position the alert really gave the holder, which differs from the estimate if
        // the alert is wider. With 400 px of content and a holder at x = 58, 129 - 58 = 71 puts
        // the content at 129 in the window. A holder further right needs less, and the limits keep
        // the content inside the holder.
        const auto x = juce::jlimit (0, getWidth() - content.getWidth(), iconReach + iconGap - getX());
        content.setTopLeftPosition (x, 0);
    }

private:
    static constexpr int iconReach = 117, iconGap = 12;
    juce::Component& content;
};
} // namespace

AlertSink makeDefaultAlertSink()
{
    return [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        // Looks the seam up on each call, so a sink made before setCurrent still reaches the seam
        // installed afterwards.
        UserDialogs::current().showMessage (icon, title, message);
    };
}

UserDialogs::UserDialogs() = default;

// Clears the shared flag first, so that a chooser callback still holding it does not report to a
// caller after this object is gone.
UserDialogs::~UserDialogs()
{
    *alive = false;

    // Another seam may have been installed since; only this object's own entry is withdrawn.
    if (installedDialogs() == this)
        installedDialogs() = nullptr;
}

UserDialogs& UserDialogs::current()
{
    if (auto* installed = installedDialogs())
        return *installed;

    // Built at the first call that finds nothing installed. It is not stored in the installed
    // pointer, so a later setCurrent takes effect at once.
    static UserDialogs fallback;
    return fallback;
}

// Keeps the bare pointer: the caller still owns the seam and must keep it alive while it is
// installed.
void UserDialogs::setCurrent (UserDialogs* dialogs)
{
    installedDialogs() = dialogs;
}

void UserDialogs::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                               const juce::String& buttonText)
{
    // With an empty buttonText, JUCE labels the button "OK" itself.
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, buttonText);
}

void UserDialogs::askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                               const juce::String& okText, const juce::String& cancelText,
                               std::function<void (int)> onResult)
{
    // Passing a callback makes this call return at once, so its return value carries no answer.
    // The callback owns onResult and does not capture this, so the box may outlive the seam.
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

UserDialogs::QuestionBox UserDialogs::makeQuestionBox (const ButtonQuestion& question)
{
    QuestionBox box;
    box.window = std::make_unique<juce::AlertWindow> (question.title, question.message, question.icon);

    if (question.content != nullptr)
    {
        // Without an icon there is nothing to avoid, so the content goes in directly and
        // contentHolder stays null.
        if (question.icon != juce::MessageBoxIconType::NoIcon)
        {
            box.contentHolder = std::make_shared<BesideTheIcon> (*question.content);
            box.window->addCustomComponent (box.contentHolder.get());
        }
        else
        {
            box.window->addCustomComponent (question.content.get());
        }
    }

    const auto& buttons = question.buttons;

    // The last of several buttons yields 0, the same result as a dismissal: three buttons give 1,
    // 2, 0. A single button gives 1, so pressing it can be told from dismissing the box.
    for (int i = 0; i < buttons.size(); ++i)
        box.window->addButton (buttons[i], i == buttons.size() - 1 && buttons.size() > 1 ? 0 : i + 1);

    return box;
}

void UserDialogs::askWithButtons (const ButtonQuestion& question, std::function<void (int)> onResult)
{
    // The local box ends with this function while the window stays open, so the callback takes its
    // own shared references to the content and its holder.
    auto box = makeQuestionBox (question);

    // The window deletes itself once answered; the content is released after it, with the callback.
    box.window.release()->enterModalState (true, juce::ModalCallbackFunction::create ([content = question.content, holder = box.contentHolder, onResult = std::move (onResult)] (int result) {
                                               if (onResult)
                                                   onResult (result);
                                           }),
                                           true);
}

// The callback reads the editor after the box has closed, so the window must outlive its modal
// state. It is therefore a raw pointer that the callback deletes, and the framework is told not
// to.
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

    auto* editor = window->getTextEditor (prompt.editorName);

    if (prompt.requireText && editor != nullptr)
    {
        // Finds the OK button by its label among the window's children. Its state is set once for
        // the initial text and again on each change: "Take 1" enables it, two spaces trim to
        // nothing and disable it. The lambda may hold bare pointers because button and editor both
        // belong to this window.
        for (auto* child : window->getChildren())
        {
            if (auto* ok = dynamic_cast<juce::TextButton*> (child); ok != nullptr && ok->getButtonText() == prompt.okText)
            {
                ok->setEnabled (editor->getText().trim().isNotEmpty());
                editor->onTextChange = [ok, editor] { ok->setEnabled (editor->getText().trim().isNotEmpty()); };
            }
        }
    }

    // The window is deleted after the callback has read its editor.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, name = prompt.editorName, onResult = std::move (onResult)] (int result) {
                                 // Copies the text before onResult runs. If the window has already
                                 // been destroyed, the safe pointer is null, the text is empty and
                                 // the delete below does nothing.
                                 const auto text = safeWindow != nullptr ? safeWindow->getTextEditorContents (name) : juce::String();

                                 if (onResult)
                                     onResult (result, text);

                                 delete safeWindow.getComponent();
                             }),
                             false);

    // Comes after enterModalState, which takes the keyboard focus for the window and would
    // otherwise undo this.
    if (editor != nullptr)
        DialogFocus::giveTo (*editor);
}

void UserDialogs::chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen)
{
    // The chooser must live until it is answered, long after this function returns, hence the
    // member. Assigning a new one destroys the one before it. The callback leaves the member
    // alone, so a finished chooser stays until the next request or the destructor.
    activeChooser = std::make_unique<juce::FileChooser> (request.title, request.initialFileOrDirectory,
                                                         request.filePatterns, request.useNativeDialog);

    activeChooser->launchAsync (request.flags, [token = alive, onChosen = std::move (onChosen)] (const juce::FileChooser& chooser) {
        // The token is a shared copy of the flag, so it can be read even when the seam no longer
        // exists.
        if (*token && onChosen)
            onChosen (chooser.getResult());
    });

    DialogFocus::giveToOpenedFileChooser();
}

std::unique_ptr<juce::Component> UserDialogs::openAlert (const AlertRequest& request, std::function<void (int)> onResult)
{
    auto window = std::make_unique<juce::AlertWindow> (request.title, request.message, request.icon);
    const auto& buttons = request.buttons;

    for (int i = 0; i < buttons.size(); ++i)
    {
        // Two buttons give 1 on Return and 0 on Escape. A single button gives 1 on Return and has
        // no Escape shortcut, since it does not count as the last of several.
        const auto isLast = i == buttons.size() - 1 && buttons.size() > 1;
        window->addButton (buttons[i],
                           isLast ? 0 : i + 1,
                           i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress(),
                           isLast ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
    }

    // The final false leaves deletion to the caller, who owns the returned window; automatic
    // deletion would free it twice.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([onResult = std::move (onResult)] (int result) {
                                 if (onResult)
                                     onResult (result);
                             }),
                             false);

    return window;
}

AlertSink UserDialogs::asAlertSink()
{
    // Captures this, so the seam must outlive the sink. Unlike makeDefaultAlertSink, it stays
    // bound to this seam whatever setCurrent installs, and a derived class's showMessage is the
    // one called.
    return [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        showMessage (icon, title, message);
    };
}
