#include "app/ServerConfig.h"
#include "app/ServerSettingsDialog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class ServerSettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().getConfigFile().deleteFile();
        ServerConfig::getInstance().loadConfig();
    }

    void TearDown() override { SetUp(); }
};
} // namespace

TEST_F (ServerSettingsDialogTest, ValidatesTheAddressBeforeStoringIt)
{
    struct Case
    {
        const char* input;
        bool accepted;
        const char* title;  // alert shown
        const char* stored; // address held afterwards
    };

    const Case cases[] = {
        { "   ", false, "Invalid Settings", "https://localhost:8443" },
        { "studio.example.com", false, "Invalid URL", "https://localhost:8443" },
        { "http://studio.example.com", false, "Invalid URL", "https://localhost:8443" },
        { "HTTPS://Studio.Example.com//", true, "Settings Saved", "HTTPS://Studio.Example.com" },
        { "  http://localhost:3000/  ", true, "Settings Saved", "http://localhost:3000" },
    };

    for (const auto& c : cases)
    {
        int changed = 0;
        juce::StringArray titles;
        ServerSettingsDialog dialog ([&] { ++changed; });
        dialog.showAlert = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) { titles.add (title); };
        dialog.getUrlEditor().setText (c.input);

        EXPECT_EQ (dialog.saveSettings(), c.accepted) << c.input;
        EXPECT_EQ (titles, juce::StringArray (c.title)) << c.input;
        EXPECT_EQ (changed, c.accepted ? 1 : 0) << c.input;
        EXPECT_EQ (ServerConfig::getInstance().getAuthUrl(), c.stored) << c.input;
    }

    // A dialog opened later shows the stored address.
    ServerSettingsDialog later ({});
    EXPECT_EQ (later.getUrlEditor().getText(), "http://localhost:3000");
    EXPECT_TRUE (ServerConfig::getInstance().getConfigFile().existsAsFile());
}

TEST_F (ServerSettingsDialogTest, LaunchedDialogClosesOnEscapeWithoutSaving)
{
    ServerSettingsDialog::show (nullptr, [] { FAIL() << "nothing may be saved"; });
    juce::DialogWindow* window = nullptr;

    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (w->getName() == "Server Settings")
                    window = w;

        return window != nullptr && window->isShowing();
    }));

    juce::Component::SafePointer<juce::DialogWindow> safe (window);
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return safe == nullptr; }));
    EXPECT_FALSE (ServerConfig::getInstance().getConfigFile().existsAsFile());
}
