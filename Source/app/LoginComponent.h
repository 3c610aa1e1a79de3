#pragma once

#include "core/PendingRequests.h"
#include "core/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The sign-in and sign-up forms of the login dialog. */
class LoginComponent : public juce::Component,
                       private juce::Button::Listener
{
public:
    using LoginCallback = std::function<void (const juce::String& token, const juce::String& userId)>;

    explicit LoginComponent (LoginCallback onLoginSuccess);
    ~LoginComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The machine identifier sent with a sign-in: computer name, "_", full user name, with every
        space, backslash and slash replaced by "_". */
    static juce::String makeMachineId (const juce::String& computerName, const juce::String& fullUserName);

    bool isShowingSignUp() const { return isSignUpMode; }
    bool hasLogo() const { return logoImage.isValid(); }

    // Tests and the e2e driver reach the widgets through these.
    juce::TextEditor& getUsernameEditor() { return usernameEditor; }
    juce::TextEditor& getPasswordEditor() { return passwordEditor; }
    juce::ToggleButton& getRememberMeToggle() { return rememberMeToggle; }
    juce::Button& getLoginButton() { return loginButton; }
    juce::Button& getCreateAccountButton() { return createAccountButton; }
    juce::Button& getBackToSignInButton() { return backToSignInButton; }
    juce::TextEditor& getFirstNameEditor() { return firstNameEditor; }
    juce::TextEditor& getLastNameEditor() { return lastNameEditor; }
    juce::TextEditor& getSignUpUsernameEditor() { return signUpUsernameEditor; }
    juce::TextEditor& getEmailEditor() { return emailEditor; }
    juce::TextEditor& getSignUpPasswordEditor() { return signUpPasswordEditor; }
    juce::String getTitleText() const { return titleLabel.getText(); }

    /** The sign-in field the user fills first: the password once the user name is there
        (remembered), else the user name. */
    juce::TextEditor& getFirstFieldToFill() { return usernameEditor.isEmpty() ? usernameEditor : passwordEditor; }

    /** True while a sign-in or sign-up request runs: its button shows it and is disabled. */
    bool isBusy() const { return requests.isBusy(); }

    static juce::String signingInText() { return juce::String::fromUTF8 ("Signing in\xe2\x80\xa6"); }
    static juce::String signingUpText() { return juce::String::fromUTF8 ("Signing up\xe2\x80\xa6"); }

    /** The longest server message a refused sign-up shows; a longer one is cut there. */
    static constexpr int maxServerMessageChars = 300;

    /** Where the component's alerts go (an asynchronous alert box unless replaced). */
    AlertSink showAlert = makeDefaultAlertSink();

private:
    void buttonClicked (juce::Button*) override;
    void styleComponents();
    void loadRememberedUsername();
    void saveRememberedUsername (const juce::String& username);

    void signIn();
    void signUp();
    void showSignInForm();
    void signInReplied (const lumivard::net::HttpResponse& response, const juce::String& username);
    void showProgress (bool running);

    bool isSignUpMode = false;
    juce::Image logoImage;

    juce::Label titleLabel { {}, "Welcome to Lumivard Studio" };
    juce::Label usernameLabel { {}, "Username:" }, passwordLabel { {}, "Password:" };
    juce::TextEditor usernameEditor, passwordEditor { {}, '*' };
    juce::TextButton loginButton { "Login" }, createAccountButton { "Create Account" }, backToSignInButton { "Back to Sign In" };
    juce::ToggleButton rememberMeToggle;
    juce::Label rememberMeLabel { {}, "Remember Me" };
    juce::Label firstNameLabel { {}, "First Name:" };
    juce::TextEditor firstNameEditor;
    juce::Label signUpUsernameLabel { {}, "Username:" };
    juce::TextEditor signUpUsernameEditor;
    juce::Label lastNameLabel { {}, "Last Name:" };
    juce::TextEditor lastNameEditor;
    juce::Label emailLabel { {}, "Email:" };
    juce::TextEditor emailEditor;
    juce::Label signUpPasswordLabel { {}, "Password:" };
    juce::TextEditor signUpPasswordEditor { {}, '*' };

    LoginCallback onLoginSuccess;
    lumivard::net::PendingRequests requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginComponent)
};
