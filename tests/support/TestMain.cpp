#include "TestEnvironment.h"

#include "app/ServerConfig.h"
#include "core/BrokenPipes.h"
#include "core/RequestService.h"
#include "sync/SharedAudioManager.h"

#include <gtest/gtest.h>

namespace
{
// JUCE installs its X error handlers only in a standalone application, so window tests need an
// application factory even though no application object runs.
class TestApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "Lumivard"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};

juce::JUCEApplicationBase* createTestApplication()
{
    return new TestApplication();
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    BrokenPipes::neverEndTheProcess(); // as the app does when it starts
    lumivard::test::prepareProcessEnvironment();
    ServerConfig::installAsBackendAddress();
    SharedAudioManager::installAsAudioClipCache();
    juce::JUCEApplicationBase::createInstance = &createTestApplication;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
        lumivard::net::RequestService::getInstance().shutdown();
        juce::Logger::setCurrentLogger (nullptr);
    }

    lumivard::test::cleanUpProcessEnvironment();
    return result;
}
