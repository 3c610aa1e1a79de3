#pragma once

#include "FeedbackLink.h"
#include "PlayClock.h"
#include "RoleBadge.h"
#include "TempoFollower.h"
#include "core/Palette.h"
#include "sync/SyncSocket.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;
class AudioPlaybackManager;

namespace lumivard::automation
{
class TempoMap;
}

/** The strip under the menu bar: the transport, the bar, beat and tempo displays, the chat,
    collaborator and microphone buttons with the unread-chat badge, the role badge and the
    "Leave Feedback" link. It runs the play clock while playing (every 33 ms; the position reaches
    the playback manager on every eighth tick) and follows the tempo map.

    The logic lives in classes that this component owns or calls and forwards to under the same
    method names: PlayClock (the clock's ticks), TempoFollower (tempo following), RoleBadge (the
    user's role), FeedbackLink (the feedback link) and SyncSocket (the sync socket). Everything here
    runs on the message thread.
*/
class TopBar : public juce::Component,
               private juce::Button::Listener,
               private juce::Label::Listener,
               private juce::Timer
{
public:
    explicit TopBar (MainComponent* owner);
    ~TopBar() override;

    /** The socket half, for the workspace to plug its handlers into. */
    SyncSocket& getSyncSocket() { return syncSocket; }

    /** The settings key of the feedback form's address; empty (and the link hidden) by default. */
    static constexpr const char* feedbackUrlKey = FeedbackLink::urlKey;

    static constexpr int minimumBpm = 30;
    static constexpr int maximumBpm = 300;
    static constexpr int clockIntervalMs = PlayClock::intervalMs;

    /** The red circle with the unread-chat count. */
    class ChatNotificationBadge : public juce::Label
    {
    public:
        ChatNotificationBadge();
        void paint (juce::Graphics&) override;
    };

    //==================================================================================================
    // Transport and displays
    void setAudioPlaybackManager (AudioPlaybackManager* manager) { audioPlaybackManager = manager; }
    void setTempoMap (lumivard::automation::TempoMap* map) { tempoMap = map; }
    void setLoopEndTime (double bars) { loopEndTime = bars; }
    void setOnPlaybackStateChanged (std::function<void (bool isPlaying, double bars)> callback) { onPlaybackStateChanged = std::move (callback); }
    void setOnStopPlayback (std::function<void()> callback) { onStopPlayback = std::move (callback); }
    void setOnTimelineUpdate (std::function<void (double bars)> callback) { onTimelineUpdate = std::move (callback); }

    void setPlaybackTime (double bars);
    void togglePlayPause();
    void reset();
    void clearTimeline();
    void setPlaybackStateProgrammatically (bool playing, double bars);

    /** One tick of the play clock while playing; the timer calls it every 33 ms. */
    void advancePlayClock();

    /** Clamps to 30..300; with broadcast also sets the tempo map's default tempo and reports the change. */
    void setTempo (int bpm, bool broadcast);
    int getTempo() const { return currentBpm; }
    std::function<void (int bpm)> onTempoChanged; // local changes only

    void commitTempoChange();
    void cancelTempoChange();
    void updateTimeDisplay();
    void updateMusicalParameters();

    //==================================================================================================
    // Lock, role and chat badges
    void setEditingLockState (bool locked, const juce::String& reason);
    void setCurrentUserRole (UserRole role);
    UserRole getCurrentUserRole() const { return roleBadge.getRole(); }
    void updatePermissionStatus();
    void clearRoleBadge();

    void setChatNotificationCount (int count);
    void incrementChatNotification();
    void clearChatNotification();

    void updateFriendList (const std::vector<FriendInfo>& newFriends) { friends = newFriends; }
    const FriendInfo* getSelectedFriend() const { return nullptr; }
    void selectFriendById (const juce::String& id);

    /** Reads the feedback address from the settings; the link shows only while it is usable. */
    void refreshFeedbackLink();

    /** Opens an http or https address in the default browser, with no shell in between. */
    bool openInBrowser (const juce::String& address);

    /** True for a well-formed http or https address. */
    static bool isWebAddress (const juce::String& address) { return FeedbackLink::isWebAddress (address); }

    //==================================================================================================
    bool isTransportPlaying() const { return isPlaying; }
    double getCurrentPosition() const { return currentPosition; }
    double getLoopEndTime() const { return loopEndTime; }
    bool isEditingLocked() const { return editingLocked; }

    // The controls, for tests and the workspace's checks.
    juce::Button& getPlayButton() { return playButton; }
    juce::Button& getPauseButton() { return pauseButton; }
    juce::Button& getStopButton() { return stopButton; }
    juce::Button& getRecordButton() { return recordButton; }
    juce::Button& getRewindButton() { return rewindButton; }
    juce::Button& getFastForwardButton() { return fastForwardButton; }
    juce::Button& getLoopButton() { return loopButton; }
    juce::Button& getMetronomeButton() { return metronomeButton; }
    juce::Button& getChatButton() { return chatButton; }
    juce::Button& getCollaboratorButton() { return collaboratorButton; }
    juce::Button& getMicButton() { return micButton; }
    juce::Label& getBarValueLabel() { return barValueLabel; }
    juce::Label& getBeatValueLabel() { return beatValueLabel; }
    juce::Label& getTempoValueLabel() { return tempoValueLabel; }
    juce::TextEditor& getTempoEditor() { return tempoEditor; }
    juce::Label& getTimeLabel() { return timeLabel; }
    juce::Label& getRoleBadge() { return roleBadge.getLabel(); }
    juce::Label& getFeedbackLabel() { return feedbackLink.getLabel(); }
    ChatNotificationBadge& getChatNotificationBadge() { return chatNotificationBadge; }
    juce::Label& getTimeSignatureLabel() { return timeSignatureLabel; }
    juce::Label& getKeyLabel() { return keyLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    //==================================================================================================
    // Sync socket
    void initializeShareSocket() { syncSocket.initializeShareSocket(); }
    void closeShareSocket() { syncSocket.closeShareSocket(); }
    void sendShareMessage (const juce::String& event, const juce::var& data) { syncSocket.sendShareMessage (event, data); }
    void handleShareSocketMessage (const juce::String& text) { syncSocket.handleShareSocketMessage (text); }
    void setAuthToken (const juce::String& token) { syncSocket.setAuthToken (token); }
    void setUserId (const juce::String& id) { syncSocket.setUserId (id); }
    void registerUserWithSocket() { syncSocket.registerUserWithSocket(); }
    void joinProjectRoom (const juce::String& projectId) { syncSocket.joinProjectRoom (projectId); }
    void leaveProjectRoom() { syncSocket.leaveProjectRoom(); }
    void onShareSocketConnected() { syncSocket.onShareSocketConnected(); }
    void handleRegisterUserResponse (const juce::var& reply) { syncSocket.handleRegisterUserResponse (reply); }
    void sendSyncSocketMessage (const juce::String& json) { syncSocket.sendSyncSocketMessage (json); }
    void handleShareSocketEvent (const juce::String& event, const juce::var& data) { syncSocket.handleShareSocketEvent (event, data); }
    bool isShareSocketConnected() const { return syncSocket.isShareSocketConnected(); }

    //==================================================================================================
    // Live project sharing
    void loadFriendsFromAPI() { syncSocket.loadFriendsFromAPI(); }
    juce::String findFriendNameById (const juce::String& id) const { return syncSocket.findFriendNameById (id); }
    void addTestFriends() { syncSocket.addTestFriends(); }
    void startSharingToUser (const juce::String& id, const juce::String& name, UserRole role) { syncSocket.startSharingToUser (id, name, role); }
    void sendPendingShareIfAny() { syncSocket.sendPendingShareIfAny(); }
    void handleShareProjectEvent (const juce::var& payload) { syncSocket.handleShareProjectEvent (payload); }
    void handleShareProjectAckEvent (const juce::var& payload) { syncSocket.handleShareProjectAckEvent (payload); }
    void handleShareProjectUpdateEvent (const juce::var& payload) { syncSocket.handleShareProjectUpdateEvent (payload); }
    void startLiveShareSession (const juce::String& id, const juce::String& name) { syncSocket.startLiveShareSession (id, name); }
    void stopLiveShareSession() { syncSocket.stopLiveShareSession(); }
    void endSharingOfLeftProject() { syncSocket.endSharingOfLeftProject(); }
    void endSharingWithRemovedMember (const juce::String& userId) { syncSocket.endSharingWithRemovedMember (userId); }
    bool isLiveShareActive() const { return syncSocket.isLiveShareActive(); }
    void notifyProjectModified() { syncSocket.notifyProjectModified(); }
    void queueLiveShareUpdate() { syncSocket.queueLiveShareUpdate(); }
    void sendLiveShareUpdateNow() { syncSocket.sendLiveShareUpdateNow(); }
    void shareProjectToFriend() { syncSocket.shareProjectToFriend(); }

private:
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;

    MainComponent* workspace() const;
    void refreshDisplays();
    void updateStopButtonFromPosition();
    void setStopButtonEnabled (bool enabled);
    void showPlaying (bool playing);
    void applyTempoFollowing();
    void setTempoMapDefault (int bpm);

    /** The time of the position in seconds, as the tempo map counts it. */
    double secondsAtPosition() const;
    static constexpr double secondsPerBarWithoutMap = 2.0;

    /** The transport stopped or moved: the clock and the tempo following start afresh. */
    void restartClock();

    // State, in the order the workspace relies on.
    bool isPlaying = false;
    bool isRecording = false;
    bool isLooping = false;
    bool metronomeEnabled = false;
    double currentPosition = 0.0; // bars from 0
    double loopEndTime = 100.0;   // bars
    double playStartPosition = 0.0;
    int currentBpm = 120;
    MainComponent* mainComponent = nullptr;
    std::function<void (bool, double)> onPlaybackStateChanged;
    std::function<void()> onStopPlayback;
    std::function<void (double)> onTimelineUpdate;
    AudioPlaybackManager* audioPlaybackManager = nullptr;
    lumivard::automation::TempoMap* tempoMap = nullptr;
    PlayClock playClock;
    TempoFollower tempoFollower;
    std::vector<FriendInfo> friends;
    juce::String selectedFriendId;
    const juce::Colour enabledColour { 0xff080c14 };
    const juce::Colour disabledColour { 0xff141f33 };
    bool editingLocked = false;

    // Shape paths given to the shape buttons.
    juce::Path playPath, pausePath, stopPath, recordPath, rewindPath, fastForwardPath;

    juce::ShapeButton playButton { "playButton", enabledColour, enabledColour, enabledColour };
    juce::ShapeButton pauseButton { "pauseButton", enabledColour, enabledColour, enabledColour };
    juce::ShapeButton stopButton { "stopButton", enabledColour, enabledColour, enabledColour };
    juce::ShapeButton recordButton { "recordButton", Palette::signalRed, Palette::signalRed.darker (0.4f), Palette::signalRed };
    juce::ShapeButton rewindButton { "rewindButton", enabledColour, enabledColour, enabledColour };
    juce::ShapeButton fastForwardButton { "fastForwardButton", enabledColour, enabledColour, enabledColour };
    juce::DrawableButton loopButton { "loopButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton metronomeButton { "metronomeButton", juce::DrawableButton::ImageFitted };
    juce::Label barCaptionLabel, barValueLabel, beatCaptionLabel, beatValueLabel, tempoCaptionLabel, tempoValueLabel;
    juce::TextEditor tempoEditor;
    juce::Label timeSignatureLabel, keyLabel;
    juce::DrawableButton chatButton { "chatButton", juce::DrawableButton::ImageFitted };
    ChatNotificationBadge chatNotificationBadge;
    juce::DrawableButton collaboratorButton { "collaboratorButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton micButton { "micButton", juce::DrawableButton::ImageFitted };
    juce::TextButton pianoButton { "Piano" };
    juce::Label timeLabel;
    RoleBadge roleBadge;
    FeedbackLink feedbackLink;

    SyncSocket syncSocket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
