/*
 * Shows one alert box at a time and passes on its answer only while that box is still current. The
 * box's callback carries the serial it was opened with and a weak pointer to the holder's flag, so
 * a late answer can tell that its box or holder is gone. With an interceptor installed, show takes
 * the answer from it at once and opens no window.
 */
#include "AsyncAlertHolder.h"

namespace
{
AsyncAlertHolder::Interceptor& currentInterceptor()
{
    static AsyncAlertHolder::Interceptor interceptor;
    return interceptor;
}
} // namespace

AsyncAlertHolder::AsyncAlertHolder() = default;

AsyncAlertHolder::~AsyncAlertHolder()
{
    *alive = false;
    dismiss();
}

void AsyncAlertHolder::setInterceptor (Interceptor interceptor)
{
    currentInterceptor() = std::move (interceptor);
}

bool AsyncAlertHolder::isShowing() const
{
    return window != nullptr && window->isCurrentlyModal();
}

void AsyncAlertHolder::dismiss()
{
    // Raised before the box closes: a box opened under serial 5 then finds 6, and its callback
    // reports nothing.
    ++shownSerial;

    if (window == nullptr)
        return;

    // Taken out first: exiting the modal state runs the (now stale) callback synchronously.
    auto old = std::move (window);

    if (old->isCurrentlyModal())
        old->exitModalState (0);
}

void AsyncAlertHolder::show (juce::MessageBoxIconType icon,
                             const juce::String& title,
                             const juce::String& message,
                             juce::StringArray buttons,
                             std::function<void (int)> onResult)
{
    dismiss();

    if (buttons.isEmpty())
        buttons.add ("OK");

    if (auto& interceptor = currentInterceptor())
    {
        const auto result = interceptor ({ icon, title, message, buttons });

        if (onResult)
            onResult (result);

        return;
    }

    const auto serial = shownSerial;
    std::weak_ptr<bool> holderAlive = alive;

    window = UserDialogs::current().openAlert ({ icon, title, message, buttons }, [this, serial, holderAlive, onResult] (int result) {
        const auto stillHeld = ! holderAlive.expired() && shownSerial == serial;

        // Deleting the window waits for a later message, as its own callback is still running. The
        // serial is tested again there, since a newer box may be in its place by then.
        if (stillHeld)
            juce::MessageManager::callAsync ([this, holderAlive, serial] {
                if (! holderAlive.expired() && shownSerial == serial)
                    window.reset();
            });

        if (stillHeld && onResult)
            onResult (result);
    });
}
