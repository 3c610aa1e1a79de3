#pragma once

#include "../sync/SyncSocket.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The strip under the menu bar. Its controls and badges come with the workspace; its sync socket
    lives in SyncSocket, which this component owns and forwards to under the same method names.
*/
class TopBar : public juce::Component
{
public:
    explicit TopBar (MainComponent* owner);
    ~TopBar() override;

    /** The socket half, for the workspace to plug its handlers into. */
    SyncSocket& getSyncSocket() { return syncSocket; }

    //==================================================================================================
    // Tempo (the display comes with the transport controls)
    void setTempo (int bpm, bool broadcast);
    int getTempo() const { return currentBpm; }
    std::function<void (int bpm)> onTempoChanged; // local changes only

    void updatePermissionStatus();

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
    void startLiveShareSession (const juce::String& id, const juce::String& name) { syncSocket.startLiveShareSession (id, name); }
    void stopLiveShareSession() { syncSocket.stopLiveShareSession(); }
    bool isLiveShareActive() const { return syncSocket.isLiveShareActive(); }
    void notifyProjectModified() { syncSocket.notifyProjectModified(); }
    void queueLiveShareUpdate() { syncSocket.queueLiveShareUpdate(); }
    void sendLiveShareUpdateNow() { syncSocket.sendLiveShareUpdateNow(); }
    void shareProjectToFriend() { syncSocket.shareProjectToFriend(); }

private:
    MainComponent* mainComponent = nullptr;
    SyncSocket syncSocket;
    int currentBpm = 120;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
