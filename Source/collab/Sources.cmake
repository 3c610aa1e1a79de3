# The files of Source/collab (undo history, edit pipeline, remote edits, undo and redo, cursors,
# markers, conflicts), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ClipActivity.h ClipActivity.cpp
    ClipLocator.h ClipLocator.cpp
    CollabContext.h
    ConflictResolutionDialog.h ConflictResolutionDialog.cpp
    EditPipeline.h EditPipeline.cpp
    MarkerMessage.h MarkerMessage.cpp
    MarkerSync.h MarkerSync.cpp
    MultiCursorComponent.h MultiCursorComponent.cpp
    RemoteCursors.h RemoteCursors.cpp
    RemoteEditApplier.h RemoteEditApplier.cpp
    UndoRedoApplier.h UndoRedoApplier.cpp
    UndoRedoManager.h UndoRedoManager.cpp)
