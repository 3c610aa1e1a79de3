#pragma once

#include "UserDialogs.h"

#include <functional>
#include <memory>

/** Holds the one asynchronous alert box of its owner: showing a new box dismisses the one it held,
    and destroying the holder dismisses its box. Nothing blocks: the answer arrives through the
    callback (the index of the button pressed, 0 for the last or a dismissal). The box itself comes
    from UserDialogs::current().

    Tests install an interceptor to see every box shown through any holder and to answer it.
*/
class AsyncAlertHolder
{
public:
    using Request = UserDialogs::AlertRequest;

    /** Returns the answer the user would have given (a button's 1-based index, 0 for the last). */
    using Interceptor = std::function<int (const Request&)>;

    AsyncAlertHolder();
    ~AsyncAlertHolder();

    /** Shows a box with the buttons (the first is the default; none gives "OK"). */
    void show (juce::MessageBoxIconType icon,
               const juce::String& title,
               const juce::String& message,
               juce::StringArray buttons = {},
               std::function<void (int result)> onResult = {});

    /** Closes the current box, if any, without calling its callback. */
    void dismiss();

    bool isShowing() const;

    static void setInterceptor (Interceptor interceptor);

private:
    std::unique_ptr<juce::Component> window;
    int shownSerial = 0; // a callback answers only the box that is still the one shown
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncAlertHolder)
};
