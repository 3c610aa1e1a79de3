#include "app/ServerConfig.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class ServerConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv (ServerConfig::environmentOverride);
        config().getConfigFile().deleteFile();
        config().loadConfig();
    }

    void TearDown() override
    {
        ::unsetenv (ServerConfig::environmentOverride);
        config().getConfigFile().deleteFile();
    }

    static ServerConfig& config() { return ServerConfig::getInstance(); }
};
} // namespace

TEST_F (ServerConfigTest, MissingFileGivesTheBuiltInAddressAndCreatesOnlyTheFolder)
{
    EXPECT_EQ (config().getAuthUrl(), "https://localhost:8443");
    EXPECT_EQ (config().getServerUrl(), "https://localhost:8443");
    EXPECT_TRUE (config().getConfigFile().getParentDirectory().isDirectory());
    EXPECT_EQ (config().getConfigFile().getParentDirectory().getFileName(), "LumivardStudio");
    EXPECT_FALSE (config().getConfigFile().exists());
}

TEST_F (ServerConfigTest, SetAuthUrlDropsTrailingSpaceAndSlashesAndWritesCrLfJson)
{
    config().setAuthUrl ("https://studio.example.com/// ");
    EXPECT_EQ (config().getAuthUrl(), "https://studio.example.com");

    const auto text = config().getConfigFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (juce::JSON::parse (text).getProperty ("authUrl", {}).toString(), "https://studio.example.com");

    config().loadConfig();
    EXPECT_EQ (config().getAuthUrl(), "https://studio.example.com");
}

TEST_F (ServerConfigTest, FileContentIsUsedUnchangedOrIgnoredWhenBroken)
{
    struct Case
    {
        const char* fileText;
        const char* expected;
    };

    const Case cases[] = {
        { "{\"authUrl\": \"https://a.example/\"}", "https://a.example/" }, // used unchanged until the next set
        { "{\r\n  \"authUrl\": \"https://b.example\"\r\n}\r\n", "https://b.example" },
        { "not json at all", "https://localhost:8443" },
        { "[\"https://c.example\"]", "https://localhost:8443" },
        { "{\"other\": 1}", "https://localhost:8443" },
        { "{\"authUrl\": \"\"}", "https://localhost:8443" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (config().getConfigFile().replaceWithText (c.fileText));
        config().loadConfig();
        EXPECT_EQ (config().getAuthUrl(), c.expected) << c.fileText;
    }
}

TEST_F (ServerConfigTest, EnvironmentOverridesFileAndDefault)
{
    ASSERT_TRUE (config().getConfigFile().replaceWithText ("{\"authUrl\": \"https://from-file.example\"}"));
    ::setenv (ServerConfig::environmentOverride, "https://127.0.0.1:9999/", 1);
    config().loadConfig();
    EXPECT_EQ (config().getServerUrl(), "https://127.0.0.1:9999");
}

TEST (ServerConfigAddress, OnlyHttpsOrLoopbackHttpIsAllowed)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };

    const Case cases[] = {
        { "https://studio.example.com", true },
        { "HTTPS://studio.example.com", true },
        { "http://localhost:8080", true },
        { "http://LOCALHOST", true },
        { "http://127.0.0.1:3000/api", true },
        { "http://127.5.6.7", true },
        { "http://[::1]:8443", true },
        { "http://user:pw@127.0.0.1:1", true },
        { "http://studio.example.com", false },
        { "http://192.168.1.10:8443", false },
        { "http://127.0.0.1.evil.example", false },
        { "http://localhost.evil.example", false },
        { "http://evil.example@127.0.0.1.x", false },
        { "http://[::2]", false },
        { "ftp://localhost", false },
        { "localhost:8443", false },
        { "https://", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ServerConfig::isAllowedAddress (c.url), c.allowed) << c.url;
}

TEST (ServerConfigAddress, CredentialsAreRemovedForTheLog)
{
    EXPECT_EQ (ServerConfig::withoutCredentials ("https://alice:secret@studio.example.com:8443/path"), "https://studio.example.com:8443/path");
    EXPECT_EQ (ServerConfig::withoutCredentials ("https://studio.example.com/a@b"), "https://studio.example.com/a@b");
    EXPECT_EQ (ServerConfig::withoutCredentials ("https://studio.example.com"), "https://studio.example.com");
    EXPECT_EQ (ServerConfig::hostOf ("https://u:p@[::1]:8443/x"), "::1");
    EXPECT_EQ (ServerConfig::hostOf ("https://localhost:8443"), "localhost");
}

TEST_F (ServerConfigTest, LoadLogLineNeverCarriesCredentials)
{
    struct Capture : juce::Logger
    {
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } capture;

    juce::Logger::setCurrentLogger (&capture);
    ::setenv (ServerConfig::environmentOverride, "https://alice:secret@studio.example.com", 1);
    config().loadConfig();
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_EQ (capture.lines.size(), 1);
    EXPECT_EQ (capture.lines[0], "ServerConfig loaded - Auth URL: https://studio.example.com");
}
