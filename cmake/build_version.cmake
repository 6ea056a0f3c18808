# The commit Talvo is built from, found once at configure time with `git describe` and written to
# a header that only base/version.cpp includes. The header is rewritten only when the text
# changes, so a new configure of the same commit rebuilds nothing. CMake configures again when
# HEAD or the current branch moves, so a new commit is named by the next build.
set(TALVO_BUILD_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --always --dirty --tags --abbrev=12
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE TALVO_BUILD_COMMIT
    RESULT_VARIABLE describe_result
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT describe_result EQUAL 0)
    set(TALVO_BUILD_COMMIT "")
  endif()
  if(NOT TALVO_BUILD_COMMIT STREQUAL "")
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-common-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_common_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(watched "${git_dir}/HEAD" "${git_common_dir}/${git_branch}" "${git_common_dir}/packed-refs")
      if(EXISTS "${watched}" AND NOT IS_DIRECTORY "${watched}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${watched}")
      endif()
    endforeach()
  endif()
endif()
if(TALVO_BUILD_COMMIT STREQUAL "")
  set(TALVO_BUILD_COMMIT "not built from a git checkout")
else()
  set(TALVO_BUILD_COMMIT "commit ${TALVO_BUILD_COMMIT}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_version.h.in ${PROJECT_BINARY_DIR}/generated/talvo_build_version.h @ONLY)
