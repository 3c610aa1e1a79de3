/*
 * Hosts the login form in a modal window and turns both the close button and Escape into one
 * request to the owner, without closing anything itself.
 */
#include "LoginWindow.h"

#include "ScreenPlacement.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"

LoginWindow::LoginWindow (LoginComponent::LoginCallback onLoginSuccess, std::function<void()> onCloseRequested)
    : juce::DialogWindow ("Login", Palette::dialogWindow, true, true, 1.0f),
      form (new LoginComponent (std::move (onLoginSuccess))),
      closeRequested (std::move (onCloseRequested))
{
    setUsingNativeTitleBar (true);
    setContentOwned (form, true);
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::open()
{
    ScreenPlacement::centreWithSize (*this, width, height);
    setVisible (true);
    // The last false keeps the window from being deleted when its modal state ends, so its
    // lifetime stays with the owner.
    enterModalState (true, nullptr, false);
    DialogFocus::giveTo (form->getFirstFieldToFill());
    juce::Logger::writeToLog ("Login dialog shown at " + getBounds().toString());
}

void LoginWindow::closeButtonPressed()
{
    if (closeRequested)
        closeRequested();
}

bool LoginWindow::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}
