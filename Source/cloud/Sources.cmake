# The files of Source/cloud (roles and permissions, comments, project picker, snapshots and activity), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ActivityFeedComponent.h ActivityFeedComponent.cpp
    CloudRequest.h CloudRequest.cpp
    CommentDialog.h CommentDialog.cpp
    CommentListDialog.h CommentListDialog.cpp
    NearestClipIndex.h NearestClipIndex.cpp
    PatternComment.h PatternComment.cpp
    PatternCommentManager.h PatternCommentManager.cpp
    PermissionsManagementComponent.h PermissionsManagementComponent.cpp
    PermissionsManager.h PermissionsManager.cpp
    ProjectInvitationComponent.h ProjectInvitationComponent.cpp
    ProjectPermission.h ProjectPermission.cpp
    ProjectSelectionDlg.h ProjectSelectionDlg.cpp
    ProjectSnapshotComponent.h ProjectSnapshotComponent.cpp)
