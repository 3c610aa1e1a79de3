/*
 * Lets the user sign in or register, and hands the token and user id of a successful sign-in to
 * the callback given at construction. One component holds the widgets of both forms; isSignUpMode
 * decides which set resized shows, so switching forms means setting the flag and laying out again.
 * A click goes through buttonClicked to signIn or signUp, which check the server address, disable
 * the buttons with showProgress and send JSON through requests. Each reply first enables the
 * buttons again and then reports its result: a sign-in closes the surrounding dialog, a sign-up
 * leads back to the sign-in form.
 */
#include "LoginComponent.h"
#include "core/Json.h"

#include "AppResources.h"
#include "ServerConfig.h"
#include "SettingsFile.h"
#include "core/DialogFocus.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"

namespace
{
const juce::Colour& accent = Palette::accent;
const juce::Colour& editorBackground = Palette::editorBackground;
const juce::Colour& editorOutline = Palette::editorOutline;
const juce::Colour& darkText = Palette::signInTop;
const juce::Colour& secondaryButton = Palette::secondaryButton;

constexpr int formWidth = 500;
// The sign-up form needs the extra height. Below a logo its rows start at y = 190 and take 5 * 48
// + 4 * 5 + 10 + 40 = 310 pixels, so they end at 500, which signInHeight would cut off.
constexpr int signUpHeight = 550;
constexpr int signInHeight = 450;
constexpr int requestTimeoutMs = 10000;
constexpr int maxRedirects = 5;

const char* const insecureAddressMessage =
    "The server address must start with https:// (http:// is only allowed for this computer), "
    "so your password is never sent unencrypted.";

juce::String toJsonBody (std::initializer_list<std::pair<const char*, juce::String>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, value] : members)
        object->setProperty (name, value);

    // release gives the object up to the var, which counts the references to it; a unique_ptr
    // still in charge would delete it a second time.
    return lumivard::json::toText (juce::var (object.release()));
}

lumivard::net::HttpRequest postJson (const juce::String& url, const juce::String& body, bool readBody)
{
    lumivard::net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.extraHeaders = "Content-Type: application/json";
    request.connectionTimeoutMs = requestTimeoutMs;
    request.numRedirects = maxRedirects;
    request.readBody = readBody;
    return request;
}
} // namespace

// The logo is loaded before setSize, because setSize calls resized, which asks logoImage how much
// room to leave at the top. Styling comes before loadRememberedUsername, so that the remembered
// name is inserted in the right font and colour.
LoginComponent::LoginComponent (LoginCallback callback)
    : onLoginSuccess (std::move (callback))
{
    for (auto* label : { &titleLabel, &usernameLabel, &passwordLabel, &rememberMeLabel, &firstNameLabel, &signUpUsernameLabel,
                         &lastNameLabel, &emailLabel, &signUpPasswordLabel })
        addAndMakeVisible (label);

    for (auto* editor : { &usernameEditor, &passwordEditor, &firstNameEditor, &signUpUsernameEditor, &lastNameEditor, &emailEditor,
                          &signUpPasswordEditor })
        addAndMakeVisible (editor);

    for (auto* button : std::initializer_list<juce::Button*> { &loginButton, &createAccountButton, &backToSignInButton, &rememberMeToggle })
        addAndMakeVisible (button);

    rememberMeToggle.setToggleState (true, juce::dontSendNotification);

    if (auto logoFile = AppResources::firstExisting (AppResources::logoCandidates()); logoFile != juce::File())
        logoImage = juce::ImageFileFormat::loadFrom (logoFile);

    loginButton.addListener (this);
    createAccountButton.addListener (this);
    backToSignInButton.addListener (this);

    // Return presses the button instead of calling signIn directly, so it passes the busy test in
    // buttonClicked and has no effect while the button is disabled.
    usernameEditor.onReturnKey = [this] { loginButton.triggerClick(); };
    passwordEditor.onReturnKey = [this] { loginButton.triggerClick(); };

    styleComponents();
    setSize (formWidth, signUpHeight);
    loadRememberedUsername();
}

LoginComponent::~LoginComponent()
{
    loginButton.removeListener (this);
    createAccountButton.removeListener (this);
    backToSignInButton.removeListener (this);
}

void LoginComponent::styleComponents()
{
    const juce::Font fieldFont (14.0f, juce::Font::plain);

    for (auto* editor : { &usernameEditor, &passwordEditor, &firstNameEditor, &signUpUsernameEditor, &lastNameEditor, &emailEditor,
                          &signUpPasswordEditor })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, editorBackground);
        editor->setColour (juce::TextEditor::textColourId, Palette::text);
        editor->setColour (juce::TextEditor::outlineColourId, editorOutline);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, accent);
        editor->setFont (fieldFont);
        editor->applyFontToAllText (fieldFont);
    }

    for (auto* label : { &usernameLabel, &passwordLabel, &firstNameLabel, &signUpUsernameLabel, &lastNameLabel, &emailLabel,
                         &signUpPasswordLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::text);
        label->setFont (fieldFont);
    }

    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, accent);

    rememberMeLabel.setColour (juce::Label::textColourId, Palette::text);
    rememberMeToggle.setColour (juce::ToggleButton::textColourId, Palette::text);
    rememberMeToggle.setColour (juce::ToggleButton::tickColourId, accent);
    rememberMeToggle.setColour (juce::ToggleButton::tickDisabledColourId, Palette::darkSurface);

    loginButton.setColour (juce::TextButton::buttonColourId, accent);
    loginButton.setColour (juce::TextButton::textColourOffId, darkText);
    loginButton.setColour (juce::TextButton::textColourOnId, darkText);

    for (auto* button : { &createAccountButton, &backToSignInButton })
    {
        button->setColour (juce::TextButton::buttonColourId, secondaryButton);
        button->setColour (juce::TextButton::textColourOffId, Palette::text);
        button->setColour (juce::TextButton::textColourOnId, Palette::text);
    }
}

void LoginComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (Palette::signInTop, 0.0f, Palette::signInBottom, (float) getHeight()));
    g.fillAll();

    if (logoImage.isValid())
    {
        static constexpr int logoSize = 100;
        // At a width of 500 the logo starts at x = 200 and covers y = 20 to 120, within the 130
        // pixels that resized keeps free. The tagline ends at 175, above the first row at 190, so
        // these numbers and those in resized change together.
        g.drawImage (logoImage, juce::Rectangle<float> ((float) ((getWidth() - logoSize) / 2), 20.0f, (float) logoSize, (float) logoSize),
                     juce::RectanglePlacement::stretchToFit);

        g.setColour (Palette::secondaryText);
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText ("A New Way to Make Music", juce::Rectangle<int> (0, 155, getWidth(), 20), juce::Justification::centred, true);
    }
}

// Applies the mode as well as the size, which is why it is also called directly when isSignUpMode
// changes. Rows are cut from the top of area one after another, so the order of the calls is the
// order on screen; the widgets of the other form are hidden and keep their old bounds.
void LoginComponent::resized()
{
    const bool withLogo = logoImage.isValid();
    auto area = getLocalBounds();

    area.removeFromTop (withLogo ? 130 : 20);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (withLogo ? 25 : 10);
    area = area.reduced (40, 5);

    const bool signIn = ! isSignUpMode;

    for (auto* c : std::initializer_list<juce::Component*> { &usernameLabel, &usernameEditor, &passwordLabel, &passwordEditor,
                                                             &rememberMeLabel, &rememberMeToggle, &loginButton })
        c->setVisible (signIn);

    for (auto* c : std::initializer_list<juce::Component*> { &firstNameLabel, &firstNameEditor, &lastNameLabel, &lastNameEditor,
                                                             &signUpUsernameLabel, &signUpUsernameEditor, &emailLabel, &emailEditor,
                                                             &signUpPasswordLabel, &signUpPasswordEditor, &backToSignInButton })
        c->setVisible (! signIn);

    titleLabel.setVisible (true);
    createAccountButton.setVisible (true);

    if (signIn)
    {
        usernameLabel.setBounds (area.removeFromTop (22));
        usernameEditor.setBounds (area.removeFromTop (32));
        area.removeFromTop (8);
        passwordLabel.setBounds (area.removeFromTop (22));
        passwordEditor.setBounds (area.removeFromTop (32));
        area.removeFromTop (10);

        auto rememberRow = area.removeFromTop (25);
        rememberMeToggle.setBounds (rememberRow.removeFromLeft (25).reduced (0, 2));
        rememberMeLabel.setBounds (rememberRow.removeFromLeft (120).reduced (5, 0));
        area.removeFromTop (10);

        auto buttonRow = area.removeFromTop (40);
        // The width is read before the cut: the 420 pixels inside the margins give (420 - 10) / 2
        // = 205 for this button, then a gap of 10, and the other button takes the remaining 205.
        loginButton.setBounds (buttonRow.removeFromLeft ((buttonRow.getWidth() - 10) / 2));
        buttonRow.removeFromLeft (10);
        createAccountButton.setBounds (buttonRow);
        return;
    }

    titleLabel.setText ("Create Your Account", juce::dontSendNotification);

    const std::pair<juce::Label*, juce::TextEditor*> rows[] = { { &firstNameLabel, &firstNameEditor },
                                                                { &lastNameLabel, &lastNameEditor },
                                                                { &signUpUsernameLabel, &signUpUsernameEditor },
                                                                { &emailLabel, &emailEditor },
                                                                { &signUpPasswordLabel, &signUpPasswordEditor } };

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        rows[i].first->setBounds (area.removeFromTop (20));
        rows[i].second->setBounds (area.removeFromTop (28));
        area.removeFromTop (i + 1 < std::size (rows) ? 5 : 10);
    }

    auto buttonRow = area.removeFromTop (40);
    backToSignInButton.setBounds (buttonRow.removeFromLeft ((buttonRow.getWidth() - 10) / 2));
    buttonRow.removeFromLeft (10);
    createAccountButton.setBounds (buttonRow);

    // Coming from the sign-in height of 450, this calls resized a second time, which lays the rows
    // out again in the full 550 pixels. That inner pass asks for the size the component already
    // has, which JUCE ignores, so the recursion ends there.
    setSize (formWidth, signUpHeight);
}

void LoginComponent::buttonClicked (juce::Button* button)
{
    // One request at a time: the buttons are disabled meanwhile, and a return key does nothing.
    if (requests.isBusy())
        return;

    if (button == &loginButton)
    {
        signIn();
    }
    else if (button == &createAccountButton)
    {
        if (isSignUpMode)
        {
            signUp();
        }
        else
        {
            isSignUpMode = true;
            resized();

            // The form that opens takes the keyboard, as the dialog did for signing in.
            if (isShowing())
                DialogFocus::giveTo (firstNameEditor);
        }
    }
    else if (button == &backToSignInButton)
    {
        showSignInForm();

        if (isShowing())
            DialogFocus::giveTo (getFirstFieldToFill());
    }
}

// Serves both the back button and a successful sign-up. Emptying the sign-up fields also removes
// the password typed there, which would otherwise stay in a hidden editor. The title is set here
// because resized sets it for the sign-up form only.
void LoginComponent::showSignInForm()
{
    isSignUpMode = false;

    for (auto* editor : { &firstNameEditor, &lastNameEditor, &signUpUsernameEditor, &emailEditor, &signUpPasswordEditor })
        editor->setText ({}, juce::sendNotification);

    titleLabel.setText ("Welcome to Lumivard Studio", juce::dontSendNotification);
    setSize (formWidth, signInHeight);
    // setSize calls resized only when the size really changes, so the explicit call makes sure
    // that the widgets of the right form are shown.
    resized();
}

juce::String LoginComponent::makeMachineId (const juce::String& computerName, const juce::String& fullUserName)
{
    // replaceCharacters swaps characters by position, so both lists must have the same length.
    // "STUDIO PC" and "Ann Lee" give "STUDIO_PC_Ann_Lee".
    return (computerName + "_" + fullUserName).replaceCharacters (" \\/", "___");
}

void LoginComponent::signIn()
{
    const auto username = usernameEditor.getText();
    const auto password = passwordEditor.getText();
    const auto machineId = makeMachineId (juce::SystemStats::getComputerName(), juce::SystemStats::getFullUserName());

    const auto base = ServerConfig::getInstance().getServerUrl();

    // Tested before the password is put into a request, so a refused address ends in an alert with
    // nothing sent.
    if (! ServerConfig::isAllowedAddress (base))
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Login Failed", insecureAddressMessage);
        return;
    }

    showProgress (true);
    // The callback keeps its own copy of the user name, since the editor can still change while
    // the request runs; the name remembered later is the one that was sent.
    requests.send (postJson (base + "/auth/login", toJsonBody ({ { "username", username }, { "password", password }, { "hwid", machineId } }), true),
                   [this, username] (const lumivard::net::HttpResponse& response) {
                       showProgress (false);
                       signInReplied (response, username);
                   });
}

// While a request runs, the button of the current mode shows the progress text and the three
// buttons are disabled, so the mode cannot be switched by a click before the reply. With running
// false both texts return to normal whatever the mode, so the call is right before or after a
// change of form.
void LoginComponent::showProgress (bool running)
{
    loginButton.setButtonText (running && ! isSignUpMode ? signingInText() : juce::String ("Login"));
    createAccountButton.setButtonText (running && isSignUpMode ? signingUpText() : juce::String ("Create Account"));

    for (auto* button : { &loginButton, &createAccountButton, &backToSignInButton })
        button->setEnabled (! running);
}

// Success takes a 200 or 201 whose body is an object with a token and a user id; anything less
// ends in an alert and leaves the dialog open for another try.
void LoginComponent::signInReplied (const lumivard::net::HttpResponse& response, const juce::String& username)
{
    juce::String failure ("Login failed.");

    if (response.hasStream && (response.statusCode == 200 || response.statusCode == 201))
    {
        const auto reply = lumivard::json::parse (response.body, "the sign-in reply");

        // An array is an "object" to juce::var, so ask for the object itself.
        if (reply.getDynamicObject() == nullptr)
        {
            showAlert (juce::MessageBoxIconType::WarningIcon, "Login Failed", "Invalid response from server.");
            return;
        }

        // toString turns a number into text, so a userId of 42 becomes "42", and a missing
        // property into an empty string, which the test below refuses.
        const auto token = reply.getProperty ("token", {}).toString();
        const auto userId = reply.getProperty ("userId", {}).toString();

        if (token.isEmpty() || userId.isEmpty())
        {
            showAlert (juce::MessageBoxIconType::WarningIcon, "Login Failed", "Missing authentication data in response.");
            return;
        }

        // A name is stored only after the server has accepted it, so a mistyped one is not offered
        // at the next start.
        saveRememberedUsername (username);

        // The lines below still use this component, so the callback must not delete it before
        // returning.
        if (onLoginSuccess)
            onLoginSuccess (token, userId);

        // The form may also live outside a dialog, and then there is nothing to close. Otherwise
        // the modal state ends first and the window is then hidden; deleting it is left to its
        // owner.
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        {
            dialog->exitModalState (0);
            dialog->setVisible (false);
        }

        return;
    }

    using lumivard::net::RequestFailure;

    if (response.hasStream)
    {
        const auto reply = lumivard::json::parse (response.body, "the sign-in reply");

        // A refusal with {"message": "Wrong password"} shows that text. A body that is no object,
        // or has no message, keeps the general "Login failed."
        if (reply.getDynamicObject() != nullptr && reply.getProperty ("message", {}).toString().isNotEmpty())
            failure = reply.getProperty ("message", {}).toString();
    }
    else if (response.failure == RequestFailure::noConnection)
    {
        failure = "Cannot connect to server. Please check your internet connection.";
    }
    else
    {
        // Connected, but no whole answer: the server is slow or the line dropped, not the password.
        failure = "Login failed: " + lumivard::net::describeFailure (response) + " Please try again.";
    }

    showAlert (juce::MessageBoxIconType::WarningIcon, "Login Failed", failure);
}

void LoginComponent::signUp()
{
    const auto base = ServerConfig::getInstance().getServerUrl();

    if (! ServerConfig::isAllowedAddress (base))
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Sign Up Failed", insecureAddressMessage);
        return;
    }

    const auto body = toJsonBody ({ { "first_name", firstNameEditor.getText() },
                                    { "last_name", lastNameEditor.getText() },
                                    { "username", signUpUsernameEditor.getText() },
                                    { "email", emailEditor.getText() },
                                    { "password", signUpPasswordEditor.getText() } });

    // Only 201 is a success. A refusal says why in its body's "message" ("Username already
    // taken"), which the user reads instead of the general text.
    showProgress (true);
    // The user name is copied when the request is sent, because showSignInForm empties the sign-up
    // editor before the name is put into the sign-in form.
    requests.send (postJson (base + "/auth/register", body, true), [this, username = signUpUsernameEditor.getText()] (const lumivard::net::HttpResponse& response) {
        showProgress (false);

        if (response.hasStream && response.statusCode == 201)
        {
            showAlert (juce::MessageBoxIconType::InfoIcon, "Sign Up Successful", "You have signed up successfully.");
            showSignInForm();
            usernameEditor.setText (username, juce::sendNotification);
            passwordEditor.clear();

            if (isShowing())
                passwordEditor.grabKeyboardFocus();

            return;
        }

        juce::String failure ("Failed to sign up. Please try again.");

        if (response.hasStream)
        {
            const auto reply = lumivard::json::parse (response.body, "the sign-up reply");

            // getProperty gives the empty default when the reply is no object, so reading the
            // message before that test does no harm. A message of only spaces is trimmed to
            // nothing and keeps the general text; one of 450 characters is cut to its first 300.
            if (const auto message = reply.getProperty ("message", {}).toString().trim(); reply.getDynamicObject() != nullptr && message.isNotEmpty())
                failure = message.substring (0, maxServerMessageChars);
        }
        else
        {
            // No whole answer: say what happened (the account may exist when the reply was lost).
            failure = "Failed to sign up: " + lumivard::net::describeFailure (response) + " Please try again.";
        }

        showAlert (juce::MessageBoxIconType::WarningIcon, "Sign Up Failed", failure);
    });
}

void LoginComponent::loadRememberedUsername()
{
    SettingsFile::read ([this] (juce::PropertiesFile& settings) {
        const auto name = settings.getValue ("login.rememberedUsername", {});
        const auto remember = settings.getBoolValue ("login.rememberMe", true);

        if (name.isNotEmpty())
        {
            usernameEditor.setText (name, juce::sendNotification);
            rememberMeToggle.setToggleState (remember, juce::dontSendNotification);
        }
    });
}

void LoginComponent::saveRememberedUsername (const juce::String& username)
{
    const bool remember = rememberMeToggle.getToggleState();

    // The lambda takes remember and username by reference, so it has to run before this method
    // returns.
    SettingsFile::write ([&] (juce::PropertiesFile& settings) {
        settings.setValue ("login.rememberMe", remember);

        // Signing in with the box unticked also removes a name stored earlier, so the choice
        // clears the old entry instead of just adding no new one.
        if (remember && username.isNotEmpty())
            settings.setValue ("login.rememberedUsername", username);
        else
            settings.removeValue ("login.rememberedUsername");
    });
}
