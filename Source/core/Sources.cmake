# The files of Source/core (the lowest layer: what every layer shares), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    AsyncAlertHolder.h AsyncAlertHolder.cpp
    AtomicFile.h AtomicFile.cpp
    AudioFileDecoder.h AudioFileDecoder.cpp
    BrokenPipes.h BrokenPipes.cpp
    BackendAddress.h BackendAddress.cpp
    ButtonText.h ButtonText.cpp
    DialogFocus.h DialogFocus.cpp
    HttpRequest.h HttpRequest.cpp
    Json.h Json.cpp
    JsonCursor.h JsonCursor.cpp JsonCursorObjects.cpp
    JsonDocumentParser.h JsonDocumentParser.cpp
    JsonReader.h JsonReader.cpp
    JsonTextWriter.h JsonTextWriter.cpp
    LoadFailureNote.h LoadFailureNote.cpp
    ObjectId.h ObjectId.cpp
    Log.h
    NetworkWait.h NetworkWait.cpp
    Palette.h Palette.cpp
    PendingRequests.h PendingRequests.cpp
    PlanarAudioBase64.h PlanarAudioBase64.cpp
    RealtimeSnapshot.h
    Redact.h Redact.cpp
    RequestService.h RequestService.cpp
    UserDialogs.h UserDialogs.cpp)
