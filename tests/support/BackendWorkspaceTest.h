#pragma once

#include "TestEnvironment.h"
#include "app/ServerConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumivard::test
{
/** A test of whole workspaces against the development backend: the app's server configuration
    points at the test backend for the test and is read anew afterwards. */
class BackendWorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override { useTestBackend(); }

    void TearDown() override
    {
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }
};
} // namespace lumivard::test
