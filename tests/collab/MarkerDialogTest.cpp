#include "app/MainComponent.h"
#include "model/TrackMarkerManager.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
juce::String names (const TrackMarkerManager& markers)
{
    juce::StringArray result;

    for (const auto& m : markers.getMarkers())
        result.add (m.name);

    return result.joinIntoString (",");
}
} // namespace

TEST (MarkerDialog, TheDeleteQuestionActsOnTheMarkerItNamed)
{
    // Regression: the delete confirmation removed whatever marker sat at the index captured when
    // it opened, after a collaborator's add or delete had moved the markers.
    struct Case
    {
        const char* name;
        std::function<void (MainComponent&)> collaborator;
        const char* expected;
    };

    const Case cases[] = {
        { "a marker before it deleted", [] (MainComponent& m) { m.updateRemoteMarkerDeleted ("u2", 0, {}); }, "C" },
        { "the marker itself deleted", [] (MainComponent& m) { m.updateRemoteMarkerDeleted ("u2", 1, {}); }, "A,C" },
        { "nothing changed", [] (MainComponent&) {}, "A,C" },
    };

    for (const auto& c : cases)
    {
        TestWorkspace w;
        auto& markers = *w->getTrackMarkerManager();
        markers.addMarker ("A", 1.0, juce::Colours::red);
        markers.addMarker ("B", 2.0, juce::Colours::red);
        markers.addMarker ("C", 3.0, juce::Colours::red);

        w->deleteMarker (1); // asks about B
        c.collaborator (*w.main);
        w.dialogs->answerQuestion (1);
        EXPECT_EQ (names (markers), c.expected) << c.name;
    }
}
