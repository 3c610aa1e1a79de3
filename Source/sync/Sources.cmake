# The files of Source/sync (WebSocket and Socket.IO clients, the sync socket, cloud sync, transfers and the shared audio cache), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    BackendEndpoint.h BackendEndpoint.cpp
    BackendProcessManager.h BackendProcessManager.cpp
    CloudSyncAudioTransfer.cpp
    CloudSyncManager.h CloudSyncManager.cpp
    EventSocket.h EventSocket.cpp
    FrameLimits.h
    InvitationFlow.h InvitationFlow.cpp InvitationFlowAnswer.cpp
    InvitationMessageComponent.h InvitationMessageComponent.cpp
    LiveShareHistory.h LiveShareHistory.cpp
    LiveShareSession.h LiveShareSession.cpp
    SharedAudioManager.h SharedAudioManager.cpp
    SenderRefusalLog.h SenderRefusalLog.cpp
    SocketIOClient.h SocketIOClient.cpp
    SyncConnection.h SyncConnection.cpp
    SyncEventChecks.h SyncEventChecks.cpp
    SyncEventRouter.h SyncEventRouter.cpp
    SyncSocket.h SyncSocket.cpp
    SyncSupport.h SyncSupport.cpp
    SyncWorkspace.h
    TransferWorkers.h TransferWorkers.cpp
    WebSocketClient.h WebSocketClient.cpp)
