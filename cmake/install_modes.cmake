# Folders that install makes are 0755 whatever the umask. CMake makes them
# with mkdir, which a umask such as 077 narrows, and the users of a shared
# prefix could then not read what is installed. The folders missing before
# install are noted first and opened up last, so that no folder that was
# there already changes. (The packages set their modes themselves.)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Notes which of the FOLDERS (relative to the prefix, or absolute) and of
# their parents are missing; runs before anything is installed.
function(note_missing_install_folders)
  set(code "set(install_folders_made)\n")
  foreach(folder ${ARGN})
    string(APPEND code "set(folder [[${folder}]])\n")
    string(APPEND code [[
if(NOT IS_ABSOLUTE "${folder}")
  set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
endif()
while(NOT EXISTS "$ENV{DESTDIR}${folder}")
  list(APPEND install_folders_made "$ENV{DESTDIR}${folder}")
  get_filename_component(parent "${folder}" DIRECTORY)
  if(parent STREQUAL folder)
    break()
  endif()
  set(folder "${parent}")
endwhile()
]])
  endforeach()
  install(CODE "${code}")
endfunction()

# Opens up the folders noted as missing; runs after everything is installed.
function(open_install_folders)
  install(CODE [[
foreach(folder IN LISTS install_folders_made)
  if(IS_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
]])
endfunction()
