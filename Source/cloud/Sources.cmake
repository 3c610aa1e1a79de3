# The files of Source/cloud (roles and permissions, comments, project picker, snapshots and activity), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ActivityFeedComponent.h ActivityFeedComponent.cpp
    CommentDialog.h CommentDialog.cpp
    CommentListDialog.h CommentListDialog.cpp
    PatternComment.h PatternComment.cpp
    PatternCommentManager.h PatternCommentManager.cpp
    PermissionsManagementComponent.h
    PermissionsManager.h PermissionsManager.cpp
    ProjectInvitationComponent.h
    ProjectPermission.h ProjectPermission.cpp
    ProjectSelectionDlg.h ProjectSelectionDlg.cpp
    ProjectSnapshotComponent.h ProjectSnapshotComponent.cpp)
