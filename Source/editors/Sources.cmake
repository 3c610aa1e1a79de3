# The files of Source/editors (the note grid, piano roll, playlist and automation lane editors), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    AudioFileDrop.h AudioFileDrop.cpp
    AutomationLaneContainer.h AutomationLaneContainer.cpp
    AutomationLaneManagerDialog.h AutomationLaneManagerDialog.cpp
    AutomationLaneView.h AutomationLaneView.cpp
    ClipClipboard.h ClipClipboard.cpp
    ClipFaceCache.h ClipFaceCache.cpp
    ClipEditReporter.h ClipEditReporter.cpp
    CustomViewport.h
    EditorViewport.h EditorViewport.cpp
    MarkerComponent.h MarkerComponent.cpp
    MarkerEditDialog.h MarkerEditDialog.cpp
    MidiExportThread.h MidiExportThread.cpp
    MidiMessageSink.h MidiMessageSink.cpp
    NoteGridComponent.h NoteGridComponent.cpp
    NoteGridGestures.cpp
    NoteGridStyleSheet.h
    NotePressGesture.h NotePressGesture.cpp
    PianoRollContainer.h PianoRollContainer.cpp
    PianoRollEditorComponent.h PianoRollEditorComponent.cpp
    PianoRollHeader.h PianoRollHeader.cpp
    PianoRollWindow.h PianoRollWindow.cpp
    PlayListComponent.h PlayListComponent.cpp
    PlaylistCustomViewport.h
    PlaylistDocument.h PlaylistDocument.cpp
    PlaylistGridClipGestures.cpp
    PlaylistGridComponent.cpp
    PlaylistNoteComponent.h PlaylistNoteComponent.cpp
    PlaylistPianoRollComponent.h PlaylistPianoRollComponent.cpp
    PlaylistPianoRollLanes.cpp
    PlaylistTimelineComponent.cpp
    PlaylistTrackListComponent.cpp
    PNoteComponent.h PNoteComponent.cpp
    TempoAutomationView.h TempoAutomationView.cpp
    TimelineComponent.h TimelineComponent.cpp)
