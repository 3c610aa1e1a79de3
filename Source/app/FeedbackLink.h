#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The top bar's "Leave Feedback" link: its label, the feedback form's address read from the
    settings (the link shows only for a well-formed http or https address) and the web browser
    opened on a click, with the address handed to xdg-open as an argument, never to a shell.
    Message thread only; the owner adds the label and passes its clicks on.
*/
class FeedbackLink
{
public:
    /** The settings key of the feedback form's address; empty (and the link hidden) by default. */
    static constexpr const char* urlKey = "feedback.formUrl";

    FeedbackLink();
    ~FeedbackLink();

    juce::Label& getLabel() { return label; }

    /** Reads the address from the settings; the label shows only while it is usable. */
    void refresh();

    /** A click on the label: reads the address again and opens it when it is usable. */
    void clicked();

    /** Opens an http or https address in the default browser, with no shell in between. */
    bool openInBrowser (const juce::String& address);

    /** True for a well-formed http or https address. */
    static bool isWebAddress (const juce::String& address);

private:
    juce::Label label;
    juce::String url;
    std::unique_ptr<juce::ChildProcess> browserLauncher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackLink)
};
