# Gathers the commit facts and the build time for the About record and writes
# them as C++ to OUTPUT. Run at every build with cmake -P.
#   SOURCE_DIR  the source tree
#   OUTPUT      the generated source file
#   RELEASE     release batch (empty for a development build)
#   TARGET      the compiler's target triple
#   PROFILE     the build profile in lower case
#   GIT         optional: the version-control program to run (default: found on PATH)

set(build "")
set(commit "")
set(commit_date "")
set(modified true)
set(git_state "")

function(first_line text out)
  string(REGEX REPLACE "[\r\n].*$" "" line "${text}")
  string(STRIP "${line}" line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED GIT)
  find_program(GIT git)
endif()

set(git_failure "")
if(NOT GIT)
  set(git_failure "git failed: the git program was not found")
else()
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc MATCHES "^[0-9]+$")
    set(git_failure "git failed: ${rc}")
  elseif(NOT rc EQUAL 0)
    first_line("${err}" reason)
    set(git_failure "git failed: ${reason}")
  else()
    file(REAL_PATH "${top}" top_real)
    file(REAL_PATH "${SOURCE_DIR}" source_real)
    if(NOT top_real STREQUAL source_real)
      # An enclosing repository is not this tree's history.
      set(git_failure "git failed: ${SOURCE_DIR} is not the top of a repository")
    else()
      execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=8 HEAD
                      RESULT_VARIABLE rc OUTPUT_VARIABLE head ERROR_VARIABLE err
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT rc EQUAL 0)
        first_line("${err}" reason)
        set(git_failure "git failed: ${reason}")
      else()
        set(commit "${head}")
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%cI HEAD
                        OUTPUT_VARIABLE commit_date OUTPUT_STRIP_TRAILING_WHITESPACE)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-list --count HEAD
                        OUTPUT_VARIABLE build OUTPUT_STRIP_TRAILING_WHITESPACE)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain
                        RESULT_VARIABLE rc OUTPUT_VARIABLE changes)
        if(rc EQUAL 0 AND changes STREQUAL "")
          set(modified false)
          set(git_state "clean")
        else()
          set(git_state "modified")
        endif()
      endif()
    endif()
  endif()
endif()

if(NOT git_failure STREQUAL "")
  # A release copy carries its commit in a file instead of a history. Without
  # the history nothing proves the tree unchanged, so it counts as modified.
  if(EXISTS "${SOURCE_DIR}/.release-commit")
    file(READ "${SOURCE_DIR}/.release-commit" content)
    first_line("${content}" commit)
    set(git_state "modified, from .release-commit")
  else()
    set(git_state "${git_failure}")
  endif()
endif()

string(TIMESTAMP built "%Y-%m-%dT%H:%M:%SZ" UTC)

function(cxx_text value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

foreach(name RELEASE build commit commit_date git_state built TARGET PROFILE)
  cxx_text("${${name}}" q_${name})
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated at build time by cmake/build-facts.cmake.
#include \"build_facts.h\"

namespace vantrel {

const BuildFacts& this_build() {
    static const BuildFacts facts{
        ${q_RELEASE},
        ${q_build},
        ${q_commit},
        ${q_commit_date},
        ${modified},
        ${q_git_state},
        ${q_built},
        ${q_TARGET},
        ${q_PROFILE},
    };
    return facts;
}

}  // namespace vantrel
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
