#pragma once

#include "HttpRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What a panel shows where a list could not be read: what failed and why, with a "Retry" button.
    An empty list is a result; this is the face of a failure, so a panel shows one or the other.
    It paints its own dark ground, so that it reads the same on light and dark panels.

    Message thread only. Hidden until showFailure; Retry hides it and calls onRetry.
*/
class LoadFailureNote : public juce::Component
{
public:
    LoadFailureNote();

    /** Called when Retry is pressed (the note is hidden first). */
    std::function<void()> onRetry;

    /** Shows "<what> could not be loaded. <why>" for a request that did not succeed, e.g. what =
        "The permissions"; the reason follows from the response (describeFailure). */
    void showFailure (const juce::String& what, const lumivard::net::HttpResponse& response);

    /** Shows a text of the caller's own. */
    void showText (const juce::String& text);

    /** Hides the note (a list arrived, or a new read starts). */
    void clear();

    bool isShowingFailure() const { return isVisible(); }
    juce::String getText() const { return message.getText(); }
    juce::TextButton& getRetryButton() { return retryButton; }

    /** The height the note needs at the given width. */
    int getPreferredHeight (int width) const;

    /** Lays the note over the top of the area (the list's), as high as its text needs; it keeps
        the area for the texts shown later. */
    void placeAtTopOf (juce::Rectangle<int> area);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** "<what> could not be loaded. <why>": the text showFailure shows. */
    static juce::String failureText (const juce::String& what, const lumivard::net::HttpResponse& response);

private:
    void fitToArea();

    juce::Label message;
    juce::TextButton retryButton { "Retry" };
    juce::Rectangle<int> area;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadFailureNote)
};
