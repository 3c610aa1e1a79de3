/*
 * Starts the desktop program and owns its log and its two windows. initialise() sets up logging
 * first, then the server address and the audio cache, and then opens the login window; only a
 * successful sign-in builds the main window. The token and user id from the sign-in pass through
 * the application object into the workspace. Quit requests from the system, the login window and
 * the main window's close button meet in systemRequestedQuit(), and shutdown() then takes
 * everything down, the request workers last.
 */
#include "app/AppResources.h"
#include "app/LoginWindow.h"
#include "app/MainComponent.h"
#include "app/ScreenPlacement.h"
#include "app/ServerConfig.h"
#include "core/BrokenPipes.h"
#include "core/RequestService.h"
#include "sync/SharedAudioManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LumivardApplication : public juce::JUCEApplication
{
public:
    // Done in the constructor, so it is in effect before initialise() opens the log or a window.
    LumivardApplication() { BrokenPipes::neverEndTheProcess(); }
    ~LumivardApplication() override = default;

    const juce::String getApplicationName() override { return "Lumivard"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto logFile = AppResources::debugLogFile();
        debugLogger = AppResources::openDebugLog (logFile);
        // JUCE keeps only the raw pointer; debugLogger still owns the logger, so shutdown() has to
        // unset it before the logger is deleted.
        juce::Logger::setCurrentLogger (debugLogger.get());

        juce::Logger::writeToLog ("=== Lumivard Studio Started ===");
        juce::Logger::writeToLog ("Log file: " + logFile.getFullPathName());

        ServerConfig::installAsBackendAddress();
        SharedAudioManager::installAsAudioClipCache();

        showLoginModal();
    }

    void shutdown() override
    {
        juce::Logger::writeToLog ("=== Lumivard Studio Shutting Down ===");
        // The pointer is cleared before the logger goes, or a later writeToLog() would use a
        // deleted object. Lines written while the windows are destroyed below no longer reach the
        // file.
        juce::Logger::setCurrentLogger (nullptr);
        debugLogger.reset();
        mainWindow.reset();
        loginWindow.reset();

        // The windows' requests were called off with them; the workers end here.
        lumivard::net::RequestService::getInstance().shutdown();
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override { quit(); }

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& title, std::unique_ptr<MainComponent> workspace, juce::JUCEApplication& app)
            : DocumentWindow (title,
                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons),
              owner (app)
        {
            setUsingNativeTitleBar (true);
            // The pointer is taken before release() empties the unique_ptr. The window then owns
            // the workspace, and mainComponent only refers to it.
            mainComponent = workspace.get();
            setContentOwned (workspace.release(), true);
            setResizable (true, true);

            if (auto icon = AppResources::loadWindowIcon(); icon.isValid())
                setIcon (icon);

            // Without a display (a headless start) there is no user area to fill.
            if (const auto* display = ScreenPlacement::primaryDisplay())
                setBounds (display->userArea);
            else
                ScreenPlacement::centreWithSize (*this, headlessWidth, headlessHeight);

            setFullScreen (true);
            setVisible (true);
        }

        ~MainWindow() override
        {
            // Deletes the workspace here, while the members of this window still exist, and not
            // later in the base class destructor.
            clearContentComponent();
        }

        void closeButtonPressed() override
        {
            if (mainComponent == nullptr || ! mainComponent->hasUnsavedChanges())
            {
                owner.systemRequestedQuit();
                return;
            }

            // "Save" quits only once the project was written; a failed or dismissed save keeps
            // the program open with the project still modified.
            mainComponent->runAfterUnsavedChangesPrompt ([&app = owner] { app.systemRequestedQuit(); });
        }

        MainComponent* getWorkspace() const { return mainComponent; }

    private:
        static constexpr int headlessWidth = 1280, headlessHeight = 800;

        juce::JUCEApplication& owner;
        MainComponent* mainComponent = nullptr; // owned as the window's content

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    void showLoginModal()
    {
        loginWindow = std::make_unique<LoginWindow> (
            [this] (const juce::String& token, const juce::String& user) {
                authToken = token;
                userId = user;
                showMainWindow();
            },
            [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
        loginWindow->open();
    }

    void showMainWindow()
    {
        // mainWindow is still null while the workspace is being constructed, so a title reported
        // during that time is dropped; the window starts with the application name instead.
        auto workspace = std::make_unique<MainComponent> ([this] (const juce::String& title) {
            if (mainWindow != nullptr)
                mainWindow->setName (title);
        });

        mainWindow = std::make_unique<MainWindow> (getApplicationName(), std::move (workspace), *this);
        // The sign-in is handed over only once mainWindow is set, so a title change that it causes
        // reaches the window.
        mainWindow->getWorkspace()->setToken (authToken, userId);
    }

    juce::String authToken;
    juce::String userId;
    std::unique_ptr<juce::FileLogger> debugLogger;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<LoginWindow> loginWindow; // hidden after sign-in; kept so that nothing leaks
};

START_JUCE_APPLICATION (LumivardApplication)
