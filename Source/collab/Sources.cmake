# The files of Source/collab (undo history, edit pipeline, remote edits, undo and redo, cursors,
# markers, conflicts), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    AudioDownloadQueue.h AudioDownloadQueue.cpp
    ClipActivity.h ClipActivity.cpp
    ClipAudioExchange.h ClipAudioExchange.cpp
    ClipLocator.h ClipLocator.cpp
    CloudProjectSync.h CloudProjectSync.cpp
    CollabContext.h
    ConflictDetector.h ConflictDetector.cpp
    ConflictResolutionDialog.h ConflictResolutionDialog.cpp
    EditLocks.h EditLocks.cpp
    EditOrder.h EditOrder.cpp
    EditPipeline.h EditPipeline.cpp
    LiveShareMerge.h LiveShareMerge.cpp
    LockManager.h LockManager.cpp
    MarkerMessage.h MarkerMessage.cpp
    MarkerSync.h MarkerSync.cpp
    MultiCursorComponent.h MultiCursorComponent.cpp
    OwnEditActivity.h OwnEditActivity.cpp
    PatternSync.h PatternSync.cpp
    PluginShareReceiver.h PluginShareReceiver.cpp
    ProjectNotices.h ProjectNotices.cpp
    RemoteCursors.h RemoteCursors.cpp
    RemoteEditApplier.h RemoteEditApplier.cpp
    ScopedReportingOff.h
    SharedProjectView.h SharedProjectView.cpp
    UndoRedoApplier.h UndoRedoApplier.cpp
    UndoRedoManager.h UndoRedoManager.cpp)
