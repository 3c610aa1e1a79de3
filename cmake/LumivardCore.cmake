# Everything under Source/ except the application object, compiled once into one static library.
# JUCE is compiled once in lumivard_juce (cmake/LumivardJuce.cmake), whose include paths and macros
# reach every consumer through this library, so that all of them see the same configuration.

include (${CMAKE_CURRENT_LIST_DIR}/LumivardJuce.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/LumivardWarnings.cmake)

# Secure WebSockets: websocketpp on standalone asio and OpenSSL 3. Debian's asio has no CMake
# package, so its header folder is wrapped here. ASIO_NO_DEPRECATED must never be defined:
# websocketpp still uses the deprecated io_service names.
find_package (OpenSSL 3 REQUIRED)
find_package (websocketpp CONFIG REQUIRED)
find_path (LUMIVARD_ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library (lumivard_asio INTERFACE)
target_include_directories (lumivard_asio SYSTEM INTERFACE ${LUMIVARD_ASIO_INCLUDE_DIR})
target_compile_definitions (lumivard_asio INTERFACE ASIO_STANDALONE)
target_link_libraries (lumivard_asio INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# Each folder of Source/ lists its own files in its Sources.cmake, lowest layer first, so that a new
# file is a visible decision. A file on disk that no list names stops the configuration.
set (LUMIVARD_SOURCE_FOLDERS core model audio sync editors collab plugins cloud social app)

# A ThreadSanitizer build makes only the stress tests (lumivard_add_tsan_tests); neither they nor the
# test support reach these folders, which would otherwise be over a third of that build. A stress
# test of one of them takes it off this list (its link names what is missing).
set (LUMIVARD_TSAN_SKIPPED_FOLDERS editors collab cloud social)

add_library (lumivard_core STATIC)
set (listed_sources ${CMAKE_SOURCE_DIR}/Source/Main.cpp)

foreach (folder IN LISTS LUMIVARD_SOURCE_FOLDERS)
    set (folder_dir ${CMAKE_SOURCE_DIR}/Source/${folder})
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder_dir}/Sources.cmake)
    unset (LUMIVARD_FOLDER_SOURCES)
    include (${folder_dir}/Sources.cmake)
    list (TRANSFORM LUMIVARD_FOLDER_SOURCES PREPEND ${folder_dir}/)
    if (NOT (LUMIVARD_SANITIZER STREQUAL "thread" AND folder IN_LIST LUMIVARD_TSAN_SKIPPED_FOLDERS))
        target_sources (lumivard_core PRIVATE ${LUMIVARD_FOLDER_SOURCES})
    endif()
    list (APPEND listed_sources ${LUMIVARD_FOLDER_SOURCES})
endforeach()

file (GLOB_RECURSE files_on_disk ${CMAKE_SOURCE_DIR}/Source/*.cpp ${CMAKE_SOURCE_DIR}/Source/*.h)
list (REMOVE_ITEM files_on_disk ${listed_sources})
if (files_on_disk)
    list (JOIN files_on_disk "\n  " unlisted)
    message (FATAL_ERROR "Source files that no Source/<folder>/Sources.cmake lists:\n  ${unlisted}")
endif()

target_include_directories (lumivard_core PUBLIC ${CMAKE_SOURCE_DIR}/Source)

# The warning flags are public so that the app, the tests and the benchmarks get them too.
target_link_libraries (lumivard_core
    PUBLIC
        lumivard_juce
        lumivard_warnings
        lumivard_asio
        websocketpp::websocketpp)

# JUCE's headers are most of what each of our files compiles: the targets of many files include them
# first as one precompiled header, parsed once per build instead of once per file (the core library
# then compiles in under half the time). The benchmarks and the fuzz replays share the core
# library's; the test executables share lumivard_test_support's, which adds GoogleTest.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set (LUMIVARD_PRECOMPILED_HEADERS
    <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>)
target_precompile_headers (lumivard_core PRIVATE ${LUMIVARD_PRECOMPILED_HEADERS})

# The development tree is the last place searched for the window icon and the logo.
set_source_files_properties (${CMAKE_SOURCE_DIR}/Source/app/AppResources.cpp PROPERTIES
    COMPILE_DEFINITIONS "LUMIVARD_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
