# The launcher's APT repository in the package: with the public key that signs it, the package
# installs the repository's deb822 source and that key as the keyring the source alone trusts,
# so that apt keeps the launcher current; without one, neither.
#
# velmor_apt_source(PACKAGE KEY_FILE BASE_URL SUITE COMPONENT): installs, for the package,
#   /etc/apt/sources.list.d/velmorot.sources     Types: deb, URIs: BASE_URL/apt/, the suite, the
#                                                 component and Signed-By: the keyring below
#   /usr/share/keyrings/velmorot-archive-keyring.gpg
#                                                 the public key of KEY_FILE (armored or binary),
#                                                 as the binary keyring apt reads
#   /usr/share/lintian/overrides/PACKAGE          lintian's leave for the source: Debian's own
#                                                 packages may not install one, but this one is
#                                                 the operator's, and its source is its purpose
# and sets VELMOR_APT_CONTROL_EXTRA in the caller: the conffiles list the package's control
# needs (a file in /etc is the administrator's once installed). Nothing when KEY_FILE is empty.
# A file that holds no public key, or a secret key too, stops the configuration.
set(VELMOR_APT_SOURCES_FILE /etc/apt/sources.list.d/velmorot.sources)
set(VELMOR_APT_KEYRING_FILE /usr/share/keyrings/velmorot-archive-keyring.gpg)

function(velmor_apt_source package key_file base_url suite component)
  set(VELMOR_APT_CONTROL_EXTRA "" PARENT_SCOPE)
  if(key_file STREQUAL "")
    return()
  endif()
  if(NOT EXISTS "${key_file}")
    message(FATAL_ERROR "VELMOR_APT_PUBLIC_KEY: ${key_file}: no such file")
  endif()
  foreach(name IN ITEMS "${suite}" "${component}")
    if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
      message(FATAL_ERROR "VELMOR_APT_SUITE or component: '${name}' is no suite or component name")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${key_file}")
  find_program(GPG gpg REQUIRED)

  # The key read by gpg in a home of its own and written out again as a binary keyring.
  set(home ${CMAKE_CURRENT_BINARY_DIR}/apt-key-home)
  set(keyring ${CMAKE_CURRENT_BINARY_DIR}/velmorot-archive-keyring.gpg)
  file(REMOVE_RECURSE ${home})
  file(MAKE_DIRECTORY ${home})
  file(CHMOD ${home} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(gpg ${GPG} --homedir ${home} --batch --quiet)
  execute_process(COMMAND ${gpg} --import "${key_file}" RESULT_VARIABLE imported
                  ERROR_VARIABLE import_errors)
  execute_process(COMMAND ${gpg} --with-colons --list-secret-keys OUTPUT_VARIABLE secret)
  execute_process(COMMAND ${gpg} --with-colons --list-keys OUTPUT_VARIABLE public)
  if(NOT imported EQUAL 0 OR NOT public MATCHES "(^|\n)pub:")
    file(REMOVE_RECURSE ${home})
    message(FATAL_ERROR "VELMOR_APT_PUBLIC_KEY: ${key_file} holds no OpenPGP public key: "
                        "${import_errors}")
  endif()
  if(NOT secret STREQUAL "")
    file(REMOVE_RECURSE ${home})
    message(FATAL_ERROR "VELMOR_APT_PUBLIC_KEY: ${key_file} holds a secret key; give its "
                        "public half (gpg --export KEY)")
  endif()
  execute_process(COMMAND ${gpg} --yes --export --output ${keyring} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${home})

  set(VELMOR_APT_URI "${base_url}/apt/")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/velmorot.sources.in
                 ${CMAKE_CURRENT_BINARY_DIR}/velmorot.sources @ONLY)
  get_filename_component(sources_dir ${VELMOR_APT_SOURCES_FILE} DIRECTORY)
  get_filename_component(keyring_dir ${VELMOR_APT_KEYRING_FILE} DIRECTORY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmorot.sources DESTINATION ${sources_dir})
  install(FILES ${keyring} DESTINATION ${keyring_dir})
  set(overrides ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides/${package})
  string(SUBSTRING "${VELMOR_APT_SOURCES_FILE}" 1 -1 sources_in_package)
  file(WRITE ${overrides}
       "# The operator's package, not Debian's: its apt source is what keeps it current.\n"
       "${package}: package-installs-apt-sources [${sources_in_package}]\n")
  install(FILES ${overrides} DESTINATION share/lintian/overrides)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/conffiles "${VELMOR_APT_SOURCES_FILE}\n")
  set(VELMOR_APT_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/conffiles PARENT_SCOPE)
endfunction()
