/*
 * Tests the sign-in and sign-up form against a test backend, canned replies and a delaying proxy.
 * A typical test points the server configuration at one of these, builds a form, fills in its
 * fields and triggers a button or the Return key, then runs the message loop until a sign-in or an
 * alert has been recorded. Settings and the server address outlive a single test, so the fixture
 * clears the settings before each test and resets the address after it. The address has to be set
 * before a request is started.
 */
#include "app/LoginComponent.h"
#include "app/ServerConfig.h"
#include "app/SettingsFile.h"
#include "core/DialogFocus.h"
#include "core/NetworkWait.h"
#include "support/CannedHttpServer.h"
#include "support/DelayProxy.h"
#include "support/StallMonitor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// One recorded call of the form's alert hook, kept so that tests can compare its icon and texts
// without a dialog opening.
struct Alert
{
    juce::MessageBoxIconType icon;
    juce::String title, message;
};

class LoginComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name remembered by an earlier test would otherwise be filled into the next form.
        SettingsFile::write ([] (juce::PropertiesFile& s) { s.clear(); });
        useTestBackend();
    }

    void TearDown() override
    {
        ::unsetenv (ServerConfig::environmentOverride);
        // The configuration is one shared instance, so it is loaded again once both the variable
        // and the file are gone; without that it would keep this test's address.
        ServerConfig::getInstance().getConfigFile().deleteFile();
        ServerConfig::getInstance().loadConfig();
    }

    // The callbacks capture the fixture and append to its lists, so the form may live no longer
    // than the fixture. A sign-in or an alert thus shows up as a new entry, which is what the
    // waits on the message loop look for.
    std::unique_ptr<LoginComponent> makeLogin()
    {
        auto login = std::make_unique<LoginComponent> ([this] (const juce::String& token, const juce::String& userId) {
            signedIn.push_back ({ token, userId });
        });

        login->showAlert = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
            alerts.push_back ({ icon, title, message });
        };

        return login;
    }

    // The variable is set first and the configuration loaded after it, so that the load picks up
    // the new address.
    static void pointServerAt (const juce::String& url)
    {
        ::setenv (ServerConfig::environmentOverride, url.toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();
    }

    // Token first, user id second, in the order of the form's callback.
    std::vector<std::pair<juce::String, juce::String>> signedIn;
    std::vector<Alert> alerts;
};
} // namespace

TEST_F (LoginComponentTest, SignInAgainstTheBackendHandsOverTokenAndUserIdAndRemembersTheName)
{
    const auto user = registerAndSignIn ("login");
    auto login = makeLogin();
    login->getUsernameEditor().setText (user.username);
    login->getPasswordEditor().setText (user.password);
    login->getLoginButton().triggerClick();

    // Waiting for either outcome lets a refused sign-in end the wait at once and fail on the next
    // line, instead of running into the time limit.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! signedIn.empty() || ! alerts.empty(); }));
    ASSERT_EQ (signedIn.size(), 1u);
    EXPECT_TRUE (alerts.empty());
    EXPECT_EQ (signedIn[0].second, user.userId);
    EXPECT_EQ (signedIn[0].first.length(), 64);

    SettingsFile::read ([&] (juce::PropertiesFile& s) {
        EXPECT_EQ (s.getValue ("login.rememberedUsername"), user.username);
        EXPECT_TRUE (s.getBoolValue ("login.rememberMe", false));
    });

    // The settings file never holds the password.
    EXPECT_FALSE (SettingsFile::getOptions().getDefaultFile().loadFileAsString().contains (user.password));

    // A new form shows the remembered name.
    auto again = makeLogin();
    EXPECT_EQ (again->getUsernameEditor().getText(), user.username);
    EXPECT_TRUE (again->getRememberMeToggle().getToggleState());
}

// Fault: the sign-in request blocked the message thread for its whole round trip (seconds with a
// distant server), with nothing on screen to say so. Behind a server 75 ms away each way the
// window keeps answering, the button says it runs and takes no second press, and the sign-in
// ends as before.
TEST_F (LoginComponentTest, SigningInToADistantServerShowsProgressAndKeepsTheWindowAnswering)
{
    // The account is made before the configuration points at the proxy, so that the delay is met
    // by the form's own request.
    const auto user = registerAndSignIn ("far_login");
    DelayProxy far (backendUrl(), 75);
    pointServerAt (far.getUrl());
    auto login = makeLogin();
    login->getUsernameEditor().setText (user.username);
    login->getPasswordEditor().setText (user.password);

    lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest());
    StallMonitor monitor;
    monitor.reset();
    login->getLoginButton().triggerClick(); // delivered by the message loop
    // The click is only posted, so this waits until the form is busy. The finished states are in
    // the condition too, so that a sign-in that ends early does not sit here until the time limit.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return login->isBusy() || ! signedIn.empty() || ! alerts.empty(); }, 30000));
    EXPECT_EQ (login->getLoginButton().getButtonText(), LoginComponent::signingInText());
    EXPECT_FALSE (login->getLoginButton().isEnabled());
    login->getPasswordEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // a second sign-in is not started

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! signedIn.empty() || ! alerts.empty(); }, 60000));
    // Read before the waits below, so that they do not count towards the longest stall.
    const auto stallMs = monitor.getLongestStallMs();
    // The handler is set outside the form, so it has to be taken away again for the tests that
    // follow.
    lumivard::net::setNetworkWaitHandler ({});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! login->isBusy(); }, 60000));
    pumpMessages (500); // a second request, had one gone out, would have answered by now

    ASSERT_EQ (signedIn.size(), 1u) << "one sign-in";
    EXPECT_TRUE (alerts.empty());
    EXPECT_EQ (signedIn[0].second, user.userId);
    EXPECT_EQ (login->getLoginButton().getButtonText(), "Login");
    EXPECT_TRUE (login->getLoginButton().isEnabled());
    // Recorded as a test property and not compared with a limit, so a slow machine cannot fail the
    // test here.
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

TEST_F (LoginComponentTest, FailuresShowTheExpectedAlert)
{
    const auto user = registerAndSignIn ("wrongpw");

    struct Case
    {
        const char* name;
        std::function<juce::String()> serverUrl; // set up per case
        juce::String username, password;
        juce::String expectedMessage;
    };

    // A canned server is made when its case runs and lives until a later case replaces it, so it
    // is still there while the form waits for the reply. The cases capture this pointer by
    // reference, which is why it is declared before them.
    std::unique_ptr<CannedHttpServer> canned;

    // The replies separate the ways a sign-in can fail: 500 without a "message" field gives the
    // general text, 201 passes as a success status and then fails on its body, and a plain http
    // address to another host is turned down with its own text.
    const Case cases[] = {
        { "wrong password", [] { return backendUrl(); }, user.username, "not-the-password", "Invalid username or password" },
        { "no server", [] { return juce::String ("https://127.0.0.1:1"); }, "a", "b",
          "Cannot connect to server. Please check your internet connection." },
        { "reply without a token", [&] { canned = std::make_unique<CannedHttpServer> (200, "{\"userId\": \"u1\"}"); return canned->getUrl(); },
          "a", "b", "Missing authentication data in response." },
        { "reply that is not an object", [&] { canned = std::make_unique<CannedHttpServer> (201, "[1,2]"); return canned->getUrl(); },
          "a", "b", "Invalid response from server." },
        { "error without message", [&] { canned = std::make_unique<CannedHttpServer> (500, "{\"error\": \"x\"}"); return canned->getUrl(); },
          "a", "b", "Login failed." },
        { "plain http to another host", [] { return juce::String ("http://192.0.2.1:8080"); }, "a", "b",
          "The server address must start with https:// (http:// is only allowed for this computer), so your password is never sent unencrypted." },
    };

    for (const auto& c : cases)
    {
        alerts.clear();
        pointServerAt (c.serverUrl());
        auto login = makeLogin();
        login->getUsernameEditor().setText (c.username);
        login->getPasswordEditor().setText (c.password);
        login->getLoginButton().triggerClick();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! alerts.empty(); }, 15000)) << c.name;
        EXPECT_EQ (alerts[0].title, "Login Failed") << c.name;
        EXPECT_EQ (alerts[0].message, c.expectedMessage) << c.name;
        EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::WarningIcon) << c.name;
        // This list is not cleared between cases, so one stray sign-in would fail the cases after
        // it too.
        EXPECT_TRUE (signedIn.empty()) << c.name;
    }
}

TEST_F (LoginComponentTest, SuccessWith201AndNumericUserIdAndTheRequestBody)
{
    // The user id is a number here, and the callback has to receive it as the text "42".
    CannedHttpServer canned (201, "{\"token\": \"t0k3n\", \"userId\": 42}");
    pointServerAt (canned.getUrl());

    auto login = makeLogin();
    login->getUsernameEditor().setText ("bob");
    login->getPasswordEditor().setText ("pw");
    login->getPasswordEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // Return signs in like the button

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! signedIn.empty(); }));
    EXPECT_EQ (signedIn[0].first, "t0k3n");
    EXPECT_EQ (signedIn[0].second, "42");

    EXPECT_EQ (canned.getLastRequestLine(), "POST /auth/login HTTP/1.1");
    const auto body = juce::JSON::parse (canned.getLastRequestBody());
    auto* object = body.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& props = object->getProperties();
    // The property set keeps the order of insertion, so the indexes below match the order in the
    // JSON text, and a fourth property would fail here.
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "username");
    EXPECT_EQ (props.getName (1).toString(), "password");
    EXPECT_EQ (props.getName (2).toString(), "hwid");
    EXPECT_EQ (props.getValueAt (0).toString(), "bob");
    EXPECT_FALSE (props.getValueAt (2).toString().containsAnyOf (" /\\"));
}

// Fault: a taken name showed "Failed to sign up. Please try again." though the server answered
// 409 "Username already taken", and after "Sign Up Successful" the form stayed filled in on
// "Create Your Account". Now the server's reason is shown, and a success goes back to sign-in
// with the new name filled in.
TEST_F (LoginComponentTest, SignUpCountsOnly201AsSuccessAndShowsTheServersReason)
{
    const auto name = uniqueName ("signup");

    // The same button does two jobs: from sign-in it opens the sign-up form, and once that form
    // shows it submits it. The check keeps a later call from submitting by accident when the form
    // is already open.
    auto fill = [&] (LoginComponent& login, const juce::String& username) {
        if (! login.isShowingSignUp())
            login.getCreateAccountButton().triggerClick();

        // The switch happens on the message loop, so the fields are filled only once the sign-up
        // form is there.
        runMessageLoopUntil ([&] { return login.isShowingSignUp(); });
        login.getFirstNameEditor().setText ("Ada");
        login.getLastNameEditor().setText ("Lovelace");
        login.getSignUpUsernameEditor().setText (username);
        login.getEmailEditor().setText (username + "@example.test");
        login.getSignUpPasswordEditor().setText ("secret-pw");
    };

    auto login = makeLogin();
    // Text left in the sign-in password box must be gone after a successful sign-up, as checked
    // below.
    login->getPasswordEditor().setText ("typed before");
    fill (*login, name);
    login->getCreateAccountButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! alerts.empty(); }));
    EXPECT_EQ (alerts[0].title, "Sign Up Successful");
    EXPECT_EQ (alerts[0].message, "You have signed up successfully.");
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_FALSE (login->isShowingSignUp());
    EXPECT_EQ (login->getTitleText(), "Welcome to Lumivard Studio");
    EXPECT_EQ (login->getUsernameEditor().getText(), name);
    EXPECT_TRUE (login->getPasswordEditor().isEmpty());
    EXPECT_TRUE (login->getSignUpUsernameEditor().isEmpty());
    EXPECT_TRUE (login->getSignUpPasswordEditor().isEmpty());

    struct Case
    {
        const char* name;
        std::function<juce::String()> serverUrl;
        juce::String expectedMessage;
    };

    std::unique_ptr<CannedHttpServer> canned;

    // The first case relies on the sign-up above having taken the name. The last one uses a canned
    // server, so the pointer is set when the request line is read after the loop. A blank message
    // counts as none, and one of 5000 characters is cut to maxServerMessageChars.
    const Case cases[] = {
        { "the same name again", [] { return backendUrl(); }, "Username already taken" },
        { "a refusal whose body is not an object", [&] { canned = std::make_unique<CannedHttpServer> (409, "[\"taken\"]"); return canned->getUrl(); },
          "Failed to sign up. Please try again." },
        { "a refusal with an empty message", [&] { canned = std::make_unique<CannedHttpServer> (400, "{\"message\": \" \"}"); return canned->getUrl(); },
          "Failed to sign up. Please try again." },
        { "200 has not created the account as the client expects", [&] { canned = std::make_unique<CannedHttpServer> (200, "{}"); return canned->getUrl(); },
          "Failed to sign up. Please try again." },
        { "no server", [] { return juce::String ("https://127.0.0.1:1"); }, "Failed to sign up: Could not connect to the server. Please try again." },
        { "a message longer than a box shows", [&] { canned = std::make_unique<CannedHttpServer> (409, "{\"message\": \"" + juce::String::repeatedString ("x", 5000) + "\"}"); return canned->getUrl(); },
          juce::String::repeatedString ("x", LoginComponent::maxServerMessageChars) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        alerts.clear();
        pointServerAt (c.serverUrl());
        fill (*login, name);
        login->getCreateAccountButton().triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! alerts.empty(); }, 15000));
        EXPECT_EQ (alerts[0].title, "Sign Up Failed");
        EXPECT_EQ (alerts[0].message, c.expectedMessage);
        EXPECT_TRUE (login->isShowingSignUp()) << "a refused sign-up keeps the form as typed";
        EXPECT_EQ (login->getSignUpUsernameEditor().getText(), name);
    }

    EXPECT_EQ (canned->getLastRequestLine(), "POST /auth/register HTTP/1.1");
}

TEST_F (LoginComponentTest, RememberMeKeys)
{
    struct Case
    {
        const char* name;
        bool toggle;
        bool emptyName;
        bool expectRemembered;
    };

    const Case cases[] = {
        { "toggle on", true, false, true },
        { "toggle off", false, false, false },
        { "toggle on but empty name", true, true, false },
    };

    for (const auto& c : cases)
    {
        // An older name is stored first, so the cases that expect no name prove that it was
        // removed, not just that nothing was written.
        SettingsFile::write ([] (juce::PropertiesFile& s) { s.setValue ("login.rememberedUsername", "previous"); });
        CannedHttpServer canned (200, "{\"token\": \"t\", \"userId\": \"u\"}");
        pointServerAt (canned.getUrl());
        signedIn.clear();

        auto login = makeLogin();
        login->getUsernameEditor().setText (c.emptyName ? "" : "carol");
        login->getRememberMeToggle().setToggleState (c.toggle, juce::dontSendNotification);
        login->getLoginButton().triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! signedIn.empty(); })) << c.name;

        SettingsFile::read ([&] (juce::PropertiesFile& s) {
            EXPECT_EQ (s.containsKey ("login.rememberedUsername"), c.expectRemembered) << c.name;
            // The default is the opposite of the expected value, so a missing key fails the check.
            // With the toggle on and an empty name, the setting is still stored as on.
            EXPECT_EQ (s.getBoolValue ("login.rememberMe", ! c.toggle), c.toggle) << c.name;
        });

        auto next = makeLogin();
        EXPECT_EQ (next->getUsernameEditor().getText(), c.expectRemembered ? "carol" : "") << c.name;
        // The new form shows the toggle on even after the "toggle off" case: with no name stored,
        // the saved false does not count. The block after the loop shows that it does count next
        // to a name.
        EXPECT_TRUE (next->getRememberMeToggle().getToggleState()) << c.name;
    }

    // A remembered name stored with the toggle off shows the name and the toggle off.
    SettingsFile::write ([] (juce::PropertiesFile& s) {
        s.setValue ("login.rememberedUsername", "dave");
        s.setValue ("login.rememberMe", false);
    });
    auto login = makeLogin();
    EXPECT_EQ (login->getUsernameEditor().getText(), "dave");
    EXPECT_FALSE (login->getRememberMeToggle().getToggleState());
}

TEST_F (LoginComponentTest, FormsSwitchAndBackToSignInClearsTheFields)
{
    auto login = makeLogin();
    EXPECT_EQ (login->getWidth(), 500);
    EXPECT_EQ (login->getHeight(), 550);
    EXPECT_TRUE (login->getUsernameEditor().isVisible());
    EXPECT_FALSE (login->getFirstNameEditor().isVisible());

    login->getCreateAccountButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return login->isShowingSignUp(); }));
    EXPECT_EQ (login->getTitleText(), "Create Your Account");
    EXPECT_FALSE (login->getUsernameEditor().isVisible());
    EXPECT_TRUE (login->getFirstNameEditor().isVisible());
    EXPECT_TRUE (login->getBackToSignInButton().isVisible());

    login->getFirstNameEditor().setText ("x");
    login->getEmailEditor().setText ("y");
    login->getBackToSignInButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! login->isShowingSignUp(); }));
    EXPECT_EQ (login->getTitleText(), "Welcome to Lumivard Studio");
    // Coming back sets a height of 450 px, not the 550 px the form opens with.
    EXPECT_EQ (login->getHeight(), 450);
    EXPECT_TRUE (login->getFirstNameEditor().isEmpty());
    EXPECT_TRUE (login->getEmailEditor().isEmpty());
    EXPECT_TRUE (login->getUsernameEditor().isVisible());
    EXPECT_FALSE (login->getBackToSignInButton().isVisible());
}

TEST (LoginMachineId, ReplacesSpacesAndSlashes)
{
    // The two parts are joined by an underscore, and each space, slash and backslash inside them
    // becomes one as well.
    EXPECT_EQ (LoginComponent::makeMachineId ("Studio Mac", "Main User"), "Studio_Mac_Main_User");
    EXPECT_EQ (LoginComponent::makeMachineId ("a/b\\c", "d e"), "a_b_c_d_e");
}

TEST_F (LoginComponentTest, PaintsTheFormWithTheLogo)
{
    auto login = makeLogin();
    EXPECT_TRUE (login->hasLogo()); // found in the source tree

    juce::Image image (juce::Image::ARGB, login->getWidth(), login->getHeight(), true);
    juce::Graphics g (image);
    login->paintEntireComponent (g, true);
    image.duplicateIfShared();

    // The top edge carries the gradient's first colour; the logo sits in the centre at y 20..120.
    EXPECT_EQ (image.getPixelAt (2, 0).getARGB(), 0xff1a1a2eu);
    // Both pixels are at y 70, halfway down the logo; x 250 is the middle of the 500 px form and x
    // 2 is near its edge. A difference shows that the centre is not bare background.
    EXPECT_NE (image.getPixelAt (250, 70).getARGB(), image.getPixelAt (2, 70).getARGB());

    juce::PNGImageFormat png;
    juce::FileOutputStream out (artefactsFolder().getChildFile ("login-form.png"));
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (image, out);
}

// Fault: the wait for the reply ended with the connect time-out, so behind a server that answered
// after 10 s the sign-in read "Login failed." though the server had answered 200; and a reply lost
// on its way read as the same refusal. Now a slow answer is waited for, and a lost one says so.
TEST_F (LoginComponentTest, ASlowAnswerSignsInAndALostOneIsToldForWhatItIs)
{
    const auto user = registerAndSignIn ("slow_login");
    DelayProxy proxy (backendUrl(), 0);
    pointServerAt (proxy.getUrl());

    struct Case
    {
        const char* name;
        DelayProxy::Mode mode;
        bool signsIn;
        juce::String alert;
    };

    const Case cases[] = {
        { "an answer after 10 s", DelayProxy::Mode::slowReplies, true, {} },
        { "an answer lost on its way", DelayProxy::Mode::lostReplies, false,
          "Login failed: The connection to the server was lost before its answer arrived. Please try again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        signedIn.clear();
        alerts.clear();
        // The mode is set before the form sends, with a delay of 10000 ms; the limit of 120 s
        // below leaves ample room for it.
        proxy.setMode (c.mode, 10000);
        auto login = makeLogin();
        login->getUsernameEditor().setText (user.username);
        login->getPasswordEditor().setText (user.password);
        login->getLoginButton().triggerClick();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! signedIn.empty() || ! alerts.empty(); }, 120000));
        EXPECT_EQ (signedIn.size(), c.signsIn ? 1u : 0u);

        if (c.signsIn)
        {
            // The streamed text is evaluated only when the check fails, that is when the list has
            // an entry, so alerts[0] is not read from an empty list.
            EXPECT_TRUE (alerts.empty()) << alerts[0].message;
        }
        else
        {
            ASSERT_EQ (alerts.size(), 1u);
            EXPECT_EQ (alerts[0].title, "Login Failed");
            EXPECT_EQ (alerts[0].message, c.alert);
        }
    }
}

// Fault: the sign-up form opened with the keyboard on the "Create Account" button, so a name typed
// at once went nowhere. Each form gives its first field the keyboard as it opens.
TEST_F (LoginComponentTest, EachFormGivesItsFirstFieldTheKeyboardAsItOpens)
{
    juce::DialogWindow window ("Login", juce::Colours::black, false, true);
    // Ownership passes to the window through setContentOwned; the raw pointer stays usable while
    // the window lives.
    auto* login = makeLogin().release();
    window.setContentOwned (login, true);
    window.setVisible (true);
    // The window lives on the stack, so the last argument keeps the modal state from deleting it
    // when it is dismissed.
    window.enterModalState (true, nullptr, false);
    DialogFocus::giveToTextBox (window); // as the application opens it
    // Focus can arrive later through the message loop, hence a wait with a generous limit and not
    // a direct check.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return login->getUsernameEditor().hasKeyboardFocus (false); }, 30000));

    login->getCreateAccountButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return login->isShowingSignUp(); }));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return login->getFirstNameEditor().hasKeyboardFocus (false); }, 30000));

    login->getBackToSignInButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! login->isShowingSignUp(); }));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return login->getUsernameEditor().hasKeyboardFocus (false); }, 30000));
    // Ends the modal state before the window goes out of scope.
    window.exitModalState (0);
}
