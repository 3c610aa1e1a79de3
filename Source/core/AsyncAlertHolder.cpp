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
    if (window == nullptr)
        return;

    // Taken out first: exiting the modal state runs the (now empty) callback synchronously.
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

    window = std::make_unique<juce::AlertWindow> (title, message, icon);

    for (int i = 0; i < buttons.size(); ++i)
    {
        // The first button answers Return; the last (with more than one) answers Escape.
        const auto isLast = i == buttons.size() - 1 && buttons.size() > 1;
        window->addButton (buttons[i],
                           isLast ? 0 : i + 1,
                           i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress(),
                           isLast ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
    }

    auto* shown = window.get();
    std::weak_ptr<bool> holderAlive = alive;
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([this, shown, holderAlive, onResult] (int result)
                                                                       {
                                                                           const auto stillHeld = ! holderAlive.expired() && window.get() == shown;

                                                                           if (stillHeld)
                                                                               juce::MessageManager::callAsync ([this, holderAlive, shown]
                                                                                                                {
                                                                                                                    if (! holderAlive.expired() && window.get() == shown)
                                                                                                                        window.reset();
                                                                                                                });

                                                                           if (stillHeld && onResult)
                                                                               onResult (result);
                                                                       }),
                           false);
}
