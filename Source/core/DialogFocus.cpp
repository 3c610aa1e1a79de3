#include "DialogFocus.h"

namespace
{
/** Waits for the focus to come to the box's window and passes it on to the box, once; deletes
    itself then, or when the box is gone. */
class PendingFocus : private juce::FocusChangeListener,
                     private juce::ComponentListener
{
public:
    explicit PendingFocus (juce::TextEditor& textBox)
        : box (&textBox)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        textBox.addComponentListener (this);
    }

    ~PendingFocus() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);

        if (box != nullptr)
            box->removeComponentListener (this);
    }

private:
    void globalFocusChanged (juce::Component* focused) override
    {
        auto* window = box->getTopLevelComponent();

        if (focused == nullptr || (focused != window && ! window->isParentOf (focused)))
            return;

        // The first focus in the box's window: the box takes it from the window or a button, not
        // from another text box that the user chose meanwhile.
        if (dynamic_cast<juce::TextEditor*> (focused) == nullptr && box->isShowing())
            box->grabKeyboardFocus();

        finish();
    }

    void componentBeingDeleted (juce::Component&) override
    {
        box->removeComponentListener (this);
        box = nullptr;
        finish();
    }

    void finish() { delete this; }

    juce::TextEditor* box;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingFocus)
};
} // namespace

juce::TextEditor* DialogFocus::findTextBox (juce::Component& window)
{
    if (auto traverser = window.createKeyboardFocusTraverser())
        for (auto* c : traverser->getAllComponents (&window))
            if (auto* box = dynamic_cast<juce::TextEditor*> (c); box != nullptr && ! box->isReadOnly() && box->isShowing() && box->isEnabled())
                return box;

    return nullptr;
}

void DialogFocus::giveTo (juce::TextEditor& box)
{
    // A window that wants the keyboard itself takes it from the box when the window system's focus
    // comes to it (which on X follows the window's opening as an event): it leaves the keyboard to
    // the box instead, as the framework's alert windows do. Keys that come with that event are
    // then the box's too, before any notice of the focus could run.
    if (auto* window = dynamic_cast<juce::TopLevelWindow*> (box.getTopLevelComponent()))
        window->setWantsKeyboardFocus (false);

    if (box.isShowing())
        box.grabKeyboardFocus();

    if (! box.hasKeyboardFocus (false))
        new PendingFocus (box);
}

void DialogFocus::giveToTextBox (juce::Component& window)
{
    if (auto* box = findTextBox (window))
        giveTo (*box);
}

void DialogFocus::giveToOpenedFileChooser()
{
    if (auto* window = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
        giveToTextBox (*window);
}
