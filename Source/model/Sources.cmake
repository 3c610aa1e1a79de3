# The files of Source/model (the project model, its automation and its panels), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    ArrangementSnapshot.h ArrangementSnapshot.cpp
    AudioClipCache.h AudioClipCache.cpp
    ClipBars.h
    ClipTracks.h
    FriendInfo.h
    NoteModel.h NoteModel.cpp
    NotePreviewSummary.h NotePreviewSummary.cpp
    Pattern.h Pattern.cpp
    PatternLibraryWriter.h PatternLibraryWriter.cpp
    PatternListJson.h PatternListJson.cpp
    PatternNoteEdits.h PatternNoteEdits.cpp
    PRESequence.h
    ProjectBounds.h ProjectBounds.cpp
    TrackGroup.h TrackGroup.cpp
    TrackGroupManager.h TrackGroupManager.cpp
    TrackGroupSnapshot.h TrackGroupSnapshot.cpp
    TrackMarker.h
    TrackMarkerManager.h TrackMarkerManager.cpp
    UserRole.h UserRole.cpp
    automation/AutomationEvaluationLog.h automation/AutomationEvaluationLog.cpp
    automation/AutomationLane.h automation/AutomationLane.cpp
    automation/AutomationLanesJson.h automation/AutomationLanesJson.cpp
    automation/AutomationManager.h automation/AutomationManager.cpp
    automation/AutomationManagerListener.h
    automation/AutomationNetworkSync.h automation/AutomationNetworkSync.cpp
    automation/AutomationPoint.h automation/AutomationPoint.cpp
    automation/AutomationSnapshot.h automation/AutomationSnapshot.cpp
    automation/AutomationTarget.h automation/AutomationTarget.cpp
    automation/AutomationValues.h
    automation/MIDIAutomationMapper.h automation/MIDIAutomationMapper.cpp
    automation/PluginParameterAccess.h
    automation/TempoMap.h automation/TempoMap.cpp
    automation/TempoMapSnapshot.h automation/TempoMapSnapshot.cpp
    automation/VSTAutomationBinding.h automation/VSTAutomationBinding.cpp
    automation/VSTParameterInfo.h
    ui/PlaylistDragDropComponent.h ui/PlaylistDragDropComponent.cpp
    ui/TrackGroupManagerDialog.h ui/TrackGroupManagerDialog.cpp)
