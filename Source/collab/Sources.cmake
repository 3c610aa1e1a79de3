# The files of Source/collab (undo history, conflicts and the cursor overlay), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ClipActivity.h ClipActivity.cpp
    ClipAudioExchange.h ClipAudioExchange.cpp
    CloudProjectSync.h CloudProjectSync.cpp
    ConflictDetector.h ConflictDetector.cpp
    ConflictResolutionDialog.h ConflictResolutionDialog.cpp
    LockManager.h LockManager.cpp
    MarkerMessage.h MarkerMessage.cpp
    MultiCursorComponent.h MultiCursorComponent.cpp
    PluginShareReceiver.h PluginShareReceiver.cpp
    SharedProjectView.h SharedProjectView.cpp
    UndoRedoManager.h UndoRedoManager.cpp)
