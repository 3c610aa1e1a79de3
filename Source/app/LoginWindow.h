#pragma once

#include "LoginComponent.h"

#include <functional>

/** The login dialog's window, as the application opens it at the start: the forms, centred and
    modal. Closing it or Escape asks its owner to end the program: a hidden login dialog would
    leave a process without any window and, on Linux, without a way to quit it. */
class LoginWindow : public juce::DialogWindow
{
public:
    static constexpr int width = 500;
    static constexpr int height = 580;

    LoginWindow (LoginComponent::LoginCallback onLoginSuccess, std::function<void()> onCloseRequested);
    ~LoginWindow() override;

    /** Shows the window, modal, with the keyboard in the field the user fills first. */
    void open();

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    LoginComponent& getForm() { return *form; }

private:
    LoginComponent* form; // owned as the window's content
    std::function<void()> closeRequested;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginWindow)
};
