#pragma once

#include "JucePrinters.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumivard::test
{

/** Gives the test process a fresh HOME (so every settings, log and cache file of the program lands
    in a temporary folder) and the display that the test services started. Called by the test main. */
void prepareProcessEnvironment();

/** Removes the temporary HOME again. */
void cleanUpProcessEnvironment();

/** The temporary HOME of this test process. */
juce::File temporaryHome();

/** The address of the development backend that CTest started (or the override), or empty when none runs. */
juce::String backendUrl();

/** Another backend for the helpers and useTestBackend while it is set (a test's own); empty: the
    suite's shared one again. */
void setBackendUrlOverride (const juce::String& url);

/** Points ServerConfig at the test backend (through the environment override) and reloads it. */
void useTestBackend();

/** Where tests keep images and other files for a person to look at (build/artefacts). */
juce::File artefactsFolder();

/** Runs the message loop until the condition holds or the time is up; returns the condition. The
    default bound is generous: on a machine busy with other builds and tests, a socket's join or a
    relay can take seconds, and only a failing wait ever runs to the bound. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 30000);

/** Runs the message loop for a while. */
void pumpMessages (int milliseconds);

/** A user registered on the test backend and signed in. */
struct BackendUser
{
    juce::String username, password, email, token, userId;
};

/** Registers a fresh user with a unique name on the test backend and signs it in. */
BackendUser registerAndSignIn (const juce::String& namePrefix = "user");

/** What the test build does when the message thread waits on the network: the test fails. */
std::function<void (const juce::String& what)> networkWaitFailsTheTest();

/** A unique text for names in a shared backend. */
juce::String uniqueName (const juce::String& prefix);

} // namespace lumivard::test
