# The files of Source/social (notifications, friends, collaborators and chat), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ChatPanel.h ChatPanel.cpp ChatConversation.cpp ChatSocket.cpp MessageBubble.cpp
    CollaboratorInfo.h
    CollaboratorListPanel.h CollaboratorListPanel.cpp
    FriendAdd.h FriendManagement.h FriendDialogs.cpp
    FriendList.h FriendList.cpp
    FriendRequestComponent.h FriendRequestComponent.cpp
    KeptChatMessages.h KeptChatMessages.cpp
    InviteCollaboratorsModal.h InviteCollaboratorsModal.cpp
    NotificationCenter.h NotificationCenter.cpp
    NotificationSocket.h NotificationSocket.cpp
    SocialApi.h SocialApi.cpp
    UserAvatar.h UserAvatar.cpp
    UserRow.h UserRow.cpp
    UserSearchComponent.h UserSearchComponent.cpp)
