# SPDX-License-Identifier: BSD-2-Clause
# The time every package's entries carry, so that two builds of one source
# give the same bytes: SOURCE_DATE_EPOCH as the caller set it, else the
# time of the source's last commit, else (a source without git) the date
# of the release.
set(release_epoch 1797897600) # 2026-12-22 00:00 UTC, the changelog's date

# Sets the environment's SOURCE_DATE_EPOCH, for this process and the tools
# it starts, when it is unset.
function(set_source_date_epoch source_dir)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    return()
  endif()
  set(epoch ${release_epoch})
  find_program(GIT_PATH NAMES git)
  if(GIT_PATH)
    execute_process(COMMAND ${GIT_PATH} -C ${source_dir} log -1 --format=%ct
      RESULT_VARIABLE status OUTPUT_VARIABLE commit_time ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(epoch ${commit_time})
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endfunction()
