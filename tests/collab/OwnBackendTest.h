#pragma once

#include "support/BackendWorkspaceTest.h"
#include "support/OwnBackend.h"
#include "sync/TransferWorkers.h"

#include <memory>

namespace lumivard::test
{
/** Workspaces on a backend of the test's own, which the test may end and start again. */
class OwnBackendTest : public BackendWorkspaceTest
{
protected:
    void SetUp() override
    {
        backend = std::make_unique<OwnBackend> (pingTimes());
        ASSERT_TRUE (backend->isRunning());
        BackendWorkspaceTest::SetUp();
    }

    void TearDown() override
    {
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
        backend.reset();
    }

    /** The backend's ping times: a test that must see a silent connection noticed within seconds
        asks for quick ones. */
    virtual OwnBackend::PingTimes pingTimes() const { return OwnBackend::steadyPings; }

    std::unique_ptr<OwnBackend> backend;
};
} // namespace lumivard::test
