# The files of Source/app (the workspace, login, settings and the sample browser), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    AppResources.h AppResources.cpp
    BackgroundTasks.h BackgroundTasks.cpp
    CollaborationMenu.h CollaborationMenu.cpp
    CustomFileBrowserComponent.h CustomFileBrowserComponent.cpp
    CustomSynthSound.h
    CustomSynthVoice.h
    CustomTreeView.h CustomTreeView.cpp
    FeedbackLink.h FeedbackLink.cpp
    FileBrowserItem.h FileBrowserItem.cpp
    KeyboardComponent.h KeyboardComponent.cpp
    LeftSideBar.h LeftSideBar.cpp
    LoginComponent.h LoginComponent.cpp
    LoginWindow.h LoginWindow.cpp
    MainComponent.h MainComponent.cpp
    MissingAudio.h MissingAudio.cpp
    OutputNotice.h OutputNotice.cpp
    PanelArrangement.h PanelArrangement.cpp
    PanelToggles.h PanelToggles.cpp
    PlayClock.h PlayClock.cpp
    ProjectBelongings.h ProjectBelongings.cpp
    ProjectDocument.h ProjectDocument.cpp
    ProjectFile.h ProjectFile.cpp
    ProjectRequests.h ProjectRequests.cpp
    RightSideBar.h RightSideBar.cpp
    RoleBadge.h RoleBadge.cpp
    ScreenPlacement.h
    ServerConfig.h ServerConfig.cpp
    ServerProject.h ServerProject.cpp ServerProjectPermissions.cpp
    ServerSettingsDialog.h ServerSettingsDialog.cpp
    SettingsFile.h SettingsFile.cpp
    StatusBar.h StatusBar.cpp
    SyncSettingsModal.h SyncSettingsModal.cpp
    TempoFollower.h TempoFollower.cpp
    TimelineWindow.h TimelineWindow.cpp
    TopBar.h TopBar.cpp
    WindowLaunchers.h WindowLaunchers.cpp WindowLaunchersPianoRoll.cpp
    WorkspaceCollaboration.h WorkspaceCollaboration.cpp
    WorkspaceCommands.h WorkspaceCommands.cpp
    WorkspaceFriends.h WorkspaceFriends.cpp
    WorkspaceLayout.h WorkspaceLayout.cpp
    WorkspaceNotifications.h WorkspaceNotifications.cpp
    WorkspaceSharing.h WorkspaceSharing.cpp)
