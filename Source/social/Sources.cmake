# The files of Source/social (friends, collaborators and chat), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ChatPanel.h ChatPanel.cpp
    CollaboratorInfo.h
    CollaboratorListPanel.h CollaboratorListPanel.cpp
    FriendAdd.h
    FriendManagement.h
    FriendRequestComponent.h
    InviteCollaboratorsModal.h
    UserAvatar.h UserAvatar.cpp)
