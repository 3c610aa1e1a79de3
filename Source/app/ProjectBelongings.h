#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class MainComponent;

/** What belongs to the open project beside its document, as the list that the project switch
    (ServerProject::switchOpenProject) walks to end it: its room, share, role, answers and retries,
    notices, panel lists, windows and dialogs, clipboards and contents. A state that belongs to the
    open project and is not on this list outlives it into the next one. Message thread only. */
class ProjectBelongings
{
public:
    /** One switch of the open project. */
    struct Switch
    {
        juce::String left, next; // server ids; empty: a local project
        bool contentsReplaced;   // another project's contents come (else what is open goes on as the next)
    };

    /** Which switches end a belonging. */
    enum class Ends
    {
        atEverySwitch,         // the open server project opened again too
        leavingTheProject,     // another project opens, or a local one (a local project is never opened again)
        leavingAServerProject, // the server project left is another than the next
        withItsContents        // another project's contents replace the workspace's
    };

    struct Belonging
    {
        const char* name;
        Ends ends;
        void (*end) (MainComponent& workspace, const Switch& change);
    };

    /** The belongings in the order the switch ends them. */
    static const std::vector<Belonging>& all();

    static bool endsAt (Ends ends, const Switch& change);

    /** Ends every belonging that this switch ends, in the list's order. */
    static void endAll (MainComponent& workspace, const Switch& change);
};
