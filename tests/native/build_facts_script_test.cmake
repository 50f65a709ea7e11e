# Runs the build-facts script against small repositories made here and checks
# what it records. Inputs: SCRIPT (the script), WORK (a scratch folder).
find_program(GIT git REQUIRED)

function(expect name actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${name}: expected '${expected}', got '${actual}'")
  endif()
endfunction()

function(gather source out_var)
  set(output ${WORK}/facts.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DOUTPUT=${output} -DRELEASE= -DTARGET=t -DPROFILE=debug
                          ${ARGN} -P ${SCRIPT} RESULT_VARIABLE rc)
  expect("script status" "${rc}" "0")
  file(READ ${output} text)
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(fact text index out_var)
  string(REGEX MATCHALL "\n        [^\n]*," lines "${text}")
  list(GET lines ${index} line)
  string(REGEX REPLACE "^\n        (.*),$" "\\1" line "${line}")
  set(${out_var} "${line}" PARENT_SCOPE)
endfunction()

function(git_in dir)
  execute_process(COMMAND ${GIT} -C ${dir} -c user.name=t -c user.email=t@example.invalid ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  expect("git ${ARGN}" "${rc}" "0")
endfunction()

file(REMOVE_RECURSE ${WORK})

# A clean repository with two commits.
set(repo ${WORK}/repo)
file(MAKE_DIRECTORY ${repo})
git_in(${repo} init -q)
file(WRITE ${repo}/a.txt "one")
git_in(${repo} add a.txt)
git_in(${repo} commit -q -m one)
file(WRITE ${repo}/a.txt "two")
git_in(${repo} commit -q -a -m two)
gather(${repo} text)
fact("${text}" 1 build)
fact("${text}" 4 modified)
fact("${text}" 5 state)
expect("clean build" "${build}" "\"2\"")
expect("clean modified" "${modified}" "false")
expect("clean state" "${state}" "\"clean\"")
fact("${text}" 2 commit)
if(NOT commit MATCHES "^\"[0-9a-f]+\"$")
  message(FATAL_ERROR "clean commit: got ${commit}")
endif()

# The same with an uncommitted change.
file(WRITE ${repo}/a.txt "three")
gather(${repo} text)
fact("${text}" 4 modified)
fact("${text}" 5 state)
expect("modified flag" "${modified}" "true")
expect("modified state" "${state}" "\"modified\"")

# A release copy without history carries .release-commit.
set(copy ${WORK}/copy)
file(MAKE_DIRECTORY ${copy})
file(WRITE ${copy}/.release-commit "cfa36b90\n")
gather(${copy} text)
fact("${text}" 1 build)
fact("${text}" 2 commit)
fact("${text}" 3 date)
fact("${text}" 4 modified)
fact("${text}" 5 state)
expect("release build" "${build}" "\"\"")
expect("release commit" "${commit}" "\"cfa36b90\"")
expect("release date" "${date}" "\"\"")
expect("release modified" "${modified}" "true")
expect("release state" "${state}" "\"modified, from .release-commit\"")

# Neither history nor a release file: git failed, and the tree is not called clean.
set(bare ${WORK}/bare)
file(MAKE_DIRECTORY ${bare})
gather(${bare} text)
fact("${text}" 4 modified)
fact("${text}" 5 state)
expect("bare modified" "${modified}" "true")
if(NOT state MATCHES "^\"git failed")
  message(FATAL_ERROR "bare state: got ${state}")
endif()

# The version-control program cannot run at all.
gather(${copy} text -DGIT=${WORK}/no-such-git)
fact("${text}" 5 state)
expect("no git with release file" "${state}" "\"modified, from .release-commit\"")
gather(${bare} text -DGIT=${WORK}/no-such-git)
fact("${text}" 5 state)
if(NOT state MATCHES "^\"git failed")
  message(FATAL_ERROR "no git state: got ${state}")
endif()

message(STATUS "build facts: all cases passed")
