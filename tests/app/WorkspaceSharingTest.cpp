#include "app/MainComponent.h"
#include "app/TopBar.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
juce::var update (const juce::String& sender, const juce::String& name)
{
    auto* document = new juce::DynamicObject();
    document->setProperty ("name", name);
    auto* data = new juce::DynamicObject();
    data->setProperty ("senderId", sender);
    data->setProperty ("projectName", name);
    data->setProperty ("projectData", juce::var (document));
    return juce::var (data);
}
} // namespace

// Fault: any signed-in user's "shareProjectUpdate" replaced the open project. Through the socket's
// own dispatch, an update with neither a shared view nor a live share changes nothing.
TEST (WorkspaceSharing, AnUpdateFromAnyoneWithoutAShareChangesNothing)
{
    TestWorkspace workspace;
    workspace->deserializeProjectFromJson (juce::JSON::parse (R"({"name":"Mine"})"), false);
    ASSERT_EQ (workspace->getCurrentProjectName(), "Mine");

    for (const auto* sender : { "stranger", "" })
    {
        workspace->getTopBar()->getSyncSocket().handleShareSocketEvent ("shareProjectUpdate", update (sender, "Hijacked"));
        EXPECT_EQ (workspace->getCurrentProjectName(), "Mine") << sender;
    }

    EXPECT_FALSE (workspace->getSharedProjectView().isSharedProjectViewActive());
}
