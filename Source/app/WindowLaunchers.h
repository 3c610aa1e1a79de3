#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class CollaborationMenu;
class MainComponent;
class MarkerEditDialog;
class Pattern;
class PianoRollWindow;
class PluginChain;
struct PRESequence;
class ProjectInvitationComponent;

namespace lumivard
{
class VSTPluginChainDialog;
} // namespace lumivard

/** The workspace's secondary windows and dialogs: the piano roll, the marker editor, the track
    groups, the automation lanes, the effect chains and the sync settings. Message thread only. */
class WindowLaunchers
{
public:
    explicit WindowLaunchers (MainComponent& workspace);
    ~WindowLaunchers();

    /** Launches content owned by a framework dialog window, asynchronously and modal. */
    static void launchOwnedDialog (const juce::String& title, juce::Component* content, juce::Colour background, bool nativeTitleBar);

    void showPianoRollWindow (const juce::String& patternName);
    /** Hands the notes back to the window's pattern and deletes the window. */
    void closePianoRollWindow();
    /** Hands the open window's notes back to its pattern when they differ (before a save). */
    void handPianoRollNotesBack();
    /** A whole project state is about to replace the patterns: the open window hands its notes
        back (they travel as this member's edits, which follow the state) and keeps its pattern's id. */
    void pianoRollStateLoadStarting();
    /** The patterns were replaced: the open window is bound again to its pattern by id and shows
        its notes; without that pattern it keeps its notes and the user is told (closing it then
        offers them back as a new pattern). */
    void pianoRollStateLoaded();
    /** The pattern list is about to remove a pattern: its open window hands its notes back and closes. */
    void pianoRollPatternRemoving (Pattern& pattern);
    /** Deletes the piano roll without handing its notes back, for teardown. */
    void deletePianoRollWindow();
    PianoRollWindow* getPianoRollWindow() const { return pianoRollWindow.get(); }
    Pattern* getPianoRollPattern() const;

    void showMarkerEditDialog (int markerIndex);
    void applyMarkerDialog (int markerIndex, MarkerEditDialog& dialog);
    void deleteMarker (int markerIndex);
    void addMarkerAtCurrentPosition();
    void markerClicked (int index);
    void refreshMarkerStrips();

    void showTrackGroupManager();
    void showAutomationLaneManager (int trackIndex);
    void showPluginChainManager (int trackIndex);
    void showVSTPluginChainManager (int trackIndex);
    lumivard::VSTPluginChainDialog* getVSTChainDialog (int track) const;

    /** Repaints the slot lists of the open VST3 chain windows (their chains changed elsewhere). */
    void refreshVSTChainDialogs();
    void showSyncSettings();

    /** The "Project Invitations" window; one already showing is brought to the front and reloaded. */
    void showProjectInvitations();
    /** The "Project Permissions" window of the open server project. */
    void showProjectPermissions();
    ProjectInvitationComponent* getInvitationsPanel() const;
    CollaborationMenu& getCollaborationMenu() { return *collaborationMenu; }
    /** Closes every chain window (and its effect windows) before the chains they edit are deleted. */
    void closePluginChainWindows();

    /** Closes every window and dialog that edits the open project's contents, but the piano roll:
        the marker, track group, automation lane, effect chain and VST3 chain windows (with their
        plug-in editors), the pattern name dialogs, the clips' comment windows and the conflict
        dialog. A question still open that the closed windows do not own (the piano roll's notes)
        is refused for the project opened since. */
    void closeProjectWindows();

private:
    void showPluginChainWindow (int trackIndex, PluginChain* chain);

    MainComponent& workspace;
    bool pianoRollDiffersFromPattern() const;

    std::unique_ptr<PianoRollWindow> pianoRollWindow;       // deleted once it has handed its notes back
    juce::Component::SafePointer<Pattern> pianoRollPattern; // the pattern the window edits, whatever its name becomes
    juce::String pianoRollPatternId, pianoRollPatternName;  // kept across a state that replaces the pattern objects
    /** The open window's notes once its pattern is gone: offered back as a new pattern. */
    void offerPianoRollNotes (const PRESequence& notes, float lengthBars);
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> pluginChainWindows;
    juce::Component::SafePointer<juce::DialogWindow> markerWindow, trackGroupWindow;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> laneWindows;
    int projectWindowsClosed = 0; // an answer asked before the count changed is for the project left
    std::map<int, juce::Component::SafePointer<lumivard::VSTPluginChainDialog>> vstChainDialogs;
    juce::Component::SafePointer<ProjectInvitationComponent> invitationsPanel;
    std::unique_ptr<CollaborationMenu> collaborationMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowLaunchers)
};
