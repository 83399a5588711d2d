# Compiles the Windows platform layer and the parts of the guard, the focus walk and the
# window watch that do not need the framework with MinGW-w64, then links them into a DLL
# against the system libraries. Its posix thread model is needed for std::mutex.
if(NOT COMPILER)
    message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix not found: tools/setup installs mingw-w64")
endif()

set(sources
    platform/TextConversion.cpp
    platform/windows/WindowsEnvironment.cpp
    platform/windows/WindowsAppDataFolder.cpp
    platform/windows/WindowsFocusWindows.cpp
    platform/windows/WindowsWindowVisibility.cpp
    editor/BrowserArgumentsGuard.cpp
    editor/FocusReturnWalk.cpp
    editor/WindowShownAgain.cpp)

file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(objects)

foreach(source IN LISTS sources)
    string(MAKE_C_IDENTIFIER ${source} name)
    set(object ${OUTPUT_DIR}/${name}.o)
    execute_process(
        COMMAND ${COMPILER} -std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                -Werror -ffp-contract=off -DWIN32_LEAN_AND_MEAN -DNOMINMAX -I${SOURCE_DIR} -c ${SOURCE_DIR}/${source} -o ${object}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "MinGW-w64 cannot compile ${source}")
    endif()
    list(APPEND objects ${object})
endforeach()

execute_process(
    COMMAND ${COMPILER} -shared -o ${OUTPUT_DIR}/platform-check.dll ${objects}
            -static-libgcc -static-libstdc++ -lshell32 -luser32
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "MinGW-w64 cannot link the Windows platform layer")
endif()
message(STATUS "Windows platform layer: ${sources} compile and link")
