#include "app/LoginWindow.h"
#include "app/ServerConfig.h"
#include "app/SettingsFile.h"
#include "support/KeyboardFocus.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int signInWaitMs = 60000;

class LoginWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { useTestBackend(); }

    void TearDown() override
    {
        SettingsFile::write ([] (juce::PropertiesFile& s) { s.clear(); });
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }
};
} // namespace

// Fault: with the user name remembered, the login window gave the keyboard to the filled-in user
// name box, so the password typed at once (or 1.5 s later) went elsewhere and Return signed in
// with a wrong one. The password box has the keyboard: the password and Return sign in.
TEST_F (LoginWindowTest, ARememberedUsersPasswordTypedOnTheKeyboardSignsIn)
{
    const auto user = registerAndSignIn ("remembered");
    SettingsFile::write ([&] (juce::PropertiesFile& s) { s.setValue ("login.rememberedUsername", user.username); });

    for (const auto pauseMs : { 0, 1500 })
    {
        SCOPED_TRACE (pauseMs == 0 ? "typed at once" : "typed after 1.5 s");
        juce::StringArray signedIn, alerts;
        LoginWindow window ([&] (const juce::String&, const juce::String& userId) { signedIn.add (userId); }, [] {});
        window.getForm().showAlert = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) { alerts.add (title + ": " + message); };
        window.open();
        ASSERT_EQ (window.getForm().getUsernameEditor().getText(), user.username);
        const StrayKeys stray ({ &window });

        if (pauseMs > 0)
            pumpMessages (pauseMs); // a user reading the window first

        ASSERT_TRUE (typeOnKeyboard (user.password + "\n"));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! signedIn.isEmpty() || ! alerts.isEmpty() || stray.count > 0; }, signInWaitMs));
        EXPECT_EQ (signedIn, juce::StringArray (user.userId)) << alerts.joinIntoString ("\n");
        EXPECT_EQ (stray.count, 0) << "keys went to the window instead of a box";
        EXPECT_EQ (window.getForm().getUsernameEditor().getText(), user.username);
        EXPECT_EQ (window.getForm().getPasswordEditor().getText(), user.password);

        window.exitModalState (0);
    }
}
